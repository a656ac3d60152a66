/*
 * Returns one of four fixed looks, clamping the index, so -1 gives timber and 7 the treated look.
 * Only masonry lifts the left wall, and only the treated look has panels and a 0.1 m skirting.
 */
#include "ui/room/SurfaceLook.h"

#include "ui/room/textures/SurfaceTextures.h"

#include <algorithm>

namespace qv::room::ui
{
const SurfaceLook& surfaceLookFor (int surface) noexcept
{
    static const std::array<SurfaceLook, 4> looks { {
        { timberFloorTexture, timberWallTexture, 0xffa86c3e, { 1.0, 1.0, 1.0, 1.0, 0.0 }, false, 0.0, 0x00000000 },
        { plasterFloorTexture, plasterWallTexture, 0xffc8c2b8, { 1.0, 1.04, 1.1, 0.85, 0.0 }, false, 0.0, 0x00000000 },
        { masonryFloorTexture, masonryWallTexture, 0xffb2987a, { 1.22, 1.0, 1.55, 1.35, 0.12 }, false, 0.0, 0x00000000 },
        { treatedFloorTexture, treatedWallTexture, 0xff544d46, { 1.0, 1.0, 1.0, 1.45, 0.0 }, true, 0.1, 0xff282522 },
    } };
    return looks[(size_t) std::clamp (surface, 0, 3)];
}
} // namespace qv::room::ui
