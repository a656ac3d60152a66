#pragma once

#include "plugin/Units.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace qv::room::ui
{
class RoomBridge;
class RoomLineSlider;
class ValueReadout;
class Segmented;
class ToggleRow;

// The secondary room controls below the knob strip: line sliders with boxed readouts for
// Diffusion, Low decay, Source width, Direct (modeled) and Output, the Listener mic and Distance
// law choosers, and the "Lock source" switch, which writes the source lock of the stored UI state
// (the room view refuses source drags under it). The panel refreshes it at 30 Hz while it shows.
// Message thread.
class MorePanel final : public juce::Component
{
public:
    static constexpr int kWidth = 1100;
    static constexpr int kHeight = 150;
    static constexpr int kNumColumns = 5;

    explicit MorePanel (RoomBridge&);
    ~MorePanel() override;

    // Brings the readouts and the switch up to date with the parameters and the UI state.
    void refresh();
    // How the Source width readout writes and reads lengths.
    void setUnits (locale::Units);

    // The parts, for tools and tests.
    RoomLineSlider& getSlider (int column);
    ValueReadout& getReadout (int column);
    Segmented& getListenerMic();
    Segmented& getDistanceLaw();
    ToggleRow& getLockSource();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorePanel)
};

// One width per segment: the text's ink width in the chooser font, rounded up, plus 18.
std::vector<int> segmentWidths (const juce::StringArray& items);

// "Point" below 1 cm; else whole inches as feet and inches, or metres with two decimals.
juce::String formatSourceWidth (locale::Units, float metres);
} // namespace qv::room::ui
