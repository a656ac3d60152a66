// Where a moved listener or source may stand: a table of requests with their exact answers, and a
// property test against a brute-force search over the allowed box.

#include "design/RoomAcoustics.h"
#include "ui/room/RoomPlacement.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using namespace qv::room::ui;
using qv::rvb::room::design::distanceToSource;

PlacementRequest request (Vec3 target, Vec3 other, double halfWidth, RoomSize room, Vec3 previous, unsigned fixed)
{
    PlacementRequest r;
    r.target = target;
    r.other = other;
    r.halfWidth = halfWidth;
    r.room = room;
    r.previous = previous;
    r.fixed = fixed;
    return r;
}

TEST (RoomPlacement, Table)
{
    const RoomSize room { 6.0, 7.0, 3.0 };
    struct Case
    {
        const char* name;
        PlacementRequest r;
        Vec3 expected;
        double tol;
    };
    const Case cases[] = {
        { "far enough: the target itself", request ({ 4, 5, 1.5 }, { 3, 2, 1.5 }, 0.5, room, { 4, 4, 1.5 }, kFixNone), { 4, 5, 1.5 }, 0 },
        { "outside the margins: clamped", request ({ -1, 9, 5 }, { 3, 2, 1.5 }, 0.5, room, { 1, 6, 1 }, kFixNone), { 0.3, 6.7, 2.7 }, 0 },
        // At the source centre every direction is as near: the one toward the previous point wins.
        { "at the source centre: 0.5 m away", request ({ 3, 3.5, 1.5 }, { 3, 3.5, 1.5 }, 0.0, room, { 3, 5, 1.5 }, kFixNone), { 3, 4.0, 1.5 }, 1e-12 },
        { "into the side of a wide source: pushed out radially", request ({ 3.4, 3.7, 1.5 }, { 3, 3.5, 1.5 }, 1.0, room, { 3.4, 5, 1.5 }, kFixZ), { 3.4, 4.0, 1.5 }, 1e-12 },
        // A 2 m wide source forbids a capsule 3 m long: 0.5 m beyond each end.
        { "past the end of a 2 m source", request ({ 4.3, 3.5, 1.5 }, { 3, 3.5, 1.5 }, 1.0, room, { 5, 3.5, 1.5 }, kFixZ), { 4.5, 3.5, 1.5 }, 1e-12 },
        { "around the end cap", request ({ 4.2, 3.8, 1.5 }, { 3, 3.5, 1.5 }, 1.0, room, { 5, 3.5, 1.5 }, kFixZ),
          { 4.0 + 0.5 * 0.2 / std::hypot (0.2, 0.3), 3.5 + 0.5 * 0.3 / std::hypot (0.2, 0.3), 1.5 }, 1e-12 },
        // A height drag above the source with x and y held stops on the boundary above it.
        { "height above the source, x and y fixed", request ({ 3.1, 3.6, 1.4 }, { 3, 3.5, 1.2 }, 0.0, room, { 3.1, 3.6, 1.0 }, kFixXY),
          { 3.1, 3.6, 1.2 + std::sqrt (0.23) }, 1e-12 },
        // Held axes that leave no allowed point are let go.
        // (Equally near candidates: the first generated stays, here where the ceiling plane cuts the side.)
        { "no room on the held line: solved freely", request ({ 3.0, 3.5, 0.9 }, { 3, 3.5, 0.75 }, 0.0, { 6, 7, 1.5 }, { 3, 3.5, 1.0 }, kFixXY),
          { 3.0, 3.5 - std::sqrt (0.0475), 1.2 }, 1e-9 },
        // Between equally near points the one nearest to where the object was wins.
        { "tie broken toward the previous point", request ({ 3, 3.5, 1.5 }, { 3, 3.5, 1.5 }, 0.0, room, { 3, 3.0, 1.5 }, kFixZ), { 3, 3.0, 1.5 }, 1e-12 },
        // Nothing fits in a room too small: the allowed corner farthest from the other object.
        { "room too small: farthest corner", request ({ 0.4, 0.4, 0.4 }, { 0.38, 0.42, 0.4 }, 0.0, { 0.8, 0.8, 0.8 }, { 0.4, 0.4, 0.4 }, kFixNone),
          { 0.704, 0.096, 0.3 }, 1e-12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = constrainPlacement (c.r);
        if (c.tol >= 0)
        {
            EXPECT_NEAR (p.x, c.expected.x, c.tol);
            EXPECT_NEAR (p.y, c.expected.y, c.tol);
            EXPECT_NEAR (p.z, c.expected.z, c.tol);
        }
        if (&c != &cases[std::size (cases) - 1])
            EXPECT_GE (distanceToSource (p, c.r.other, c.r.halfWidth), kMinSeparationM - 1e-7);
    }

    // The height case in the numbers of the example: (3.1, 3.6, 1.6796).
    const auto above = constrainPlacement (cases[6].r);
    EXPECT_NEAR (above.z, 1.6796, 5e-5);
    // Freed axes: the listener leaves the line above the source rather than come closer than 0.5 m.
    const auto freed = constrainPlacement (cases[7].r);
    EXPECT_TRUE (freed.x != 3.0 || freed.y != 3.5);
}

TEST (RoomPlacement, SceneToUnitMapsTheAllowedBoxOntoTheUnitCube)
{
    const RoomSize room { 6, 7, 3 };
    const auto lo = sceneToUnit ({ 0.3, 0.3, 0.3 }, room);
    const auto hi = sceneToUnit ({ 5.7, 6.7, 2.7 }, room);
    const auto out = sceneToUnit ({ -4, 40, 9 }, room);
    EXPECT_DOUBLE_EQ (lo.x, 0.0);
    EXPECT_DOUBLE_EQ (lo.y, 0.0);
    EXPECT_DOUBLE_EQ (lo.z, 0.0);
    EXPECT_DOUBLE_EQ (hi.x, 1.0);
    EXPECT_DOUBLE_EQ (hi.y, 1.0);
    EXPECT_DOUBLE_EQ (hi.z, 1.0);
    EXPECT_DOUBLE_EQ (out.x, 0.0);
    EXPECT_DOUBLE_EQ (out.y, 1.0);
    EXPECT_DOUBLE_EQ (out.z, 1.0);
}

// Every result lies in the allowed box, keeps 0.5 m from the segment, and no allowed point of a grid
// over the box is nearer the target by more than the grid's step.
TEST (RoomPlacement, AgreesWithABruteForceSearch)
{
    qv::test::SeededRandom rng (20);
    const auto unit = [] (qv::test::SeededRandom& r) { return r.uniform (0.0, 1.0); };
    constexpr double step = 0.05;
    int solvedOnHeldAxes = 0;

    for (int trial = 0; trial < 300; ++trial)
    {
        const RoomSize room { 2.0 + 4.0 * unit (rng), 2.0 + 4.0 * unit (rng), 2.1 + 1.5 * unit (rng) };
        const double mx = std::min (0.12 * room.width, 0.3), my = std::min (0.12 * room.depth, 0.3);
        const Vec3 lo { mx, my, 0.3 }, hi { room.width - mx, room.depth - my, room.height - 0.3 };
        const auto inside = [&] { return Vec3 { lo.x + (hi.x - lo.x) * unit (rng), lo.y + (hi.y - lo.y) * unit (rng), lo.z + (hi.z - lo.z) * unit (rng) }; };
        const Vec3 other = inside();
        const double halfWidth = trial % 3 == 0 ? 0.0 : 1.2 * unit (rng);
        // Targets near the other object (most land in the forbidden capsule), some outside the box.
        const Vec3 target = other + Vec3 { (unit (rng) - 0.5) * 2.5, (unit (rng) - 0.5) * 1.6, (unit (rng) - 0.5) * 1.6 };
        const unsigned fixed = trial % 2 == 0 ? kFixNone : kFixZ;
        const auto r = request (target, other, halfWidth, room, inside(), fixed);
        const auto p = constrainPlacement (r);

        SCOPED_TRACE (testing::Message() << "trial " << trial);
        EXPECT_GE (p.x, lo.x - 1e-12);
        EXPECT_LE (p.x, hi.x + 1e-12);
        EXPECT_GE (p.y, lo.y - 1e-12);
        EXPECT_LE (p.y, hi.y + 1e-12);
        EXPECT_GE (p.z, lo.z - 1e-12);
        EXPECT_LE (p.z, hi.z + 1e-12);
        EXPECT_GE (distanceToSource (p, other, halfWidth), 0.5 - 1e-7);

        // The grid over the box (the held height's plane when the height is held).
        const double zHeld = std::clamp (target.z, lo.z, hi.z);
        double best = 1e300;
        for (double x = lo.x; x <= hi.x + 1e-12; x += step)
            for (double y = lo.y; y <= hi.y + 1e-12; y += step)
                for (double z = fixed == kFixZ ? zHeld : lo.z; z <= (fixed == kFixZ ? zHeld : hi.z) + 1e-12; z += step)
                {
                    const Vec3 q { x, y, z };
                    if (distanceToSource (q, other, halfWidth) >= 0.5)
                        best = std::min (best, length (q - target));
                }
        if (best == 1e300)
            continue; // nothing allowed on the grid: the freed solve is checked by the table
        if (fixed == kFixZ && p.z == zHeld)
            ++solvedOnHeldAxes;
        if (fixed == kFixZ)
            EXPECT_DOUBLE_EQ (p.z, zHeld);
        EXPECT_LE (length (p - target), best + step) << "grid finds a nearer allowed point";
    }
    EXPECT_GT (solvedOnHeldAxes, 100);
}
} // namespace
