#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::room::ui
{
// The editor's tooltip window: no tip at all while tooltips are switched off. The content panel
// sets `enabled` and `delayMs` from the tooltips preference. [message]
class RoomTooltipWindow final : public juce::TooltipWindow
{
public:
    static constexpr int kDelayMs = 700;
    static constexpr int kNeverMs = 2147483647;

    RoomTooltipWindow (juce::Component* parent, int delay) : juce::TooltipWindow (parent, delay), delayMs (delay) {}

    // Switches tips on (700 ms delay) or off (an endless delay, and any showing tip hidden).
    void setTipsEnabled (bool on);

    juce::String getTipFor (juce::Component&) override;

    bool enabled = true;
    int delayMs = kDelayMs;
};
} // namespace qv::room::ui
