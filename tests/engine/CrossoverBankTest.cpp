/*
 * Checks that the SIMD crossover bank's stereo path and its denormal flush behave exactly like
 * simpler references, comparing float bit patterns. The first test runs one stereo bank and two
 * mono banks side by side over the same signal. It uses an irregular chunk schedule, with a
 * redesign at chunk 25, a reset at chunk 60 and a flush after every third chunk. Each stereo
 * channel must equal its mono twin bit for bit, in both plain and AVX forms. The second test
 * compares a flushed bank with an unflushed twin after tiny and after loud input.
 */
#include "engine/CrossoverBank.h"

#include "LateTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace
{
using namespace qv::room;

// The stereo split runs four or eight recursions per register (plain and AVX forms); each channel
// must come out bit for bit as the mono split of that channel, through odd chunk sizes, redesigns,
// resets and denormal flushes.
TEST (CrossoverBank, StereoSplitMatchesTheMonoSplitOfEachChannel)
{
    // The redesign at chunk 25 switches to edgesB and drops one edge, so the stereo and mono banks
    // must track a change of both edge count and frequencies.
    const double edgesA[6] { 90.0, 260.0, 750.0, 2100.0, 5200.0, 12500.0 };
    const double edgesB[6] { 130.0, 410.0, 1150.0, 3100.0, 7300.0, 15500.0 };
    // The schedule repeats every 12 chunks and 483 samples, so 6000 samples take 149 chunks. The
    // redesign at chunk 25 (sample 1094) and the reset at chunk 60 (sample 2415) both fall inside
    // the run. The largest entry, 128, sets the size of the band buffers below.
    const int chunks[] { 128, 1, 7, 4, 64, 33, 2, 127, 5, 100, 3, 9 };
    constexpr int kLength = 6000;
    auto left = test::noise (kLength, 11), right = test::noise (kLength, 12);
    // Only the right channel is made tiny here, so the two lanes of the stereo bank hold states of
    // very different size at the same time. The stretch begins just after the reset at sample
    // 2415.
    for (int i = 2500; i < 3500; ++i)
        right[static_cast<std::size_t> (i)] *= 1e-37f; // tiny states for the flushes
    for (const bool plain : { true, false })
        for (const int order : { 4, 8 })
            for (int edgeCount = 0; edgeCount <= CrossoverBank::kMaxEdges; ++edgeCount)
            {
                SCOPED_TRACE (::testing::Message() << "order " << order << ", " << edgeCount << " edges, "
                                                   << (plain ? "plain" : "AVX"));
                // GTEST_SKIP leaves the whole test body, which also drops the remaining AVX cases.
                // The plain cases come first in the loop, so they have already been checked by
                // then.
                if (! plain && ! avxAllowed())
                    GTEST_SKIP() << "no AVX on this machine";
                // Only the construction line runs with the forced mode. The next line turns it off
                // again, so later cases and tests start from the default.
                forcePlainSimd (plain);
                CrossoverBank stereo, monoL, monoR;
                forcePlainSimd (false);
                // A count of zero edges must still design successfully. Only the stereo bank's
                // result is asserted; the mono banks use the same arguments.
                ASSERT_TRUE (stereo.design (edgesA, edgeCount, order, 48000.0));
                monoL.design (edgesA, edgeCount, order, 48000.0);
                monoR.design (edgesA, edgeCount, order, 48000.0);
                int mismatches = 0;
                for (int start = 0, k = 0; start < kLength; ++k)
                {
                    const int n = std::min (chunks[k % 12], kLength - start);
                    if (k == 25)
                    {
                        const int redesigned = std::max (0, edgeCount - 1);
                        // The rate changes along with the edges, so the redesign does not just
                        // rescale the existing coefficients.
                        const double rate = order == 4 ? 44100.0 : 96000.0;
                        for (auto* bank : { &stereo, &monoL, &monoR })
                            bank->design (edgesB, redesigned, order, rate);
                    }
                    if (k == 60)
                        for (auto* bank : { &stereo, &monoL, &monoR })
                            bank->reset();
                    // Rows 0 and 1 take the stereo bank's left and right bands, rows 2 and 3 the
                    // two mono banks.
                    float data[4][CrossoverBank::kMaxBands][128];
                    float* bands[4][CrossoverBank::kMaxBands];
                    for (int c = 0; c < 4; ++c)
                        for (int b = 0; b < CrossoverBank::kMaxBands; ++b)
                            bands[c][b] = data[c][b];
                    const auto at = static_cast<std::size_t> (start);
                    stereo.process (left.data() + at, right.data() + at, bands[0], bands[1], n);
                    monoL.process (left.data() + at, bands[2], n);
                    monoR.process (right.data() + at, bands[3], n);
                    for (int b = 0; b < stereo.bandCount(); ++b)
                        for (int i = 0; i < n; ++i)
                        {
                            // Comparing bit patterns instead of values also catches a sign flip on
                            // zero, such as -0 against +0.
                            mismatches += std::bit_cast<std::uint32_t> (data[0][b][i]) != std::bit_cast<std::uint32_t> (data[2][b][i]);
                            mismatches += std::bit_cast<std::uint32_t> (data[1][b][i]) != std::bit_cast<std::uint32_t> (data[3][b][i]);
                        }
                    // All three banks flush at the same points, so a flush that treated stereo
                    // lanes differently from the mono states would show up as a mismatch.
                    if (k % 3 == 0)
                        for (auto* bank : { &stereo, &monoL, &monoR })
                            bank->flushDenormals();
                    start += n;
                }
                EXPECT_EQ (mismatches, 0);
            }
}

// A flush clears states below 1e-30 in magnitude and leaves every other state alone: after tiny
// input, silence comes out as exact zeros; after loud input, the flushed bank rings on exactly as
// an unflushed one.
TEST (CrossoverBank, FlushClearsOnlyTinyStates)
{
    const double edges[6] { 90.0, 260.0, 750.0, 2100.0, 5200.0, 12500.0 };
    // The tiny scale lies below the 1e-30 flush threshold and the loud one well above it, so the
    // two passes take the two branches checked at the end.
    for (const float scale : { 1e-36f, 0.5f })
    {
        SCOPED_TRACE (scale);
        CrossoverBank flushed, kept;
        ASSERT_TRUE (flushed.design (edges, 6, 8, 48000.0));
        kept.design (edges, 6, 8, 48000.0);
        // The same signal feeds both channels, and only `flushed` is flushed between the noise
        // block and the silence block.
        auto in = test::noise (64, 3);
        for (auto& x : in)
            x *= scale;
        float data[2][2][CrossoverBank::kMaxBands][64];
        float* bands[2][2][CrossoverBank::kMaxBands];
        for (int b = 0; b < CrossoverBank::kMaxBands; ++b)
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 2; ++s)
                    bands[c][s][b] = data[c][s][b];
        flushed.process (in.data(), in.data(), bands[0][0], bands[0][1], 64);
        kept.process (in.data(), in.data(), bands[1][0], bands[1][1], 64);
        flushed.flushDenormals();
        const std::vector<float> silence (64, 0.0f);
        flushed.process (silence.data(), silence.data(), bands[0][0], bands[0][1], 64);
        kept.process (silence.data(), silence.data(), bands[1][0], bands[1][1], 64);
        int zeros = 0, same = 0, keptZeros = 0;
        for (int s = 0; s < 2; ++s)
            for (int b = 0; b < flushed.bandCount(); ++b)
                for (int i = 0; i < 64; ++i)
                {
                    zeros += data[0][s][b][i] == 0.0f;
                    keptZeros += data[1][s][b][i] == 0.0f;
                    same += std::bit_cast<std::uint32_t> (data[0][s][b][i]) == std::bit_cast<std::uint32_t> (data[1][s][b][i]);
                }
        // Counts every sample of both sides over all bands, matching the three nested loops above.
        const int all = 2 * flushed.bandCount() * 64;
        if (scale < 1e-30f)
        {
            EXPECT_EQ (zeros, all);
            // This check shows that the exact zeros in the flushed bank come from the flush and
            // not from silence alone.
            EXPECT_LT (keptZeros, all / 2); // unflushed, the tiny states ring on
        }
        else
            EXPECT_EQ (same, all);
    }
}
} // namespace
