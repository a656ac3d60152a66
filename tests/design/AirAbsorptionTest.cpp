/*
 * Tests the air-absorption helpers: airAttenuationDb and airEnergyCoefficient against reference
 * values, and decayAt, which takes a frequency, a 1 kHz decay time, a ratio and a tilt and returns
 * a decay time clamped to kMinDecayS..kMaxDecayS. The checks cover the ratio's weight per
 * frequency, the shortening by air at 8 kHz, the effect of tilt, and input that is out of range,
 * zero, negative or NaN.
 */
#include "design/AirAbsorption.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace qv::rvb::room::design;

TEST (AirAbsorption, IsoAttenuation)
{
    // Changing the third argument from 20 to 80 lowers the attenuation at 1 kHz, as the third
    // check shows.
    EXPECT_NEAR (airAttenuationDb (1000.0, 20.0, 50.0), 0.00466, 0.00005);
    EXPECT_NEAR (airAttenuationDb (8000.0, 20.0, 50.0), 0.105, 0.001);
    EXPECT_LT (airAttenuationDb (1000.0, 20.0, 80.0), airAttenuationDb (1000.0, 20.0, 20.0));
    // Dividing decibels by 10 log10(e) ≈ 4.343 gives the same attenuation in natural-log energy
    // units. The coefficient must equal that quotient at 8 kHz.
    EXPECT_NEAR (airEnergyCoefficient (8000.0), airAttenuationDb (8000.0, 20.0, 50.0) / 4.342944819, 1e-9);
}

TEST (AirAbsorption, DecayAt1kHzIsTheDecay)
{
    // The t1 values run from the lower clamp (0.05 s) to the upper one (12 s), so every case stays
    // unclamped. The tolerance scales with t1, so the check is relative.
    for (double t1 : { 0.05, 0.3, 0.8, 2.0, 8.0, 12.0 })
        for (double ratio : { 0.5, 1.0, 2.0 })
            for (double tilt : { -0.15, 0.0, 0.15 })
            {
                SCOPED_TRACE (testing::Message() << t1 << " " << ratio << " " << tilt);
                EXPECT_NEAR (decayAt (1000.0, t1, ratio, tilt), t1, 1e-12 * t1);
            }
}

TEST (AirAbsorption, LowRatioWeight)
{
    // The ratio's share relative to a ratio of 1 (air term and limits cancel in the quotient).
    const struct { double f; double exponent; } cases[] {
        { 62.5, 1.0 }, { 125.0, 1.0 }, { 250.0, 2.0 / 3.0 }, { 500.0, 1.0 / 3.0 }, { 1000.0, 0.0 }, { 4000.0, 0.0 },
    };
    for (const auto& c : cases)
        for (double ratio : { 0.5, 1.5 })
        {
            SCOPED_TRACE (testing::Message() << c.f << " Hz, ratio " << ratio);
            // Air and limits cancel in the quotient, so only the ratio's share is left. For
            // example, at 250 Hz with ratio 1.5 that share is 1.5^(2/3) ≈ 1.31, and from 1 kHz up
            // the ratio has no effect.
            EXPECT_NEAR (decayAt (c.f, 1.0, ratio, 0.0) / decayAt (c.f, 1.0, 1.0, 0.0), std::pow (ratio, c.exponent), 1e-12);
        }
}

TEST (AirAbsorption, AirDominatesLongHighDecays)
{
    // At 8 kHz a 2 s decay keeps about 0.93 s and a 0.8 s decay about 0.55 s, so air cuts the
    // longer decay by far more.
    const struct { double t1; double expected; } cases[] { { 2.0, 0.93 }, { 0.8, 0.55 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.t1);
        EXPECT_NEAR (decayAt (8000.0, c.t1, 1.0, 0.0), c.expected, 0.01);
    }
    // The tilt of a hard surface lengthens the highs.
    EXPECT_GT (decayAt (8000.0, 0.8, 1.0, 0.15), decayAt (8000.0, 0.8, 1.0, 0.0));
}

TEST (AirAbsorption, LimitsAreNeverLeft)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each case pushes one or more arguments past the limits or makes them zero, negative or NaN.
    // The result must still land inside the clamp.
    const struct { double f, t1, ratio, tilt; } cases[] {
        { 1000, 100, 1, 0 }, { 1000, 0.001, 1, 0 }, { 50, 11, 2, 0 }, { 20000, 0.06, 0.5, -0.15 },
        { 1000, 0, 1, 0 }, { 1000, -3, 1, 0 }, { 1000, nan, 1, 0 }, { nan, 1, 1, 0 }, { -10, 1, 2, 0.15 },
        { 0, 1, 2, 0 }, { 1000, 1, nan, nan },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.f << " " << c.t1 << " " << c.ratio << " " << c.tilt);
        const double t = decayAt (c.f, c.t1, c.ratio, c.tilt);
        EXPECT_GE (t, kMinDecayS);
        EXPECT_LE (t, kMaxDecayS);
    }
    // The clamp is exact: 100 s gives 12 s and 1 ms gives 50 ms.
    EXPECT_DOUBLE_EQ (decayAt (1000, 100, 1, 0), 12.0);
    EXPECT_DOUBLE_EQ (decayAt (1000, 0.001, 1, 0), 0.05);
}
} // namespace
