#include "design/MaximinWeights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace qv::rvb::room::design::cp;

namespace
{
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
    EXPECT_EQ (maximinWeights ({}, 3, w, passes), std::numeric_limits<double>::infinity());
    EXPECT_EQ (w, (std::array<double, 4> { 0, 0, 1, 0 }));
}

TEST (MaximinWeights, OnePassWhenTheStartingRowsHoldTheOptimum)
{
    std::array<double, 4> w {};
    int passes = 0;
    maximinWeights ({ { 1, 0 }, { 0, 1 } }, 2, w, passes);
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
        EXPECT_GE (value, worst - 1e-12);
    }
    EXPECT_GT (passes, 1);
}

TEST (SimplexMax, FindsTheVertexOfASmallProgramme)
{
    // max 3x + 2y with x + y <= 4, x + 3y <= 6, x <= 3: optimum (3, 1), value 11.
    std::vector<double> x;
    const double value = simplexMax ({ { 1, 1 }, { 1, 3 }, { 1, 0 } }, { 4, 6, 3 }, { 3, 2 }, x);
    EXPECT_NEAR (value, 11.0, 1e-12);
    ASSERT_EQ (x.size(), 2u);
    EXPECT_NEAR (x[0], 3.0, 1e-12);
    EXPECT_NEAR (x[1], 1.0, 1e-12);
}

TEST (SimplexMax, AnUnboundedProgrammeEndsWithTheCurrentBasis)
{
    std::vector<double> x;
    const double value = simplexMax ({ { -1.0 } }, { 1.0 }, { 1.0 }, x);
    EXPECT_EQ (value, 0.0);
    EXPECT_EQ (x, std::vector<double> { 0.0 });
}
} // namespace
