#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::room::ui
{
class RoomBridge;

// The five knobs with their readouts, the meters and the More button. Placeholder with the panel's
// interface until the strip is built. [message]
class KnobStrip final : public juce::Component
{
public:
    explicit KnobStrip (RoomBridge&);

    // The More button asks for the More panel to open (true) or close.
    std::function<void (bool)> onMoreToggled;

    void setMoreExpanded (bool expanded);
    void setNaturalDecay (double seconds);
    void setMeterLevels (float inputPeak, float outputPeak, bool reducedMotion);

    void paint (juce::Graphics&) override;

private:
    RoomBridge& bridge;
    bool moreExpanded = false;
    double naturalDecayS = 0.0;
};
} // namespace qv::room::ui
