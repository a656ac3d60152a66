/*
 * Keeps a requested listener or source point inside the room's wall margins and out of the other
 * object's forbidden region, and converts room points to 0..1 positions within those margins. The
 * margins come from design::roomMargins, and each search is handed to design::nearestAllowedPoint,
 * falling back to design::farthestCorner only when no allowed point is found.
 */
#include "ui/room/RoomPlacement.h"

#include "design/RoomAcoustics.h"

#include <algorithm>

namespace qv::room::ui
{
namespace design = qv::rvb::room::design;

// The previous point only breaks ties between (nearly) equally near candidates.
static constexpr double kPreviousWeight = 1.0e-9;

Vec3 constrainPlacement (const PlacementRequest& r) noexcept
{
    const auto m = design::roomMargins (r.room.width, r.room.depth);
    std::array<double, 3> lo { m.x, m.y, m.z };
    std::array<double, 3> hi { r.room.width - m.x, r.room.depth - m.y, r.room.height - m.z };
    // Builds the search box; each axis set in `fixed` collapses to the target's coordinate clamped
    // into the margins, so with kFixZ only z is pinned, with lo and hi both set to the clamped
    // target z.
    const auto box = [&] (unsigned fixed) {
        auto l = lo, h = hi;
        for (int a = 0; a < 3; ++a)
            if ((fixed & (1u << a)) != 0)
            {
                const auto i = (size_t) a;
                l[i] = h[i] = std::clamp (axis (r.target, a), lo[i], hi[i]);
            }
        return std::pair { l, h };
    };

    // The held-axes search runs first; if it finds nothing the request is retried with every axis
    // free, and only then is the farthest corner used.
    if (r.fixed != kFixNone)
    {
        const auto [l, h] = box (r.fixed);
        if (const auto p = design::nearestAllowedPoint (r.target, r.other, r.halfWidth, l, h, r.previous, kPreviousWeight))
            return *p;
        // Not possible with those axes held: solved without them.
    }
    if (const auto p = design::nearestAllowedPoint (r.target, r.other, r.halfWidth, lo, hi, r.previous, kPreviousWeight))
        return *p;
    return design::farthestCorner (r.other, r.halfWidth, lo, hi);
}

Vec3 sceneToUnit (const Vec3& p, const RoomSize& room) noexcept
{
    const auto m = design::roomMargins (room.width, room.depth);
    // Maps the margin band to 0..1 and clamps; with width 6 and a margin of 0.5, x = 3 gives (3 -
    // 0.5) / 5 = 0.5.
    const auto unit = [] (double v, double dim, double margin) {
        return std::clamp ((v - margin) / (dim - 2.0 * margin), 0.0, 1.0);
    };
    return { unit (p.x, room.width, m.x), unit (p.y, room.depth, m.y), unit (p.z, room.height, m.z) };
}
} // namespace qv::room::ui
