#pragma once

#include "ui/room/textures/SurfaceTexture.h"

#include <array>
#include <cstdint>

// The four looks of the room's surfaces (timber, plaster, masonry, treated): which texture covers
// the floor and which the walls, the flat ceiling colour, the light map's weights, and whether the
// walls carry acoustic panels and a skirting. [any]
namespace qv::room::ui
{
using TextureGetter = const SurfaceTexture& (*) ();

struct SurfaceLook
{
    TextureGetter floorTexture;
    TextureGetter wallTexture;
    std::uint32_t ceilingColour; // ARGB
    // Light map weights: lamps, base, spots, floor pool, left-wall lift.
    std::array<double, 5> lightWeights;
    bool hasPanels;
    double skirtingHeight; // m; 0 for none
    std::uint32_t skirtingColour; // ARGB
};

// The look of surface index 0..3 (clamped). The table is built once; its getters are not called here.
const SurfaceLook& surfaceLookFor (int surface) noexcept;
} // namespace qv::room::ui
