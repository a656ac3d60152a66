/*
 * Checks that log10AsLibrary returns the same bits as std::log10, first on 200000 pseudo-random
 * samples from each range below and then on hand-picked edge inputs.
 */
#include "design/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace
{
using namespace qv::rvb::room::design::vm;

// Each range stresses another part: whole binades either side of 1 (the exponent split), values
// next to 1, the power gains the solver feeds it, and the whole normal range.
struct Range
{
    const char* name;
    double lo, hi;
    bool logSpaced;
};
constexpr Range kRanges[] { { "binade above 1", 1.0, 2.0, false },  { "binade below 1", 0.5, 1.0, false },
                            { "near one", 1.0 - 1e-3, 1.0 + 1e-3, false }, { "gains", 1e-12, 1.0, true },
                            { "full range", 2.3e-308, 1e308, true } };

template <typename Each>
void forSamples (const Range& range, int count, Each each)
{
    // The fixed seed gives every range and every run the same sample sequence, so a mismatch
    // reproduces.
    std::mt19937_64 rng (27);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    for (int i = 0; i < count; ++i)
    {
        const double t = u (rng);
        // Log-spaced ranges map t through lo * (hi / lo)^t; for the gains range t = 0.5 gives
        // 1e-12 * 1e6 = 1e-6.
        each (range.logSpaced ? range.lo * std::pow (range.hi / range.lo, t) : range.lo + (range.hi - range.lo) * t);
    }
}

bool sameBits (double a, double b)
{
    // The bitwise comparison tells -0.0 from 0.0, while any two NaNs count as equal whatever their
    // payload.
    return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
}

TEST (VectorMath, LibraryDecimalLogarithmToTheBit)
{
    for (const auto& range : kRanges)
    {
        SCOPED_TRACE (range.name);
        int mismatches = 0;
        forSamples (range, 200000, [&] (double x) { mismatches += sameBits (log10AsLibrary (x), std::log10 (x)) ? 0 : 1; });
        EXPECT_EQ (mismatches, 0);
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Zero of both signs, a negative, subnormals, infinity and NaN cover inputs outside the
    // sampled ranges.
    for (double x : { 1.0, 10.0, 1e-300, 0.0, -0.0, -1.0, 1e-310, 5e-324, inf, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_TRUE (sameBits (log10AsLibrary (x), std::log10 (x))) << x;
}
} // namespace
