/*
 * Checks that paired and batched band-envelope analysis gives what bandEnergyEnvelopes gives for
 * each signal alone. bandEnergyEnvelopesOfPair is compared with two single analyses, also at a
 * nonzero frame offset and with inputs of unequal length. bandEnergyEnvelopesOfEach is run under
 * ScopedDesignThreads with one, two and eight threads and compared bit for bit. All calls use 1 ms
 * frames.
 */
#include "design/BandAnalysis.h"
#include "design/DesignThreadPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qv::rvb::room::design::cp;
using qv::rvb::room::design::ScopedDesignThreads;

namespace
{
TEST (BandEnvelopePair, EqualsTheEnvelopesOfEachSignal)
{
    // Two decaying noises of one length: the paired transform gives each its own band envelopes.
    std::vector<double> left (20000), right (20000);
    // This is a linear congruential generator. state >> 8 keeps 24 bits, and dividing by 2^24 maps
    // them to [0, 1), so each draw lies in [-0.5, 0.5). Fixed seeds make every run identical.
    unsigned state = 12345u;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 16777216.0 - 0.5;
    };
    for (std::size_t t = 0; t < left.size(); ++t)
    {
        left[t] = noise() * std::exp (-1e-4 * (double) t);
        // The right channel decays three times faster and carries a unit impulse at sample 100, so
        // the two envelopes of a pair differ.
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
                // The tolerance is relative, but the added 1 keeps it absolute for frames near
                // zero.
                EXPECT_NEAR (both[0][b][f], l[b][f], 1e-12 * (1.0 + l[b][f])) << b << " " << f;
                EXPECT_NEAR (both[1][b][f], r[b][f], 1e-12 * (1.0 + r[b][f])) << b << " " << f;
            }
    }
}

TEST (BandEnvelopePair, SignalsOfDifferentLengthsAreAnalysedApart)
{
    // With unequal lengths the pair must match each single analysis exactly, not just to rounding.
    const std::vector<double> left (5000, 0.1), right (3000, 0.2);
    const auto both = bandEnergyEnvelopesOfPair (left, right, 0.001, 0, 120);
    EXPECT_EQ (both[0], bandEnergyEnvelopes (left, 0.001, 0, 120));
    EXPECT_EQ (both[1], bandEnergyEnvelopes (right, 0.001, 0, 120));
}

// Compares the bytes band by band, so values that compare equal with different bits, such as -0
// and +0, count as different. memcmp is skipped on empty bands, whose data pointer may be null.
bool sameBits (const BandEnvelopes& a, const BandEnvelopes& b)
{
    for (std::size_t band = 0; band < a.size(); ++band)
        if (a[band].size() != b[band].size()
            || (! a[band].empty() && std::memcmp (a[band].data(), b[band].data(), a[band].size() * sizeof (double)) != 0))
            return false;
    return true;
}

// Several signals analysed at once, their band pairs spread over threads: each must get exactly
// the envelopes of its own analysis, including signals that yield nothing, a length that crosses
// a transform size and one past the scratch kept per thread.
TEST (BandEnvelopePair, SignalsAnalysedSideBySideMatchEachAloneBitForBit)
{
    struct Signal
    {
        std::size_t length;
        int frames;
        double decay;
    };
    // Length 0 and a frame count of 0 give signals that yield nothing. The other lengths differ
    // widely, following the comment above.
    const Signal table[] { { 20000, 300, 1e-4 }, { 61441, 900, 3e-5 }, { 0, 50, 0.0 }, { 3000, 0, 1e-3 },
                           { 140000, 2000, 1e-5 }, { 700, 40, 5e-3 } };
    std::vector<std::vector<double>> signals;
    unsigned state = 777u;
    for (const auto& s : table)
    {
        auto& x = signals.emplace_back (s.length);
        for (std::size_t t = 0; t < x.size(); ++t)
        {
            state = state * 1664525u + 1013904223u;
            x[t] = ((double) (state >> 8) / 16777216.0 - 0.5) * std::exp (-s.decay * (double) t);
        }
    }
    std::vector<const std::vector<double>*> inputs;
    std::vector<int> frames;
    for (std::size_t i = 0; i < signals.size(); ++i)
    {
        inputs.push_back (&signals[i]);
        frames.push_back (table[i].frames);
    }
    for (const int offset : { 0, 481 })
        for (const int threads : { 1, 2, 8 })
        {
            SCOPED_TRACE (std::to_string (offset) + " offset, " + std::to_string (threads) + " threads");
            // A new ScopedDesignThreads with the thread count under test is built on each pass.
            const ScopedDesignThreads spread (threads);
            std::vector<BandEnvelopes> out (signals.size());
            // out holds one BandEnvelopes per input, in input order, and each entry is checked
            // against that signal analysed alone.
            bandEnergyEnvelopesOfEach (inputs, 0.001, offset, frames, out);
            for (std::size_t i = 0; i < signals.size(); ++i)
                EXPECT_TRUE (sameBits (out[i], bandEnergyEnvelopes (signals[i], 0.001, offset, frames[i]))) << "signal " << i;
        }
}
} // namespace
