#include "ui/RoomPanel.h"

namespace qv::room::ui
{
RoomPanel::RoomPanel (RoomProcessor& p, const juce::File& folder)
    : processor (p), presetFolder (folder)
{
    setOpaque (true);
}

void RoomPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1d22));
}
} // namespace qv::room::ui
