#include "ui/eq/EqOverlay.h"

#include "ui/Placeholder.h"

namespace qv::room::ui
{
EqOverlay::EqOverlay (RoomBridge& b) : bridge (b) {}

void EqOverlay::refresh() {}

void EqOverlay::setBypassed (bool b)
{
    if (b != bypassed)
    {
        bypassed = b;
        repaint();
    }
}

void EqOverlay::setReducedMotion (bool r) { reducedMotion = r; }

void EqOverlay::paint (juce::Graphics& g)
{
    paintPlaceholder (g, *this, "EqOverlay");
}
} // namespace qv::room::ui
