// The floor, ceiling and walls behind the figures: flat fills in the material's colour, shaded per
// face so that the box reads in depth.

#include "ui/room/RoomViewImpl.h"

namespace qv::room::ui
{
void RoomView::Impl::drawSurfaces (juce::Graphics& g, const Palette& pal, int surfaceIndex)
{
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
}
} // namespace qv::room::ui
