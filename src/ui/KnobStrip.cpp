#include "ui/KnobStrip.h"

#include "ui/Placeholder.h"

namespace qv::room::ui
{
KnobStrip::KnobStrip (RoomBridge& b) : bridge (b)
{
    setSize (1076, 100);
}

void KnobStrip::setMoreExpanded (bool expanded) { moreExpanded = expanded; }
void KnobStrip::setNaturalDecay (double seconds) { naturalDecayS = seconds; }
void KnobStrip::setMeterLevels (float, float, bool) {}

void KnobStrip::paint (juce::Graphics& g)
{
    paintPlaceholder (g, *this, "KnobStrip");
}
} // namespace qv::room::ui
