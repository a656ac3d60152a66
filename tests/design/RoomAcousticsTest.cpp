/*
 * Checks the acoustic helpers a design builds on: surface materials looked up by name, the box and
 * its wall margins, image-source coordinates, and distance to a source of some width. It also
 * checks placement of the source at least 0.5 m from the listener, octave centres, and the delay
 * constants of the diffusion and decorrelation stages.
 */
#include "design/RoomAcoustics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace qv::rvb::room::design;

TEST (RoomAcoustics, SurfaceMaterials)
{
    // Names match case-sensitively: "carpet", an empty name and "Plaster" all get the same
    // absorption and scattering as "timber".
    const struct { const char* name; double absorption, scattering; } cases[] {
        { "plaster", 0.08, 0.15 }, { "masonry", 0.05, 0.55 }, { "treated", 0.32, 0.6 },
        { "timber", 0.16, 0.45 }, { "carpet", 0.16, 0.45 }, { "", 0.16, 0.45 }, { "Plaster", 0.16, 0.45 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = surfaceMaterial (c.name);
        EXPECT_DOUBLE_EQ (m.absorption, c.absorption);
        EXPECT_DOUBLE_EQ (m.scattering, c.scattering);
    }
}

TEST (RoomAcoustics, BoxMarginsAndImages)
{
    const auto box = makeRoomBox (6.0, 7.0, 3.0);
    EXPECT_DOUBLE_EQ (box.volume, 126.0);
    EXPECT_DOUBLE_EQ (box.surfaceArea, 2.0 * (18.0 + 42.0 + 21.0));

    // The rows fit a margin of 0.12 of the side wherever that is under 0.3 m, so a 2 m width gives
    // 0.24 and a 1 m depth 0.12; the height margin is 0.3 in every row.
    const struct { double width, depth, mx, my; } margins[] {
        { 2.0, 7.0, 0.24, 0.3 }, { 2.5, 2.0, 0.3, 0.24 }, { 20.0, 1.0, 0.3, 0.12 },
    };
    for (const auto& c : margins)
    {
        SCOPED_TRACE (c.width);
        const auto m = roomMargins (c.width, c.depth);
        EXPECT_NEAR (m.x, c.mx, 1e-15);
        EXPECT_NEAR (m.y, c.my, 1e-15);
        EXPECT_DOUBLE_EQ (m.z, 0.3);
    }

    // Image indices mirror about the walls at 0 and L: an even index n gives n L + x and an odd
    // one (n + 1) L - x. With L = 5 and x = 1.25, index 1 is 8.75 and index -3 is -11.25.
    const double L = 5.0, x = 1.25;
    const struct { int index; double expected; } images[] {
        { 0, x }, { -1, -x }, { 1, 2 * L - x }, { -2, -2 * L + x }, { 2, 2 * L + x }, { 3, 4 * L - x }, { -3, -2 * L - x },
    };
    for (const auto& c : images)
    {
        SCOPED_TRACE (c.index);
        EXPECT_DOUBLE_EQ (imageCoordinate (c.index, L, x), c.expected);
    }
}

TEST (RoomAcoustics, DistanceToWideSource)
{
    // The third argument is a half width along x. A point 0.5 m along x lies on the source, and
    // one 2 m along is 1 m beyond its end. At width 0 the distance is the plain one, here a 3-4-5
    // triangle.
    const Vec3 q { 3, 3, 1.5 };
    EXPECT_DOUBLE_EQ (distanceToSource ({ 3.5, 3, 1.5 }, q, 1.0), 0.0);
    EXPECT_DOUBLE_EQ (distanceToSource ({ 5, 3, 1.5 }, q, 1.0), 1.0);
    EXPECT_DOUBLE_EQ (distanceToSource ({ 3, 6, 5.5 }, q, 0.0), 5.0);
}

TEST (RoomAcoustics, PlaceSource)
{
    const double W = 6, D = 7, H = 3;
    const Vec3 listener { 3.0, 3.5, 1.5 };
    // Results stay inside the box less its margins and at least 0.5 m from the source's extent. A
    // request at the listener is pushed along -y, and a point 0.3 m behind is pushed out along its
    // own direction to 0.5 m.
    const struct { const char* name; Vec3 request; double halfWidth; Vec3 expected; } cases[] {
        { "far enough: unchanged", { 2.0, 5.0, 1.2 }, 0.0, { 2.0, 5.0, 1.2 } },
        { "far enough outside the box: only clamped", { -1.0, 9.0, 5.0 }, 0.5, { 0.3, 6.7, 2.7 } },
        { "at the listener, width 0: 0.5 m along -y", listener, 0.0, { 3.0, 3.0, 1.5 } },
        { "half width 2, 1 m to the side: 0.5 m along -y", { 4.0, 3.5, 1.5 }, 2.0, { 4.0, 3.0, 1.5 } },
        { "0.3 m behind: pushed out to 0.5 m", { 3.0, 3.8, 1.5 }, 0.0, { 3.0, 4.0, 1.5 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = placeSource (c.request, listener, c.halfWidth, W, D, H);
        EXPECT_NEAR (p.x, c.expected.x, 1e-12);
        EXPECT_NEAR (p.y, c.expected.y, 1e-12);
        EXPECT_NEAR (p.z, c.expected.z, 1e-12);
        EXPECT_GE (distanceToSource (p, listener, c.halfWidth), 0.5 - 1e-7);
    }
}

TEST (RoomAcoustics, PlaceSourceNearAWallStaysInside)
{
    // The listener against the near wall: the -y radial point leaves the box; another wins.
    const Vec3 listener { 3.0, 0.4, 1.5 };
    // The request is the listener itself, so a push is certain, and the -y direction would cross
    // the 0.3 m margin.
    const auto p = placeSource (listener, listener, 0.0, 6, 7, 3);
    EXPECT_GE (p.y, 0.3 - 1e-9);
    EXPECT_NEAR (distanceToSource (p, listener, 0.0), 0.5, 1e-9);
}

TEST (RoomAcoustics, PlaceSourceInATinyRoomTakesTheFarthestCorner)
{
    // 0.8 x 0.8 x 0.7 m: no point of the allowed box is 0.5 m from the listener.
    const Vec3 listener { 0.4, 0.4, 0.35 };
    // The expected x and y equal 0.12 times 0.8 m, the low edge of the allowed box under the
    // margin rule above.
    const auto p = placeSource (listener, listener, 0.0, 0.8, 0.8, 0.7);
    EXPECT_TRUE (std::isfinite (p.x) && std::isfinite (p.y) && std::isfinite (p.z));
    EXPECT_NEAR (p.x, 0.096, 1e-12);
    EXPECT_NEAR (p.y, 0.096, 1e-12);
}

TEST (RoomAcoustics, PlaceSourceSurvivesBadInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Vec3 listener { 3.0, 3.5, 1.5 };
    // No crash and no endless loop; the value is whatever the clamps make of it.
    (void) placeSource ({ nan, nan, nan }, listener, 0.0, 6, 7, 3);
    (void) placeSource ({ 1, 1, 1 }, listener, inf, 6, 7, 3);
    (void) placeSource ({ 1, 1, 1 }, listener, 0.0, nan, -7, 0);
    (void) placeSource (listener, listener, 0.0, 0.0, 0.0, 0.0);
    SUCCEED();
}

TEST (RoomAcoustics, OctavesAndDiffusionConstants)
{
    // Octave centres double from 125 Hz at index 0, so index 3 is 1 kHz and index 6 is 8 kHz.
    EXPECT_DOUBLE_EQ (octaveCentre (0), 125.0);
    EXPECT_DOUBLE_EQ (octaveCentre (3), 1000.0);
    EXPECT_DOUBLE_EQ (octaveCentre (6), 8000.0);
    EXPECT_EQ (diffusionDelay(), 24);
    EXPECT_DOUBLE_EQ (kDiffusionAllpassCoefficient, 0.6);

    // The volume is that of a 4.2 m cube. Index 2 repeats index 0's delays, and eight times the
    // volume about doubles each delay, with rounding leaving some a sample off.
    const double v = 4.2 * 4.2 * 4.2;
    EXPECT_EQ (decorrelationDelays (0, v), (std::array<int, 4> { 62, 101, 163, 264 }));
    EXPECT_EQ (decorrelationDelays (1, v), (std::array<int, 4> { 72, 110, 149, 283 }));
    EXPECT_EQ (decorrelationDelays (2, v), decorrelationDelays (0, v));
    // Twice the edge length, twice the delays.
    EXPECT_EQ (decorrelationDelays (0, 8.0 * v), (std::array<int, 4> { 125, 202, 326, 528 }));
}
} // namespace
