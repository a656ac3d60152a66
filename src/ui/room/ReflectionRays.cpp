/*
 * Builds the six first-order reflection paths by walking the straight segment from the listener to
 * each source image given by design::imageCoordinate. Every wall plane the segment crosses becomes
 * a reflection point, folded back into the box. AxisCrossings lists one axis's plane crossings in
 * rising t, reflectionPath merges the three axes into one path, and firstReflectionRays adds each
 * path's level from the scene's distance law, scattering and reflection gain.
 */
#include "ui/room/ReflectionRays.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::room::ui
{
namespace
{
namespace design = qv::rvb::room::design;

constexpr double kMinAxisTravel = 1.0e-12;
constexpr double kMinT = 1.0e-9, kMaxT = 0.999999999;

// The wall-plane crossings of one axis along the segment L -> I, visited in order of rising t.
struct AxisCrossings
{
    // The walls of one axis lie at every integer multiple k·d. Example: from 1 to -3 with d = 4
    // gives first = last = 0, one crossing at t = 0.25. No travel, or a dimension that is not
    // positive (NaN too), leaves the axis inactive.
    AxisCrossings (int index, double from, double to, double dimension) : axisIndex (index)
    {
        const double travel = to - from;
        if (std::abs (travel) < kMinAxisTravel || ! (dimension > 0.0))
            return;
        origin = from;
        invTravel = 1.0 / travel;
        d = dimension;
        step = travel > 0.0 ? 1 : -1;
        const double lo = std::min (from, to), hi = std::max (from, to);
        first = (long) std::ceil (lo / d);
        last = (long) std::floor (hi / d);
        // Walking downward the larger multiple comes first, so the ends swap and activity is
        // tested as first >= last.
        if (step < 0)
            std::swap (first, last);
        next = first;
        active = (step > 0 ? first <= last : first >= last);
        skipOutside();
    }

    double t() const noexcept { return ((double) next * d - origin) * invTravel; }

    void advance()
    {
        if (next == last)
            active = false;
        else
            next += step;
        skipOutside();
    }

    // Multiples at the segment's ends (t at 0 or 1) are not crossings.
    void skipOutside()
    {
        // t only grows with each step, so once it reaches kMaxT no later multiple can lie inside
        // the segment either.
        while (active && ! (t() > kMinT && t() < kMaxT))
        {
            if (t() >= kMaxT || next == last)
                active = false;
            else
                next += step;
        }
    }

    int axisIndex;
    double origin = 0, invTravel = 0, d = 1;
    long first = 0, last = 0, next = 0;
    int step = 1;
    bool active = false;
};

// A coordinate folded into [0, D] as a mirror image is: negative values fold back too.
double fold (double p, double d) noexcept
{
    if (! (d > 0.0))
        return p;
    // Example: p = -1, d = 4 gives fmod -1, raised to 7, then mirrored to 1; p = 5 gives 3.
    double u = std::fmod (p, 2.0 * d);
    if (u < 0.0)
        u += 2.0 * d;
    return u > d ? 2.0 * d - u : u;
}
} // namespace

std::vector<Vec3> reflectionPath (const Vec3& l, const Vec3& image, const RoomSize& box, const Vec3& s)
{
    const double dims[3] = { box.width, box.depth, box.height };
    std::array<AxisCrossings, 3> axes { AxisCrossings (0, l.x, image.x, dims[0]), AxisCrossings (1, l.y, image.y, dims[1]),
                                        AxisCrossings (2, l.z, image.z, dims[2]) };
    std::vector<Vec3> path;
    path.reserve (3);
    path.push_back (l);

    // The three axes' crossings are each in order already: merge them (ties keep the axis order).
    for (;;)
    {
        // Strict < keeps the earlier axis on equal t, so a corner crossing yields two points in x,
        // y, z order.
        AxisCrossings* nearest = nullptr;
        for (auto& a : axes)
            if (a.active && (nearest == nullptr || a.t() < nearest->t()))
                nearest = &a;
        if (nearest == nullptr)
            break;

        const double t = nearest->t();
        // The point on the straight segment lies in unfolded image space; folding each axis maps
        // it to where the mirrored ray is inside the room.
        Vec3 p = l + (image - l) * t;
        for (int i = 0; i < 3; ++i)
            axis (p, i) = fold (axis (p, i), dims[i]);
        // On its own plane exactly: the nearest of 0 and D.
        const int k = nearest->axisIndex;
        // Folding leaves rounding error on the crossed axis, so that coordinate is snapped to
        // whichever wall, 0 or D, is nearer.
        axis (p, k) = axis (p, k) > 0.5 * dims[k] ? dims[k] : 0.0;
        path.push_back (p);
        nearest->advance();
    }

    path.push_back (s);
    return path;
}

std::array<ReflectionRay, 6> firstReflectionRays (const RoomPreview& preview)
{
    static constexpr int kImages[6][3] = { { -1, 0, 0 }, { 1, 0, 0 }, { 0, -1, 0 }, { 0, 1, 0 }, { 0, 0, -1 }, { 0, 0, 1 } };
    const auto& scene = preview.scene;
    const Vec3 l = scene.listener, s = scene.source;
    const RoomSize box = preview.size();

    // The 1e-9 floors keep a source at the listener, or an image at it, from dividing by zero.
    const double direct = std::max (length (s - l), 1.0e-9);
    // Depends only on the direct distance, so it scales all six rays alike; an exponent of 1 makes
    // it 1.
    const double lawGain = std::pow (0.5 * direct, scene.distanceExponent - 1.0);
    // Example: scattering 0.36 leaves sqrt(0.64) = 0.8 of the amplitude specular; scattering above
    // 1 gives 0.
    const double specular = std::sqrt (std::max (0.0, 1.0 - scene.scattering));

    std::array<ReflectionRay, 6> rays;
    for (size_t i = 0; i < 6; ++i)
    {
        const Vec3 image { design::imageCoordinate (kImages[i][0], box.width, s.x),
                           design::imageCoordinate (kImages[i][1], box.depth, s.y),
                           design::imageCoordinate (kImages[i][2], box.height, s.z) };
        const double travel = std::max (length (image - l), 1.0e-9);
        rays[i].path = reflectionPath (l, image, box, s);
        // Example: direct 2 m, travel 4 m, exponent 1 and scattering 0.36 give 0.8 × 0.5 × 1 = 0.4
        // times the reflection gain.
        rays[i].level = specular * (direct / travel) * lawGain * scene.reflectionGain;
    }
    return rays;
}

float rayStrength (double level) noexcept
{
    const double db = 20.0 * std::log10 (std::max (level, 1.0e-9));
    // Example: level 0.1 is -20 dB and maps to 10/30 ≈ 0.33; the 1e-9 floor keeps log10 away from
    // zero.
    return (float) std::clamp ((db + 30.0) / 30.0, 0.25, 0.9);
}
} // namespace qv::room::ui
