#include "ui/room/RoomView.h"

#include "ui/Placeholder.h"
#include "ui/RoomBridge.h"

namespace qv::room::ui
{
namespace
{
bool sameRoom (const RoomParams& a, const RoomParams& b)
{
    return a.widthM == b.widthM && a.depthM == b.depthM && a.heightM == b.heightM && a.decayS == b.decayS
           && a.diffusionPct == b.diffusionPct && a.predelayMs == b.predelayMs && a.sourceX == b.sourceX
           && a.sourceY == b.sourceY && a.sourceZ == b.sourceZ && a.sourceWidthM == b.sourceWidthM
           && a.listenerX == b.listenerX && a.listenerY == b.listenerY && a.listenerZ == b.listenerZ
           && a.surface == b.surface && a.mic == b.mic && a.distanceLaw == b.distanceLaw
           && a.sourceFormat == b.sourceFormat && a.micFormat == b.micFormat;
}
} // namespace

RoomView::RoomView (RoomBridge& b) : bridge (b)
{
    tick();
}

void RoomView::tick()
{
    if (held)
        return;
    const auto params = bridge.getRoomParams();
    if (! preview.valid || ! sameRoom (params, preview.params))
        preview = buildRoomPreview (params);
}

void RoomView::setBypassed (bool b)
{
    if (b != bypassed)
    {
        bypassed = b;
        repaint();
    }
}

void RoomView::setHeld (bool h) { held = h; }
void RoomView::setReducedMotion (bool r) { reducedMotion = r; }

void RoomView::setShowReflections (bool s)
{
    showReflections = s;
    repaint();
}

void RoomView::setUnits (locale::Units u)
{
    if (u != units)
    {
        units = u;
        repaint();
    }
}

void RoomView::paint (juce::Graphics& g)
{
    paintPlaceholder (g, *this, "RoomView");
}
} // namespace qv::room::ui
