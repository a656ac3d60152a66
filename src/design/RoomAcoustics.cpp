/*
 * Room-geometry helpers: material presets, box size and area, wall margins, image-source
 * coordinates and octave centres, plus source placement and decorrelation delays. The listener is
 * a segment along x, centred on the listener point with half-length halfWidth, and a source must
 * stay at least kR from it. nearestAllowedPoint first tries the request clamped into the box. If
 * that is too close, it collects points on the boundary of the exclusion capsule (a cylinder plus
 * two end spheres), cut by the walls, and filters them through Placement. It then picks the
 * cheapest one, and placeSource falls back to the farthest corner.
 */
#include "design/RoomAcoustics.h"

#include "design/SolverMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace qv::rvb::room::design
{
namespace
{
// kR is the smallest source-to-segment distance allowed; kR2 is its square, used for the wall
// intersections.
constexpr double kR = kMinSourceDistanceM;
constexpr double kR2 = kR * kR;

// Axis 0 is x, 1 is y, and any other value is z; set uses the same mapping.
double get (const Vec3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

void set (Vec3& v, int axis, double value) { (axis == 0 ? v.x : (axis == 1 ? v.y : v.z)) = value; }

double distance (const Vec3& a, const Vec3& b) { return std::hypot (a.x - b.x, a.y - b.y, a.z - b.z); }

// Gathers the candidate positions for one nearestAllowedPoint call, along with the box bounds
// lo/hi and the listener segment they are checked against.
struct Placement
{
    Vec3 request, listener;
    double halfWidth = 0.0;
    std::array<double, 3> lo {}, hi {};
    std::vector<Vec3> candidates;

    Vec3 clampToBox (Vec3 v) const
    {
        for (int a = 0; a < 3; ++a)
            set (v, a, clampLoHi (get (v, a), lo[static_cast<std::size_t> (a)], hi[static_cast<std::size_t> (a)]));
        return v;
    }

    void offer (const Vec3& c)
    {
        // A candidate is rejected if it is not finite, lies more than 1e-9 outside the box on any
        // axis, or is nearer than kR - 1e-7 to the segment. A NaN distance also fails the negated
        // test. Accepted points are clamped so the tolerance never leaves them outside the box.
        if (! std::isfinite (c.x) || ! std::isfinite (c.y) || ! std::isfinite (c.z))
            return;
        for (int a = 0; a < 3; ++a)
        {
            const double v = get (c, a);
            if (! (v >= lo[static_cast<std::size_t> (a)] - 1e-9 && v <= hi[static_cast<std::size_t> (a)] + 1e-9))
                return;
        }
        if (! (distanceToSource (c, listener, halfWidth) >= kR - 1e-7))
            return;
        candidates.push_back (clampToBox (c));
    }

    // The point, then the same point moved onto each x wall that meets the listener's segment.
    void offerWithXWalls (const Vec3& c)
    {
        offer (c);
        // Moving x onto a wall inside the segment's x span leaves the distance to the segment
        // unchanged, so these copies stay on the cylinder.
        for (double wall : { lo[0], hi[0] })
            if (wall >= listener.x - halfWidth - 1e-9 && wall <= listener.x + halfWidth + 1e-9)
                offer ({ wall, c.y, c.z });
    }

    double clampToSegment (double x) const
    {
        return clampLoHi (x, listener.x - halfWidth, listener.x + halfWidth);
    }
};
} // namespace

// Any name other than the three listed gets the pair 0.16, 0.45.
SurfaceMaterial surfaceMaterial (const std::string& name)
{
    if (name == "plaster")
        return { 0.08, 0.15 };
    if (name == "masonry")
        return { 0.05, 0.55 };
    if (name == "treated")
        return { 0.32, 0.6 };
    return { 0.16, 0.45 };
}

RoomBox makeRoomBox (double width, double depth, double height)
{
    // Example: a 4 x 5 x 3 room gives volume 60 and a six-face area of 2 x (12 + 20 + 15) = 94.
    return { width, depth, height, width * depth * height,
             2.0 * (height * width + depth * width + height * depth) };
}

RoomMargins roomMargins (double width, double depth)
{
    // The same rule as wallMarginM, applied to the dimensions as given without millimetre
    // rounding; the height margin is fixed at 0.3.
    return { std::min (0.12 * width, 0.3), std::min (0.12 * depth, 0.3), 0.3 };
}

double imageCoordinate (int index, double lengthM, double x)
{
    // Odd indices mirror the coordinate and even ones translate it. With length 5 and x = 1: index
    // 1 gives 9, index 2 gives 11, and index -1 gives -1, since -1 % 2 is -1 and so counts as odd.
    if (index % 2 != 0)
        return (index + 1) * lengthM - x;
    return index * lengthM + x;
}

double distanceToSource (const Vec3& p, const Vec3& q, double halfWidth)
{
    // The x gap shrinks by halfWidth and cannot go below 0 alongside the segment. Example:
    // halfWidth 0.1, dx 0.3, dy 0.4, dz 0 gives hypot(0.2, 0.4, 0) ≈ 0.447.
    return std::hypot (std::max (std::abs (p.x - q.x) - halfWidth, 0.0), p.y - q.y, p.z - q.z);
}

std::optional<Vec3> nearestAllowedPoint (const Vec3& requested, const Vec3& listener, double halfWidth,
                                         const std::array<double, 3>& lo, const std::array<double, 3>& hi,
                                         const Vec3& previous, double previousWeight)
{
    Placement pl;
    pl.request = requested;
    pl.listener = listener;
    pl.halfWidth = halfWidth;
    pl.lo = lo;
    pl.hi = hi;

    const Vec3 clamped = pl.clampToBox (requested);
    // Fast path: the clamped request is returned without any search, and previous and
    // previousWeight play no part.
    if (distanceToSource (clamped, listener, halfWidth) >= kR)
        return clamped;

    const Vec3& P = requested;
    const Vec3& Q = listener;
    // Cylinder candidates take the request's x clamped onto the segment, which is the nearest
    // cylinder x to the request.
    const double cx = pl.clampToSegment (P.x);

    // a. Radial directions in the y-z plane.
    {
        const double vy = P.y - Q.y, vz = P.z - Q.z;
        const double len = std::hypot (vy, vz);
        std::vector<std::array<double, 2>> dirs;
        // A request on the segment's axis in y-z has no radial direction, so the four axis
        // directions are tried instead.
        if (len > 1e-12)
            dirs = { { vy / len, vz / len }, { -vy / len, -vz / len } };
        else
            dirs = { { -1.0, 0.0 }, { 1.0, 0.0 }, { 0.0, 1.0 }, { 0.0, -1.0 } };
        for (const auto& d : dirs)
            pl.offerWithXWalls ({ cx, Q.y + kR * d[0], Q.z + kR * d[1] });
    }
    // b. The y walls where they cut the circle around the segment.
    for (double wall : { pl.lo[1], pl.hi[1] })
    {
        // s is the squared half-chord where the wall line cuts the circle of radius kR around Q in
        // y-z. A wall farther than kR from Q.y gives a negative s and no candidate.
        const double s = kR2 - (wall - Q.y) * (wall - Q.y);
        if (s >= 0.0)
            for (double z : { Q.z - std::sqrt (s), Q.z + std::sqrt (s) })
                pl.offerWithXWalls ({ cx, wall, z });
    }
    // c. The z walls likewise.
    for (double wall : { pl.lo[2], pl.hi[2] })
    {
        const double s = kR2 - (wall - Q.z) * (wall - Q.z);
        if (s >= 0.0)
            for (double y : { Q.y - std::sqrt (s), Q.y + std::sqrt (s) })
                pl.offerWithXWalls ({ cx, y, wall });
    }
    // d. The end caps, each candidate on the cap's outer side.
    static constexpr std::array<std::array<double, 3>, 6> kAxisDirs { { { 0, -1, 0 }, { 0, 1, 0 }, { 0, 0, 1 },
                                                                        { 0, 0, -1 }, { -1, 0, 0 }, { 1, 0, 0 } } };
    // sigma picks one end E of the segment. offerCap keeps only points at or beyond E.x on the
    // outer side, because points on the inner side are covered by the cylinder.
    for (double sigma : { -1.0, 1.0 })
    {
        const Vec3 E { Q.x + sigma * halfWidth, Q.y, Q.z };
        auto offerCap = [&] (const Vec3& c) {
            if ((c.x - E.x) * sigma >= -1e-9)
                pl.offer (c);
        };

        const Vec3 pe { P.x - E.x, P.y - E.y, P.z - E.z };
        const double pel = std::hypot (pe.x, pe.y, pe.z);
        if (pel > 1e-12)
        {
            // These are the sphere points nearest to and farthest from the request, along the line
            // through E.
            offerCap ({ E.x + kR * pe.x / pel, E.y + kR * pe.y / pel, E.z + kR * pe.z / pel });
            offerCap ({ E.x - kR * pe.x / pel, E.y - kR * pe.y / pel, E.z - kR * pe.z / pel });
        }
        else
        {
            for (const auto& d : kAxisDirs)
                offerCap ({ E.x + kR * d[0], E.y + kR * d[1], E.z + kR * d[2] });
        }

        // Circles where the sphere meets one wall plane.
        for (int axis = 0; axis < 3; ++axis)
            for (double wall : { pl.lo[static_cast<std::size_t> (axis)], pl.hi[static_cast<std::size_t> (axis)] })
            {
                // The sphere around E meets the wall plane in a circle of radius sqrt(kR2 -
                // delta²), centred on E projected onto the wall. The offered points are the circle
                // points in line with the request's projection.
                const double delta = wall - get (E, axis);
                const double s = kR2 - delta * delta;
                if (! (s >= 0.0))
                    continue;
                const double radius = std::sqrt (s);
                Vec3 centre = E;
                set (centre, axis, wall);
                Vec3 dir { P.x - centre.x, P.y - centre.y, P.z - centre.z };
                set (dir, axis, 0.0);
                const double dl = std::hypot (dir.x, dir.y, dir.z);
                if (dl > 1e-12)
                {
                    offerCap ({ centre.x + radius * dir.x / dl, centre.y + radius * dir.y / dl,
                                centre.z + radius * dir.z / dl });
                    offerCap ({ centre.x - radius * dir.x / dl, centre.y - radius * dir.y / dl,
                                centre.z - radius * dir.z / dl });
                }
                else
                {
                    // The request projects onto the circle's centre, so the in-plane axis
                    // directions are used instead.
                    for (const auto& d : kAxisDirs)
                        if (d[static_cast<std::size_t> (axis)] == 0.0)
                            offerCap ({ centre.x + radius * d[0], centre.y + radius * d[1], centre.z + radius * d[2] });
                }
            }

        // Points where the sphere meets an edge of two wall planes.
        static constexpr std::array<std::array<int, 3>, 3> kPairs { { { 0, 1, 2 }, { 0, 2, 1 }, { 1, 2, 0 } } };
        for (const auto& pair : kPairs)
        {
            const int a1 = pair[0], a2 = pair[1], a3 = pair[2];
            for (double w1 : { pl.lo[static_cast<std::size_t> (a1)], pl.hi[static_cast<std::size_t> (a1)] })
                for (double w2 : { pl.lo[static_cast<std::size_t> (a2)], pl.hi[static_cast<std::size_t> (a2)] })
                {
                    // The sphere meets the edge line of two walls where the third coordinate is
                    // E's value ± sqrt(t).
                    const double d1 = w1 - get (E, a1), d2 = w2 - get (E, a2);
                    const double t = kR2 - d1 * d1 - d2 * d2;
                    if (! (t >= 0.0))
                        continue;
                    for (double third : { get (E, a3) - std::sqrt (t), get (E, a3) + std::sqrt (t) })
                    {
                        Vec3 c;
                        set (c, a1, w1);
                        set (c, a2, w2);
                        set (c, a3, third);
                        offerCap (c);
                    }
                }
        }
    }

    // No candidate survived, for example when every allowed point lies within kR of the segment.
    if (pl.candidates.empty())
        return std::nullopt;

    // A later candidate wins only if it is cheaper by more than 1e-12, so near ties keep the first
    // one offered.
    const auto cost = [&] (const Vec3& c) { return distance (c, P) + previousWeight * distance (c, previous); };
    Vec3 best = pl.candidates.front();
    double bestCost = cost (best);
    for (std::size_t i = 1; i < pl.candidates.size(); ++i)
    {
        const double d = cost (pl.candidates[i]);
        if (d < bestCost - 1e-12)
        {
            best = pl.candidates[i];
            bestCost = d;
        }
    }
    return best;
}

Vec3 farthestCorner (const Vec3& listener, double halfWidth, const std::array<double, 3>& lo,
                     const std::array<double, 3>& hi)
{
    Vec3 best { lo[0], lo[1], lo[2] };
    // The search starts at the lo corner, and a corner replaces it only when strictly farther, so
    // ties keep the earlier corner in x, y, z loop order.
    double bestDistance = distanceToSource (best, listener, halfWidth);
    for (double x : { lo[0], hi[0] })
        for (double y : { lo[1], hi[1] })
            for (double z : { lo[2], hi[2] })
            {
                const double d = distanceToSource ({ x, y, z }, listener, halfWidth);
                if (d > bestDistance)
                {
                    best = { x, y, z };
                    bestDistance = d;
                }
            }
    return best;
}

Vec3 placeSource (const Vec3& requested, const Vec3& listener, double halfWidth, double width, double depth,
                  double height)
{
    const RoomMargins m = roomMargins (width, depth);
    const std::array<double, 3> lo { m.x, m.y, m.z }, hi { width - m.x, depth - m.y, height - m.z };
    // Passing the request as previous with weight 0 makes the cost the plain distance to the
    // request.
    if (const auto placed = nearestAllowedPoint (requested, listener, halfWidth, lo, hi, requested, 0.0))
        return *placed;
    // A room too small to hold both 0.5 m apart: the allowed corner farthest from the listener.
    return farthestCorner (listener, halfWidth, lo, hi);
}

// k = 3 gives 1000 Hz, k = 0 gives 125 Hz and k = 4 gives 2000 Hz.
double octaveCentre (int k) { return 1000.0 * std::pow (2.0, k - 3); }

std::array<int, 4> decorrelationDelays (int capsule, double volumeM3)
{
    static constexpr double kCapsule1Ms[] { 1.5, 2.3, 3.1, 5.9 };
    static constexpr double kOtherMs[] { 1.3, 2.1, 3.4, 5.5 };
    // Capsule 1 uses its own table and every other capsule value uses the second.
    const double* t = capsule == 1 ? kCapsule1Ms : kOtherMs;
    const double root = std::cbrt (volumeM3);
    std::array<int, 4> delays {};
    for (std::size_t n = 0; n < 4; ++n)
    {
        // Milliseconds become samples at 48 per millisecond, scaled by the cube root of the volume
        // over 4.2. Example: volume 74.088 m³ has root 4.2, so 1.5 ms gives 72 samples.
        const double v = std::round (t[n] * 48.0 * root / 4.2);
        // A volume that is not a finite positive number gives no usable delay; keep the type's range.
        delays[n] = std::isfinite (v) ? static_cast<int> (std::clamp (v, 0.0, 1.0e9)) : 0;
    }
    return delays;
}
} // namespace qv::rvb::room::design
