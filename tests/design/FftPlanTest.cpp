#include "design/FftPlan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

namespace
{
using namespace qv::rvb::room::design::cp;

// Plans share their stage tables whatever order they are made in: a stage taken from a longer
// one must hold exactly the values computed for its own length, or transforms of one size would
// change with the sizes made before them.
TEST (FftPlan, SharedStagesHoldTheirOwnLengthsTwiddlesBitForBit)
{
    const auto small = makeFftPlan (64);
    const auto large = makeFftPlan (1u << 14); // shares small's stages, makes the longer ones
    const auto middle = makeFftPlan (256);     // all of its stages from large
    for (const FftPlan* plan : { &small, &large, &middle })
    {
        SCOPED_TRACE (plan->n);
        ASSERT_EQ (plan->stages.size(), static_cast<std::size_t> (std::countr_zero (plan->n)));
        for (std::size_t s = 0; s < plan->stages.size(); ++s)
        {
            const std::size_t len = std::size_t { 2 } << s;
            const auto& stage = *plan->stages[s];
            ASSERT_EQ (stage.size(), len / 2);
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const double a = -2.0 * std::numbers::pi * static_cast<double> (k) / static_cast<double> (len);
                ASSERT_EQ (stage[k], std::complex<double> (std::cos (a), std::sin (a))) << "stage " << len << " entry " << k;
            }
            EXPECT_EQ (plan->stages[s], large.stages[s]) << "stage " << len << " not shared";
        }
    }
}
} // namespace
