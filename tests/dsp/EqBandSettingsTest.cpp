/*
 * Tests snapSlopeDb and makeEqBandSettings, which turn raw parameter values into band settings:
 * slope snapping, the bell's gain-dependent Q, type rounding and the fixed fields.
 */
#include "dsp/EqBandSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace qv::room;

TEST (EqBandSettings, SnapSlopeToSixDbSteps)
{
    // Slopes round to the nearest 6 dB and clamp to 12..48: 20.9 / 6 = 3.48 gives 18, 21 / 6 = 3.5
    // gives 24, and NaN falls back to 12.
    const struct
    {
        double in, out;
    } cases[] = { { 15.0, 18.0 }, { 9.0, 12.0 }, { 51.0, 48.0 }, { 21.0, 24.0 }, { 20.9, 18.0 }, { -100.0, 12.0 },
                  { 1000.0, 48.0 }, { 42.0, 42.0 }, { std::numeric_limits<double>::quiet_NaN(), 12.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        EXPECT_EQ (snapSlopeDb (c.in), c.out);
    }
}

TEST (EqBandSettings, BellQWidensWithGain)
{
    // Q 0.7071 becomes 0.99881 at 0 dB and 0.17762 at ±30 dB, the same for boost and cut. Q 1 at
    // ±6 dB and the ends 0.025 and 40 stay put, and the slope reads 12 though 36 was given.
    const struct
    {
        double gainDb, q, expectedQ;
    } cases[] = { { 0.0, 0.7071, 0.99881 }, { 30.0, 0.7071, 0.17762 }, { -30.0, 0.7071, 0.17762 },
                  { 6.0, 1.0, 1.0 },         { -6.0, 1.0, 1.0 },        { 0.0, 40.0, 40.0 },
                  { 30.0, 0.025, 0.025 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.gainDb) + " dB, Q " + std::to_string (c.q));
        EqBandValues v;
        v.gainDb = c.gainDb;
        v.q = c.q;
        v.slopeDb = 36.0;
        const auto s = makeEqBandSettings (v);
        EXPECT_NEAR (s.q, c.expectedQ, 1e-4);
        EXPECT_EQ (s.slopeDbPerOct, 12.0);
    }
}

TEST (EqBandSettings, TypeIndexRoundsAndClamps)
{
    // 2.5 gives 2 while 3.5 gives 4, so halves go to the even index; out-of-range values clamp to
    // 0..5.
    const struct
    {
        double in;
        int out;
    } cases[] = { { 0.0, 0 }, { 2.5, 2 }, { 3.5, 4 }, { 4.6, 5 }, { 9.0, 5 }, { -2.0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        EqBandValues v;
        v.type = c.in;
        EXPECT_EQ (makeEqBandSettings (v).type, c.out);
    }
}

TEST (EqBandSettings, SwitchesAndFixedFields)
{
    EqBandValues v;
    v.on = 1.0;
    v.bypass = 1.0;
    v.type = 3.0;
    v.frequencyHz = 80.0;
    v.slopeDb = 24.0;
    const auto s = makeEqBandSettings (v);
    EXPECT_TRUE (s.on);
    EXPECT_TRUE (s.bypass);
    EXPECT_EQ (s.frequencyHz, 80.0);
    EXPECT_EQ (s.slopeDbPerOct, 24.0);
    // shape reads 0.5 and mode 0 without either being set from v.
    EXPECT_EQ (s.shape, 0.5);
    EXPECT_EQ (s.mode, 0);
    EXPECT_EQ (EqBandSettings {}, EqBandSettings {});
}
} // namespace
