#include "engine/CrossoverBank.h"

#include "LateTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace
{
using namespace qv::room;

// The stereo split runs four or eight recursions per register (plain and AVX forms); each channel
// must come out bit for bit as the mono split of that channel, through odd chunk sizes, redesigns,
// resets and denormal flushes.
TEST (CrossoverBank, StereoSplitMatchesTheMonoSplitOfEachChannel)
{
    const double edgesA[6] { 90.0, 260.0, 750.0, 2100.0, 5200.0, 12500.0 };
    const double edgesB[6] { 130.0, 410.0, 1150.0, 3100.0, 7300.0, 15500.0 };
    const int chunks[] { 128, 1, 7, 4, 64, 33, 2, 127, 5, 100, 3, 9 };
    constexpr int kLength = 6000;
    auto left = test::noise (kLength, 11), right = test::noise (kLength, 12);
    for (int i = 2500; i < 3500; ++i)
        right[static_cast<std::size_t> (i)] *= 1e-37f; // tiny states for the flushes
    for (const bool plain : { true, false })
        for (const int order : { 4, 8 })
            for (int edgeCount = 0; edgeCount <= CrossoverBank::kMaxEdges; ++edgeCount)
            {
                SCOPED_TRACE (::testing::Message() << "order " << order << ", " << edgeCount << " edges, "
                                                   << (plain ? "plain" : "AVX"));
                if (! plain && ! avxAllowed())
                    GTEST_SKIP() << "no AVX on this machine";
                forcePlainSimd (plain);
                CrossoverBank stereo, monoL, monoR;
                forcePlainSimd (false);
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
                        const double rate = order == 4 ? 44100.0 : 96000.0;
                        for (auto* bank : { &stereo, &monoL, &monoR })
                            bank->design (edgesB, redesigned, order, rate);
                    }
                    if (k == 60)
                        for (auto* bank : { &stereo, &monoL, &monoR })
                            bank->reset();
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
                            mismatches += std::bit_cast<std::uint32_t> (data[0][b][i]) != std::bit_cast<std::uint32_t> (data[2][b][i]);
                            mismatches += std::bit_cast<std::uint32_t> (data[1][b][i]) != std::bit_cast<std::uint32_t> (data[3][b][i]);
                        }
                    if (k % 3 == 0)
                        for (auto* bank : { &stereo, &monoL, &monoR })
                            bank->flushDenormals();
                    start += n;
                }
                EXPECT_EQ (mismatches, 0);
            }
}
} // namespace
