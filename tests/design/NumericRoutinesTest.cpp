/*
 * Tests smaller numeric helpers: smoothing windows, band window lengths and groups, diffuse-field
 * coherence of capsule sets, cubic Lagrange weights, and the PlanSignal routines (Bessel I0, the
 * 192 kHz decimator, the allpass cascade and range reductions).
 */
#include "design/NumericRoutines.h"
#include "design/PlanSignal.h"
#include "rt/Lagrange3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
using namespace qv::rvb::room::design;
using namespace qv::rvb::room::design::cp;

TEST (NumericRoutines, SmoothingWindows)
{
    // Lengths 0 to 1999 are valid: 0 gives an empty window, 1 the unit window, and longer ones are
    // symmetric and sum to one.
    EXPECT_TRUE (smoothingWindow (0).empty());
    EXPECT_EQ (smoothingWindow (1), std::vector<double> { 1.0 });
    ASSERT_EQ (smoothingWindow (2).size(), 2u);
    EXPECT_DOUBLE_EQ (smoothingWindow (2)[0], 0.5);
    for (int n : { 3, 49, 396, 1999 })
    {
        SCOPED_TRACE (n);
        const auto& w = smoothingWindow (n);
        double sum = 0.0;
        for (double v : w)
            sum += v;
        EXPECT_NEAR (sum, 1.0, 1e-12);
        for (std::size_t k = 0; k < w.size(); ++k)
            EXPECT_NEAR (w[k], w[w.size() - 1 - k], 1e-15);
    }
    EXPECT_THROW (smoothingWindow (2000), std::out_of_range);
    EXPECT_THROW (smoothingWindow (-1), std::out_of_range);
}

TEST (NumericRoutines, BandWindowLengthsAndGroups)
{
    // Bands 0 to 6 halve each time from 396 (rounded), band 7 drops to 19 and band 8 keeps it.
    const int expected[] { 396, 198, 99, 49, 25, 12, 6, 19 };
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (bandWindowLength (b), expected[b]) << "band " << b;
    EXPECT_EQ (bandWindowLength (8), 19);

    // Bands 0, 1 and 7 always fall in group 0; band 8 takes the last group.
    const int three[] { 0, 0, 1, 1, 1, 2, 2, 0, 2 };
    const int five[] { 0, 0, 1, 1, 1, 2, 3, 0, 4 };
    for (int b = 0; b < 9; ++b)
    {
        EXPECT_EQ (bandGroup (b, 3), three[b]) << "band " << b;
        EXPECT_EQ (bandGroup (b, 5), five[b]) << "band " << b;
    }
}

TEST (NumericRoutines, DiffuseCoherence)
{
    sb::Capsule omni;
    omni.omni = 1.0;
    omni.dipole = 0.0;
    omni.axis = { 0, -1, 0 };
    // One capsule, or two coincident omni capsules, are fully coherent.
    EXPECT_DOUBLE_EQ (diffuseCoherence ({ omni }, 500.0), 1.0);
    EXPECT_NEAR (diffuseCoherence ({ omni, omni }, 3000.0), 1.0, 1e-12);

    auto far = omni;
    far.position.x = 0.17;
    for (double f : { 100.0, 500.0, 1000.0, 2000.0 })
    {
        SCOPED_TRACE (f);
        // Two omni capsules 0.17 m apart follow sin (kd) / kd with c = 343 m/s; at 1 kHz kd is
        // about 3.11, close to the first zero.
        const double kd = 2.0 * std::numbers::pi * f / 343.0 * 0.17;
        EXPECT_NEAR (diffuseCoherence ({ omni, far }, f), std::sin (kd) / kd, 2e-3);
    }
}

TEST (NumericRoutines, Lagrange3)
{
    const auto at0 = qv::rt::lagrange3Weights (0.0);
    const auto at1 = qv::rt::lagrange3Weights (1.0);
    // The four taps sit at -1, 0, 1 and 2, so positions 0 and 1 pick a single tap exactly.
    EXPECT_EQ (at0, (std::array<double, 4> { 0.0, 1.0, 0.0, 0.0 }));
    EXPECT_EQ (at1, (std::array<double, 4> { 0.0, 0.0, 1.0, 0.0 }));
    for (double x : { 0.1, 0.5, 0.77 })
    {
        const auto c = qv::rt::lagrange3Weights (x);
        EXPECT_NEAR (c[0] + c[1] + c[2] + c[3], 1.0, 1e-15);
        // Exact on a cubic.
        auto p = [] (double t) { return 2.0 * t * t * t - t + 3.0; };
        // Cubic Lagrange weights reproduce any cubic exactly, here within rounding.
        EXPECT_NEAR (c[0] * p (-1) + c[1] * p (0) + c[2] * p (1) + c[3] * p (2), p (x), 1e-12);
    }
}

TEST (PlanSignal, BesselAndDecimator)
{
    EXPECT_DOUBLE_EQ (besselI0 (0.0), 1.0);
    EXPECT_NEAR (besselI0 (10.0), 2815.7166, 5e-5);

    const auto& h = decimator192k();
    // 511 symmetric taps give linear phase, and the sum of one gives unity gain at DC.
    ASSERT_EQ (h.size(), 511u);
    double sum = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i)
    {
        sum += h[i];
        EXPECT_DOUBLE_EQ (h[i], h[h.size() - 1 - i]);
    }
    EXPECT_NEAR (sum, 1.0, 1e-14);

    const auto y = decimateBy4 (std::vector<double> (4096, 0.7), 0);
    ASSERT_EQ (y.size(), 1024u);
    // A constant input must come out unchanged; 100 outputs at each end are skipped, where the
    // input stops.
    for (std::size_t n = 100; n < 924; ++n)
        ASSERT_NEAR (y[n], 0.7, 1e-9) << n;
}

TEST (PlanSignal, AllpassCascadeKeepsEnergy)
{
    const auto impulse = allpassCascadeResponse ({}, 0.6, 8);
    // No stages leaves a unit impulse.
    EXPECT_EQ (impulse, (std::vector<double> { 1, 0, 0, 0, 0, 0, 0, 0 }));

    const auto r = allpassCascadeResponse ({ 7, 13, 29 }, 0.6, 20000);
    double energy = 0.0;
    for (double v : r)
        energy += v * v;
    EXPECT_NEAR (energy, 1.0, 1e-9);
    // Each allpass stage passes -g at zero delay, so three stages start at (-0.6)^3; a zero delay
    // throws.
    EXPECT_DOUBLE_EQ (r[0], -0.6 * -0.6 * -0.6);
    EXPECT_THROW (allpassCascadeResponse ({ 0 }, 0.6, 10), std::runtime_error);
}

TEST (PlanSignal, Reductions)
{
    const std::vector<double> v { 1, 2, 3, 4 };
    // rangeSum covers the half-open range [1, 3), 2 + 3; an empty or reversed range gives 0.
    EXPECT_DOUBLE_EQ (rangeSum (v, 1, 3), 5.0);
    EXPECT_DOUBLE_EQ (rangeSum (v, 3, 3), 0.0);
    EXPECT_DOUBLE_EQ (rangeSum (v, 3, 1), 0.0);
    // Pairs { 1, -1 } with v[2] and v[3]: 3 - 4 = -1.
    EXPECT_DOUBLE_EQ (dotAt ({ 1, -1 }, 2, v, 2), -1.0);
}
} // namespace
