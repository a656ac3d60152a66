/*
 * Tests maximinWeights, which picks weights for up to four taps on the simplex, nonnegative and
 * summing to one, so as to maximise the smallest weighted row, and simplexMax, the
 * linear-programme solver. Small cases pin exact weights and values; larger sets check feasibility
 * and that the result beats every corner. The fifth argument selects between a scan of four rows
 * at a time and a row-by-row scan, and both must give identical bits, including the pass count.
 */
#include "design/MaximinWeights.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <limits>
#include <string>

using namespace qv::rvb::room::design::cp;

namespace
{
// Weights always holds four entries; those at index n and above are expected to stay zero.
struct MaximinCase
{
    std::string name;
    std::vector<MaximinRow> rows;
    int n;
    std::array<double, 4> weights;
    double value;
};

TEST (MaximinWeights, SolvesTheSmallProgrammes)
{
    const double third = 1.0 / 3.0;
    // Value is the smallest row dot weights: cyclic rows each sum to 6, so equal thirds give 2.
    // With the dominated row any first weight from 0.5 up reaches 1, so the case also pins which
    // optimum is returned.
    const MaximinCase cases[] {
        { "two unit rows", { { 1, 0 }, { 0, 1 } }, 2, { 0.5, 0.5, 0, 0 }, 0.5 },
        { "one dominated row", { { 2, 0 }, { 1, 1 } }, 2, { 0.5, 0.5, 0, 0 }, 1.0 },
        { "cyclic rows", { { 1, 2, 3 }, { 3, 1, 2 }, { 2, 3, 1 } }, 3, { third, third, third, 0 }, 2.0 },
        { "a single row", { { 3, 5 } }, 2, { 0, 1, 0, 0 }, 5.0 },
        { "one tap", { { 4 }, { -2 }, { 7 } }, 1, { 1, 0, 0, 0 }, -2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::array<double, 4> w {};
        int passes = 0;
        // For one tap the only weight is 1 and the value is the smallest entry, -2.
        const double value = maximinWeights (c.rows, c.n, w, passes);
        EXPECT_NEAR (value, c.value, 1e-12);
        for (std::size_t j = 0; j < 4; ++j)
            EXPECT_NEAR (w[j], c.weights[j], 1e-12);
    }
}

TEST (MaximinWeights, WithoutRowsTheLastWeightTakesAll)
{
    std::array<double, 4> w {};
    int passes = 0;
    // With no rows every weighting is unbounded, so the value is infinity and all weight goes to
    // the last of the n taps, index 2 here.
    EXPECT_EQ (maximinWeights ({}, 3, w, passes), std::numeric_limits<double>::infinity());
    EXPECT_EQ (w, (std::array<double, 4> { 0, 0, 1, 0 }));
}

TEST (MaximinWeights, OnePassWhenTheStartingRowsHoldTheOptimum)
{
    std::array<double, 4> w {};
    int passes = 0;
    maximinWeights ({ { 1, 0 }, { 0, 1 } }, 2, w, passes);
    // The unit rows are already optimal at equal weights, so a single pass must suffice.
    EXPECT_EQ (passes, 1);
}

TEST (MaximinWeights, ManyRowsGiveAFeasibleOptimumOnTheSimplex)
{
    // Rows of a four-tap fit: the result is a point of the simplex at least as good as every corner.
    std::vector<MaximinRow> rows;
    for (int k = 0; k < 300; ++k)
        rows.push_back ({ std::sin (0.1 * k), std::cos (0.07 * k), 0.3 - 0.002 * k, std::sin (0.05 * k + 1.0) });
    std::array<double, 4> w {};
    int passes = 0;
    const double value = maximinWeights (rows, 4, w, passes);
    double sum = 0.0;
    for (const double v : w)
    {
        EXPECT_GE (v, 0.0);
        sum += v;
    }
    EXPECT_NEAR (sum, 1.0, 1e-12);
    for (std::size_t corner = 0; corner < 4; ++corner)
    {
        double worst = std::numeric_limits<double>::infinity();
        for (const auto& r : rows)
            worst = std::min (worst, r[corner]);
        // Each corner is feasible, so the optimum must be at least the worst row value of each
        // corner.
        EXPECT_GE (value, worst - 1e-12);
    }
    // This set is chosen so that the starting rows do not hold the optimum and more passes are
    // needed.
    EXPECT_GT (passes, 1);
}

TEST (MaximinWeights, FourRowsAtATimeGiveTheRowByRowResults)
{
    // Row sets that reach every path of the wide scans: whole groups of four and a remainder,
    // rows tied at the smallest value (the earliest must win), signed zeros, and entries that are
    // not finite (the wide start search hands those to the row-by-row one).
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    auto randomRows = [&] (int count) {
        std::vector<MaximinRow> rows;
        for (int k = 0; k < count; ++k)
            rows.push_back ({ u (rng), u (rng), u (rng), 0.1 * u (rng) });
        return rows;
    };
    auto tiedRows = [&] (int count) {
        std::vector<MaximinRow> rows;
        for (int k = 0; k < count; ++k)
            rows.push_back ({ (double) (k % 3), (double) ((k + 1) % 3), -0.5 * (double) (k % 2), k % 5 == 0 ? -0.0 : 0.0 });
        return rows;
    };
    // Entries are integers from -4 to 4, so many rows tie at the smallest value.
    auto coarseRows = [&] (int count) { // few distinct values: many rows tie
        std::vector<MaximinRow> rows;
        for (int k = 0; k < count; ++k)
            rows.push_back ({ std::round (4.0 * u (rng)), std::round (4.0 * u (rng)), std::round (4.0 * u (rng)), std::round (4.0 * u (rng)) });
        return rows;
    };
    // Overwrites column 2 of one row, for the non-finite cases below.
    auto withEntry = [&] (std::vector<MaximinRow> rows, std::size_t at, double v) {
        rows[at][2] = v;
        return rows;
    };
    const std::vector<std::pair<std::string, std::vector<MaximinRow>>> cases {
        { "one row", randomRows (1) },
        { "three rows", randomRows (3) },
        { "four rows", randomRows (4) },
        { "seven rows", randomRows (7) },
        { "a block and one", randomRows (65) },
        { "many rows", randomRows (2001) },
        { "ties and signed zeros", tiedRows (203) },
        { "coarse rows", coarseRows (30) },
        { "more coarse rows", coarseRows (31) },
        { "many coarse rows", coarseRows (250) },
        { "equal rows", std::vector<MaximinRow> (40, MaximinRow { 0.25, -0.5, 0.125, 0.0 }) },
        { "zero rows over blocks", std::vector<MaximinRow> (131, MaximinRow { -0.0, 0.0, -0.0, -0.0 }) },
        { "positive and negative zero rows", [] {
             std::vector<MaximinRow> rows;
             for (int k = 0; k < 131; ++k) // values +0 and -0 in turn
                 rows.push_back (k % 2 == 0 ? MaximinRow { 0.0, 0.0, 0.0, 0.0 } : MaximinRow { -0.0, -0.0, -0.0, -0.0 });
             return rows;
         }() },
        { "an infinity in a group", withEntry (randomRows (40), 17, -HUGE_VAL) },
        { "an infinity in the remainder", withEntry (randomRows (42), 41, HUGE_VAL) },
        { "a NaN", withEntry (randomRows (40), 5, std::nan ("")) },
    };
    // Bit patterns, not ==, so that -0 differs from +0 and a NaN can equal a NaN.
    const auto bits = [] (double v) { return std::bit_cast<std::uint64_t> (v); };
    for (const auto& [name, rows] : cases)
    {
        SCOPED_TRACE (name);
        std::array<double, 4> wide {}, narrow {};
        int widePasses = 0, narrowPasses = 0;
        const double a = maximinWeights (rows, 4, wide, widePasses, true);
        const double b = maximinWeights (rows, 4, narrow, narrowPasses, false);
        EXPECT_EQ (bits (a), bits (b));
        for (std::size_t j = 0; j < 4; ++j)
            EXPECT_EQ (bits (wide[j]), bits (narrow[j])) << j;
        EXPECT_EQ (widePasses, narrowPasses);
    }
}

TEST (SimplexMax, FindsTheVertexOfASmallProgramme)
{
    // max 3x + 2y with x + y <= 4, x + 3y <= 6, x <= 3: optimum (3, 1), value 11.
    std::vector<double> x;
    // Constraints are rows of A x <= b and the last argument is the objective: (3, 1) meets the
    // first two constraints with equality and x <= 3, value 9 + 2 = 11.
    const double value = simplexMax ({ { 1, 1 }, { 1, 3 }, { 1, 0 } }, { 4, 6, 3 }, { 3, 2 }, x);
    EXPECT_NEAR (value, 11.0, 1e-12);
    ASSERT_EQ (x.size(), 2u);
    EXPECT_NEAR (x[0], 3.0, 1e-12);
    EXPECT_NEAR (x[1], 1.0, 1e-12);
}

TEST (SimplexMax, AnUnboundedProgrammeEndsWithTheCurrentBasis)
{
    std::vector<double> x;
    // -x <= 1 never bounds x from above, so the solver stops at its starting basis, x = 0 with
    // value 0.
    const double value = simplexMax ({ { -1.0 } }, { 1.0 }, { 1.0 }, x);
    EXPECT_EQ (value, 0.0);
    EXPECT_EQ (x, std::vector<double> { 0.0 });
}
} // namespace
