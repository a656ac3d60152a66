// The floor, ceiling and walls behind the figures: the cached, textured and lit surface layer, or
// flat fills in the material's colour, shaded per face, while the look's textures are still being
// built in the background.

#include "ui/room/RoomViewImpl.h"

namespace qv::room::ui
{
bool RoomView::Impl::drawSurfaces (juce::Graphics& g, const Palette& pal, int surfaceIndex, const juce::Image& backdropImage,
                                   juce::Rectangle<int> backdropArea)
{
    SurfaceLayer::Frame frame;
    frame.room = recordA.size();
    frame.projection = projection;
    frame.opening = faces[kFaceFront];
    frame.viewWidth = (float) view.getWidth();
    frame.viewHeight = (float) view.getHeight();
    frame.pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    frame.surface = surfaceIndex;
    frame.nowMs = now();
    frame.reducedMotion = reducedMotion;
    frame.backdrop = backdropImage;
    frame.backdropArea = backdropArea;

    bool repaintSoon = false;
    if (surfaceLayer.draw (g, frame, repaintSoon))
    {
        if (repaintSoon)
            view.repaint(); // a panel cross-fade advances frame by frame
        return surfaceLayer.hasBackdrop();
    }

    const auto base = qv::ui::mixColour (surfaceSwatchColour (surfaceIndex), pal.background, 0.35f);
    const std::pair<int, juce::Colour> fills[] = { { kFaceBack, base },
                                                   { kFaceLeft, base.darker (0.25f) },
                                                   { kFaceRight, base.darker (0.25f) },
                                                   { kFaceCeiling, base.brighter (0.15f) },
                                                   { kFaceFloor, base.darker (0.55f) } };
    for (const auto& [face, colour] : fills)
    {
        g.setColour (colour);
        g.fillPath (quadPath (faces[(size_t) face]));
    }
    return false;
}

SurfaceLayer& RoomView::getSurfaceLayer() noexcept
{
    return impl->surfaceLayer;
}
} // namespace qv::room::ui
