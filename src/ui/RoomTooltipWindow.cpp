/*
 * Switches tooltips off by setting an endless delay, hiding any showing tip, and returning no tip
 * text while disabled.
 */
#include "ui/RoomTooltipWindow.h"

namespace qv::room::ui
{
void RoomTooltipWindow::setTipsEnabled (bool on)
{
    enabled = on;
    delayMs = on ? kDelayMs : kNeverMs;
    setMillisecondsBeforeTipAppears (delayMs);
    if (! on)
        hideTip();
}

juce::String RoomTooltipWindow::getTipFor (juce::Component& c)
{
    return enabled ? juce::TooltipWindow::getTipFor (c) : juce::String();
}
} // namespace qv::room::ui
