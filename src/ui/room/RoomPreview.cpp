/*
 * Builds the room view's record of one room description from the solver's scene geometry, picking
 * out the earliest first-order reflection and its surface, and offers exact comparison and
 * blending of descriptions for the view's animated transitions.
 */
#include "ui/room/RoomPreview.h"

namespace qv::room::ui
{
namespace
{
// Only images mirrored once along a single axis name a surface: x -1 left, x +1 right, y -1 back,
// y +1 open side, z -1 floor, z +1 ceiling; any other combination gives 6.
int surfaceOfImage (int ix, int iy, int iz) noexcept
{
    if (iy == 0 && iz == 0 && (ix == -1 || ix == 1))
        return ix == -1 ? 0 : 1;
    if (ix == 0 && iz == 0 && (iy == -1 || iy == 1))
        return iy == -1 ? 2 : 3;
    if (ix == 0 && iy == 0 && (iz == -1 || iz == 1))
        return iz == -1 ? 4 : 5;
    return 6;
}

double lerp (double a, double b, double p) noexcept
{
    return a + (b - a) * p;
}
} // namespace

RoomPreview buildRoomPreview (const RoomParams& params)
{
    RoomPreview p;
    p.params = params;
    p.scene = qv::rvb::room::design::sb::makeSceneGeometry (params);
    p.naturalDecay = naturalDecayOf (params);
    p.sourceDistance = length (p.scene.source - p.scene.listener);

    // The earliest first-order reflection in list order; an equal later time does not replace it.
    const qv::rvb::room::design::sb::ImagePath* first = nullptr;
    for (const auto& r : p.scene.reflections)
        if (r.order == 1 && (first == nullptr || r.delay < first->delay))
            first = &r;
    if (first != nullptr)
    {
        // Measured from the predelay and turned to milliseconds: a delay of 0.025 s with a
        // predelay of 0.010 s gives 15 ms.
        p.firstReflectionMs = (first->delay - p.scene.predelay) * 1000.0;
        p.firstReflectionSurface = surfaceOfImage (first->ix, first->iy, first->iz);
    }
    // Set only after every field is filled, so a default-made preview stays invalid.
    p.valid = true;
    return p;
}

bool sameRoomParams (const RoomParams& a, const RoomParams& b) noexcept
{
    // Compared exactly, so any change to a value, however small, counts as a different room.
    return a.widthM == b.widthM && a.depthM == b.depthM && a.heightM == b.heightM && a.decayS == b.decayS
           && a.diffusionPct == b.diffusionPct && a.predelayMs == b.predelayMs && a.sourceX == b.sourceX
           && a.sourceY == b.sourceY && a.sourceZ == b.sourceZ && a.sourceWidthM == b.sourceWidthM
           && a.listenerX == b.listenerX && a.listenerY == b.listenerY && a.listenerZ == b.listenerZ
           && a.surface == b.surface && a.mic == b.mic && a.distanceLaw == b.distanceLaw
           && a.sourceFormat == b.sourceFormat && a.micFormat == b.micFormat;
}

RoomParams interpolateRoomParams (const RoomParams& from, const RoomParams& to, double p)
{
    // Starting from `to` keeps decay, diffusion, predelay, surface, mic, distance law and formats
    // at their target values throughout; p = 0 gives the `from` geometry and p = 1 the `to`
    // geometry.
    RoomParams r = to;
    r.widthM = lerp (from.widthM, to.widthM, p);
    r.depthM = lerp (from.depthM, to.depthM, p);
    r.heightM = lerp (from.heightM, to.heightM, p);
    r.sourceX = lerp (from.sourceX, to.sourceX, p);
    r.sourceY = lerp (from.sourceY, to.sourceY, p);
    r.sourceZ = lerp (from.sourceZ, to.sourceZ, p);
    r.sourceWidthM = lerp (from.sourceWidthM, to.sourceWidthM, p);
    r.listenerX = lerp (from.listenerX, to.listenerX, p);
    r.listenerY = lerp (from.listenerY, to.listenerY, p);
    r.listenerZ = lerp (from.listenerZ, to.listenerZ, p);
    return r;
}
} // namespace qv::room::ui
