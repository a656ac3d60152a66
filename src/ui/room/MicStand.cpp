/*
 * Lays out the listener's microphone stand in view coordinates from the scene's listener and at
 * most two capsules. Each capsule gets a front point, an aim and a back point, and the tripod,
 * pole and joint heights are then sized from the lowest capsule front and the listener point.
 * standFoot derives each leg's floor point from the finished layout's centre.
 */
#include "ui/room/MicStand.h"

#include <algorithm>
#include <cmath>

namespace qv::room::ui
{
namespace stand
{
const Material chrome { 0.60f, 0.62f, 0.64f, 0.26f, 0.70f, 0.30f, 0.50f };
const Material grille { 0.40f, 0.42f, 0.43f, 0.26f, 0.70f, 0.16f, 0.22f };
const Material darkRing { 0.20f, 0.21f, 0.22f, 0.30f, 0.70f, 0.20f, 0.30f };
const Material blackMetal { 0.075f, 0.08f, 0.085f, 0.40f, 0.85f, 0.26f, 0.45f };
const Material standMetal { 0.46f, 0.47f, 0.49f, 0.34f, 0.74f, 0.24f, 0.30f };
const Material rubber { 0.045f, 0.045f, 0.048f, 0.40f, 0.80f, 0.06f, 0.0f };
} // namespace stand

StandLayout layoutStand (const SceneModel& scene, const Vec3& lp, double depth)
{
    using namespace stand;
    StandLayout s;
    const auto& caps = scene.capsules;
    const Vec3& l = scene.listener;
    // Capsules past the second are ignored; with none, count is 0 and the layout is built from the
    // listener point alone.
    s.count = (int) std::min<size_t> (caps.size(), 2);
    s.coincident = s.count == 2 && std::abs (caps[0].position.x - caps[1].position.x) <= 1.0e-6
                   && std::abs (caps[0].position.y - caps[1].position.y) <= 1.0e-6;

    double lowestFront = lp.y;
    double sumBackZ = 0.0;
    s.xLo = s.xHi = lp.x;
    for (int i = 0; i < s.count; ++i)
    {
        const auto& c = caps[(size_t) i];
        auto& f = s.capsules[(size_t) i];
        // Room x and y offsets from the listener are stretched by kScale while height is kept;
        // room y becomes view Z as d - y.
        f.front = { lp.x + (c.position.x - l.x) * kScale, c.position.z, depth - (l.y + (c.position.y - l.y) * kScale) };
        if (s.coincident) // stacked, one just below and one just above their common height
            f.front.y += (i == 0 ? -1.0 : 1.0) * (kCapsuleRadius + 0.0005);
        f.direction = normalized ({ c.axis.x, c.axis.z, -c.axis.y });
        // With a pair, the capsule left of the listener (or the lower of a stacked pair) gets -1;
        // a single capsule always gets +1.
        f.side = s.count >= 2 && (c.position.x < l.x || (s.coincident && i == 0)) ? -1.0 : 1.0;
        f.back = f.front - f.direction * (0.55 * kCapsuleLength);

        lowestFront = std::min (lowestFront, f.front.y);
        s.xLo = std::min (s.xLo, f.back.x);
        s.xHi = std::max (s.xHi, f.back.x);
        sumBackZ += f.back.z;
    }

    s.centreX = 0.5 * (s.xLo + s.xHi);
    s.centreZ = s.count > 0 ? sumBackZ / s.count : lp.z;
    // Example: lp.y 1.5 and a capsule front at 1.45 give T = 1.45 - 0.0571 = 1.393.
    s.top = std::min (lp.y, lowestFront) - 0.0357 * kScale;
    s.upperTop = s.top - (s.count >= 2 ? 0.007 * kScale : 0.0) - 0.012 * kScale;
    s.hub = std::min (0.3 * s.upperTop, 0.3);
    s.brace = std::min (0.5 * s.upperTop, 0.52);
    s.knob = s.hub + 0.05;
    // A tall stand has a 0.42 m upper pole; a short one keeps its joint 0.2 m above the hub.
    s.joint = std::min (std::max (s.upperTop - 0.02, s.hub + 0.02), std::max (s.upperTop - 0.42, s.hub + 0.2));
    return s;
}

Vec3 standFoot (const StandLayout& s, double angleDeg)
{
    // Feet lie on the floor (Y = 0) on a circle of radius kFootReach around the pole's foot, the
    // angle turning from +X toward +Z.
    const double a = juce::degreesToRadians (angleDeg);
    return { s.centreX + stand::kFootReach * std::cos (a), 0.0, s.centreZ + stand::kFootReach * std::sin (a) };
}
} // namespace qv::room::ui
