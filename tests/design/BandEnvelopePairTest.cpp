#include "design/BandAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv::rvb::room::design::cp;

namespace
{
TEST (BandEnvelopePair, EqualsTheEnvelopesOfEachSignal)
{
    // Two decaying noises of one length: the paired transform gives each its own band envelopes.
    std::vector<double> left (20000), right (20000);
    unsigned state = 12345u;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 16777216.0 - 0.5;
    };
    for (std::size_t t = 0; t < left.size(); ++t)
    {
        left[t] = noise() * std::exp (-1e-4 * (double) t);
        right[t] = noise() * std::exp (-3e-4 * (double) t) + (t == 100 ? 1.0 : 0.0);
    }
    for (const int offset : { 0, 37 })
    {
        SCOPED_TRACE (offset);
        const auto both = bandEnergyEnvelopesOfPair (left, right, 0.001, offset, 300);
        const auto l = bandEnergyEnvelopes (left, 0.001, offset, 300);
        const auto r = bandEnergyEnvelopes (right, 0.001, offset, 300);
        for (std::size_t b = 0; b < (std::size_t) kAnalysisBands; ++b)
            for (std::size_t f = 0; f < 300; ++f)
            {
                EXPECT_NEAR (both[0][b][f], l[b][f], 1e-12 * (1.0 + l[b][f])) << b << " " << f;
                EXPECT_NEAR (both[1][b][f], r[b][f], 1e-12 * (1.0 + r[b][f])) << b << " " << f;
            }
    }
}

TEST (BandEnvelopePair, SignalsOfDifferentLengthsAreAnalysedApart)
{
    const std::vector<double> left (5000, 0.1), right (3000, 0.2);
    const auto both = bandEnergyEnvelopesOfPair (left, right, 0.001, 0, 120);
    EXPECT_EQ (both[0], bandEnergyEnvelopes (left, 0.001, 0, 120));
    EXPECT_EQ (both[1], bandEnergyEnvelopes (right, 0.001, 0, 120));
}
} // namespace
