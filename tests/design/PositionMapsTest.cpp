/*
 * Checks the maps between metres and unit positions on each room axis. x is centred on zero across
 * the width, y runs from the far margin back towards the near wall, and z rises from the floor.
 * Each axis keeps a margin from the walls. Table tests pin single values and bad sizes, and a
 * round trip checks that the two directions undo each other inside the margins.
 */
#include "design/PositionMaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace qv::rvb::room::design;

enum class Axis { X, Y, Z };

struct ToUnitCase
{
    const char* name;
    Axis axis;
    double positionM;
    double dimensionM;
    double expected;
};

// Sends one axis to its map so that tables can mix axes; the final return only satisfies the
// compiler, since every enumerator is handled above it.
double toUnit (Axis axis, double p, double d)
{
    switch (axis)
    {
        case Axis::X: return positionToUnitX (p, d);
        case Axis::Y: return positionToUnitY (p, d);
        case Axis::Z: return positionToUnitZ (p, d);
    }
    return 0.0;
}

double toPosition (Axis axis, double u, double d)
{
    switch (axis)
    {
        case Axis::X: return unitToPositionX (u, d);
        case Axis::Y: return unitToPositionY (u, d);
        case Axis::Z: return unitToPositionZ (u, d);
    }
    return 0.0;
}

// Rows trace through the room less both margins: a 6 m width leaves 5.4 m, so -0.324 m gives
// (-0.324 + 2.7) / 5.4 = 0.44, and on y a 7 m depth leaves 6.4 m, so 5.676 m gives (6.7 - 5.676) /
// 6.4 = 0.16. Rooms of 0.5 or 0.6 m height, and zero, negative or NaN sizes, all give the centre
// 0.5.
TEST (PositionMaps, MetresToUnitTable)
{
    const ToUnitCase cases[] {
        { "6 m room centre", Axis::X, 0.0, 6.0, 0.5 },
        { "6 m room left margin", Axis::X, -2.7, 6.0, 0.0 },
        { "6 m room right margin", Axis::X, 2.7, 6.0, 1.0 },
        { "6 m room beyond the wall clamps", Axis::X, 5.0, 6.0, 1.0 },
        { "2 m room right margin", Axis::X, 0.76, 2.0, 1.0 },
        { "default source x", Axis::X, -0.324, 6.0, 0.44 },
        { "default source y", Axis::Y, 5.676, 7.0, 0.16 },
        { "default source z", Axis::Z, 1.5, 3.0, 0.5 },
        { "default listener x", Axis::X, 0.54, 6.0, 0.6 },
        { "default listener y", Axis::Y, 2.476, 7.0, 0.66 },
        { "default listener z", Axis::Z, 1.62, 3.0, 0.55 },
        { "y runs against the depth: far margin", Axis::Y, 0.3, 7.0, 1.0 },
        { "0.5 m high room", Axis::Z, 0.1, 0.5, 0.5 },
        { "0.6 m high room has no span", Axis::Z, 0.45, 0.6, 0.5 },
        { "zero width", Axis::X, 0.0, 0.0, 0.5 },
        { "negative depth", Axis::Y, 1.0, -3.0, 0.5 },
        { "NaN width", Axis::X, 0.0, std::numeric_limits<double>::quiet_NaN(), 0.5 },
        { "width 6.0004 reads as 6.000", Axis::X, 2.7, 6.0004, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (toUnit (c.axis, c.positionM, c.dimensionM), c.expected, 1e-12);
    }
}

TEST (PositionMaps, UnitsAreRoundedToFiveDecimals)
{
    const double u = positionToUnitX (0.123456789, 6.0);
    EXPECT_DOUBLE_EQ (u, std::round (u * 100000.0) / 100000.0);
}

TEST (PositionMaps, NaNPositionPassesThrough)
{
    EXPECT_TRUE (std::isnan (positionToUnitX (std::numeric_limits<double>::quiet_NaN(), 6.0)));
}

TEST (PositionMaps, RoomDimensionIsRoundedToMillimetres)
{
    EXPECT_DOUBLE_EQ (roundToMillimetres (6.0004), 6.0);
    EXPECT_DOUBLE_EQ (roundToMillimetres (6.0006), 6.001);
    EXPECT_DOUBLE_EQ (roundToMillimetres (-0.0005), -0.001); // halves away from zero
    // The dimension is rounded before the map: 6.0006 becomes 6.001, so unit 1 sits at half of
    // that less the 0.3 m margin.
    EXPECT_DOUBLE_EQ (unitToPositionX (1.0, 6.0006), 6.001 / 2.0 - 0.3);
}

// The reverse direction clamps the unit to 0..1, and on y puts unit 0 at the depth less 0.3 and
// unit 1 at 0.3 m. In a 0.5 m high room the margins cross, so unit 0 lands above unit 1.
TEST (PositionMaps, UnitToMetresTable)
{
    const struct
    {
        const char* name;
        Axis axis;
        double unit;
        double dimensionM;
        double expectedM;
    } cases[] {
        { "2 m room centre", Axis::X, 0.5, 2.0, 0.0 },
        { "2 m room left margin", Axis::X, 0.0, 2.0, -0.76 },
        { "6 m room clamps above 1", Axis::X, 1.7, 6.0, 2.7 },
        { "depth 7: unit 0 at the near margin", Axis::Y, 0.0, 7.0, 6.7 },
        { "depth 7: unit 1 at the far margin", Axis::Y, 1.0, 7.0, 0.3 },
        { "height 3 middle", Axis::Z, 0.5, 3.0, 1.5 },
        { "0.5 m high room", Axis::Z, 1.0, 0.5, 0.2 },
        { "0.5 m high room, unit 0", Axis::Z, 0.0, 0.5, 0.3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (toPosition (c.axis, c.unit, c.dimensionM), c.expectedM, 1e-12);
    }
}

// Only units inside 0..1 are used, because clamping outside that range would stop the round trip
// from returning its start. Dimensions from 1 m up stay clear of the rooms that map everything to
// the centre.
TEST (PositionMaps, RoundTripInsideTheMargins)
{
    for (Axis axis : { Axis::X, Axis::Y, Axis::Z })
        for (double d : { 1.0, 2.0, 3.0, 7.5, 25.0 })
            for (double u : { 0.0, 0.12345, 0.5, 0.87654, 1.0 })
            {
                SCOPED_TRACE (testing::Message() << "axis " << int (axis) << " dim " << d << " u " << u);
                EXPECT_NEAR (toUnit (axis, toPosition (axis, u, d), d), u, 1e-12);
            }
}
} // namespace
