#include "ui/MorePanel.h"

#include "ui/Placeholder.h"

namespace qv::room::ui
{
MorePanel::MorePanel (RoomBridge& b) : bridge (b) {}

void MorePanel::refresh() {}
void MorePanel::setUnits (locale::Units u) { units = u; }

void MorePanel::paint (juce::Graphics& g)
{
    paintPlaceholder (g, *this, "MorePanel");
}
} // namespace qv::room::ui
