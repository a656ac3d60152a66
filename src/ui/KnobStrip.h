#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qv::room::ui
{
class RoomBridge;
class RoomKnob;
class ValueReadout;
class PillButton;
class MeterPair;

// The band of main controls below the room view: Decay, Predelay, Early / Late, Stereo and Mix
// knobs with their readouts, the Predelay sync, Mix lock and More buttons, and the level meters.
// Switches Predelay between milliseconds and a note when predelay_sync changes (and explains the
// note's length at the host tempo), marks the room's natural decay on the Decay arc, and keeps the
// Mix lock button in step with the stored UI state. The panel ticks it at 30 Hz. Message thread.
class KnobStrip final : public juce::Component
{
public:
    static constexpr int kWidth = 1076;
    static constexpr int kHeight = 100;
    static constexpr int kNumColumns = 5;

    explicit KnobStrip (RoomBridge&);
    ~KnobStrip() override;

    // The More button asks for the More panel to open (true) or close.
    std::function<void (bool)> onMoreToggled;

    void setMoreExpanded (bool expanded);
    // The per-tick update: Predelay mode and note texts, readouts, Mix lock, natural-decay dot.
    void setNaturalDecay (double seconds);
    void setMeterLevels (float inputPeak, float outputPeak, bool reducedMotion);

    // Column centre x of knob i: 110 + 172 i.
    static int columnCentre (int column) noexcept { return 110 + 172 * column; }

    // The parts, for the panel's tour, tools and tests.
    RoomKnob& getKnob (int column);
    ValueReadout& getReadout (int column);
    PillButton& getSyncButton();
    PillButton& getMixLockButton();
    PillButton& getMoreButton();
    MeterPair& getMeters();

    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobStrip)
};
} // namespace qv::room::ui
