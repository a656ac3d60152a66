// The renderers' AVX forms against their plain (SSE2) forms on real designs: a whole engine
// render, with glides, cross-fades, a new late slot and the direct sound switched on, must come
// out the same bit for bit whichever forms run (without fused multiply-adds), and within float
// rounding with them.
#include "engine/CpuFeatures.h"
#include "engine/RoomEngineHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace qv::room;

std::vector<float> renderRoom (double rate, int block, bool plain, bool fused = false)
{
    forcePlainSimd (plain);
    forceUnfusedSimd (! fused);
    RoomEngineHost host;
    EngineParams params;
    params.mixPct = 100.0;
    const PostEqParams eq;
    EXPECT_TRUE (host.prepare (rate, params, eq, true));
    forcePlainSimd (false);
    forceUnfusedSimd (false);

    const int total = static_cast<int> (rate * 0.8);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    std::vector<float> out (2 * static_cast<std::size_t> (total));
    std::vector<float> left (static_cast<std::size_t> (block)), right (left);
    for (int start = 0; start < total; start += block)
    {
        const double t = start / rate;
        params.widthM = t < 0.2 ? 6.0 : (t < 0.45 ? 6.05 : 9.0); // a glide, then a new slot and a fade
        params.directOff = t < 0.6;
        params.directDb = -3.0;
        const int n = std::min (block, total - start);
        for (int i = 0; i < n; ++i)
        {
            left[static_cast<std::size_t> (i)] = noise (rng);
            right[static_cast<std::size_t> (i)] = (start + i) % 9000 < 3000 ? noise (rng) : 0.0f;
        }
        host.process (left.data(), right.data(), left.data(), right.data(), n, params, eq);
        for (int i = 0; i < n; ++i)
        {
            out[2 * static_cast<std::size_t> (start + i)] = left[static_cast<std::size_t> (i)];
            out[2 * static_cast<std::size_t> (start + i) + 1] = right[static_cast<std::size_t> (i)];
        }
    }
    return out;
}

TEST (PlainSimd, EveryRendererGivesTheSameBitsInEitherForm)
{
    if (! avxAllowed())
        GTEST_SKIP() << "no AVX on this machine: only the plain forms run";
    // Blocks of 37 samples: chunks of every length, not only whole groups of eight.
    const auto plain = renderRoom (48000.0, 37, true);
    const auto fast = renderRoom (48000.0, 37, false);
    ASSERT_EQ (plain.size(), fast.size());
    EXPECT_EQ (std::memcmp (plain.data(), fast.data(), plain.size() * sizeof (float)), 0);
    float peak = 0.0f;
    for (const float v : fast)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.01f); // the room sounded
}
// Renderers that fuse multiplies and adds round differently, never by more than float rounding:
// the fused render stays within -120 dB of the plain one, in its peak and its RMS.
TEST (PlainSimd, FusedFormsStayWithinRoundingOfThePlainForms)
{
    if (! fmaAllowed())
        GTEST_SKIP() << "no FMA on this machine: no fused forms run";
    const auto plain = renderRoom (48000.0, 37, true);
    const auto fused = renderRoom (48000.0, 37, false, true);
    ASSERT_EQ (plain.size(), fused.size());
    double err = 0.0, ref = 0.0, peakErr = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < plain.size(); ++i)
    {
        const double e = static_cast<double> (fused[i]) - plain[i];
        err += e * e;
        ref += static_cast<double> (plain[i]) * plain[i];
        peakErr = std::max (peakErr, std::abs (e));
        peak = std::max (peak, static_cast<double> (std::abs (plain[i])));
    }
    ASSERT_GT (peak, 0.01); // the room sounded
    EXPECT_LT (10.0 * std::log10 (err / ref + 1e-300), -120.0);
    EXPECT_LT (20.0 * std::log10 (peakErr / peak + 1e-300), -120.0);
}
} // namespace
