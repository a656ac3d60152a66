#include "design/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#pragma GCC diagnostic ignored "-Wpsabi"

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
    std::mt19937_64 rng (27);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    for (int i = 0; i < count; ++i)
    {
        const double t = u (rng);
        each (range.logSpaced ? range.lo * std::pow (range.hi / range.lo, t) : range.lo + (range.hi - range.lo) * t);
    }
}

// Distance in representable doubles of two values of one sign.
long long ulpsApart (double a, double b)
{
    std::int64_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    if ((x < 0) != (y < 0))
        return a == b ? 0 : std::numeric_limits<long long>::max();
    return std::llabs (x - y);
}

bool sameBits (double a, double b)
{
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
    for (double x : { 1.0, 10.0, 1e-300, 0.0, -0.0, -1.0, 1e-310, 5e-324, inf, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_TRUE (sameBits (log10AsLibrary (x), std::log10 (x))) << x;
}

TEST (VectorMath, VectorDecimalLogarithmWithinTwoUlps)
{
    for (const auto& range : kRanges)
    {
        SCOPED_TRACE (range.name);
        long long worst = 0;
        Lanes4 x {};
        int lane = 0;
        forSamples (range, 200000,
                    [&] (double v)
                    {
                        x[lane++] = v;
                        if (lane < 4)
                            return;
                        lane = 0;
                        const Lanes4 y = log10x4 (x);
                        for (int j = 0; j < 4; ++j)
                            worst = std::max (worst, ulpsApart (y[j], std::log10 (x[j])));
                    });
        EXPECT_LE (worst, 2);
    }
    const Lanes4 tens = log10x4 (Lanes4 { 1.0, 10.0, 1e-300, 1e22 });
    EXPECT_EQ (tens[0], 0.0);
    EXPECT_EQ (tens[1], 1.0);
    EXPECT_EQ (tens[2], -300.0);
    EXPECT_EQ (tens[3], 22.0);
}

// A lane outside the positive normal numbers takes the library's answer; the others keep theirs.
TEST (VectorMath, VectorLogarithmOfUnusualLanes)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double rows[][4] { { 0.0, 2.0, 3.0, 4.0 }, { -0.0, -1.0, 100.0, 1e-310 }, { inf, nan, 5e-324, 0.25 } };
    for (const auto& row : rows)
    {
        const Lanes4 y = log10x4 (Lanes4 { row[0], row[1], row[2], row[3] });
        for (int j = 0; j < 4; ++j)
        {
            const double want = std::log10 (row[j]);
            if (std::isfinite (want))
                EXPECT_LE (ulpsApart (y[j], want), 2) << row[j];
            else
                EXPECT_TRUE (sameBits (y[j], want)) << row[j];
        }
    }
}
} // namespace
