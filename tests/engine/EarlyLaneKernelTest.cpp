#include "engine/EarlyLaneKernel.h"

#include "engine/CpuFeatures.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace qv::room;

// Up to kQuads quads over shared random history; with `oneCapsule` every quad adds into capsule
// 0's sums, else the capsules alternate in runs of `run` quads (so rows split between capsules).
constexpr int kQuads = 11;
constexpr int kWritePos = 300; // where the chunk starts: below some lanes' lags

struct Fixture
{
    Fixture (const Fixture&) = delete; // the quads point into the fixture itself

    // A lane reads up to 136 samples from its source (the kernel reads at most n + 6), in later
    // chunks up to kLater samples further on.
    static constexpr int kLater = 400;
    std::vector<float> history = std::vector<float> (17 * 4 * kQuads + 140 + kLater);
    float state[kQuads][4] {};
    float b0[kQuads][4] {};
    float sums[2][2][128] {}; // [capsule][specular, scattered]
    LaneQuad quads[kQuads];

    Fixture (unsigned seed, int run, bool idleLane)
    {
        qv::test::SeededRandom rng (seed);
        auto d = [&rng] { return rng.uniform (-1.0f, 1.0f); };
        for (auto& v : history)
            v = d();
        for (int j = 0; j < kQuads; ++j)
        {
            auto& q = quads[j];
            for (int k = 0; k < 4; ++k)
            {
                // reads from (writePos - lag) & readMask: a lag past the write position wraps
                q.history[k] = history.data();
                q.readMask[k] = 1023;
                q.lag[k] = (kWritePos - (17 * (j * 4 + k) + 3)) & 1023;
                b0[j][k] = 0.5f + 0.4f * d();
                for (auto& w : q.weight)
                    w[k] = b0[j][k] * d();
                q.pole[k] = 0.9f * d();
                q.specularGain[k] = d();
                q.scatteredGain[k] = d();
                state[j][k] = d();
            }
            q.state = state[j];
            q.capsule = run == 0 ? 0 : (j / run) % 2;
        }
        for (auto& capsule : sums)
            for (auto& row : capsule)
                for (auto& v : row)
                    v = d();
        if (idleLane)
        {
            static constexpr float kSilence[140] {};
            auto& q = quads[1];
            q.history[2] = kSilence;
            q.lag[2] = q.readMask[2] = 0;
            for (auto& w : q.weight)
                w[2] = 0.0f;
            q.pole[2] = q.specularGain[2] = q.scatteredGain[2] = 0.0f;
            state[1][2] = 0.0f;
        }
    }

    LaneSums laneSums()
    {
        return { { sums[0][0], sums[1][0] }, { sums[0][1], sums[1][1] } };
    }

    // The kernel's documented arithmetic, one lane and one sample at a time: eight-wide partial
    // sums per capsule, row after row, then the fixed order of the last additions; `fused` rounds
    // each multiply-add once.
    void renderByHand (int count, int n, bool fused)
    {
        const auto madd = [fused] (float a, float b, float c) { return fused ? std::fma (a, b, c) : a * b + c; };
        float partial[2][2][128][8] {};
        bool used[2] {};
        for (int j = 0; j < count; ++j)
        {
            auto& q = quads[j];
            used[q.capsule] = true;
            for (int k = 0; k < 4; ++k)
            {
                const int l = 4 * (j % 2) + k;
                for (int i = 0; i < n; ++i)
                {
                    const float* p = q.source (k, kWritePos) + i;
                    const auto& w = q.weight;
                    const float x = madd (w[3][k], p[3], madd (w[2][k], p[2], madd (w[1][k], p[1], w[0][k] * p[0])));
                    q.state[k] = madd (q.pole[k], q.state[k], x);
                    auto& spec = partial[q.capsule][0][i][l];
                    auto& scat = partial[q.capsule][1][i][l];
                    spec = madd (q.specularGain[k], q.state[k], spec);
                    scat = madd (q.scatteredGain[k], q.state[k], scat);
                }
            }
        }
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 2 && used[c]; ++s)
                for (int i = 0; i < n; ++i)
                {
                    const float* p = partial[c][s][i];
                    sums[c][s][i] += ((p[0] + p[4]) + (p[2] + p[6])) + ((p[1] + p[5]) + (p[3] + p[7]));
                }
    }

    // What the lanes mean, in double: the filter's b0 apart from the weights, each lane added to
    // its capsule's sums in quad order. Returns, per value, the sum of the magnitudes added.
    std::vector<double> renderInDouble (int count, int n, double (&out)[2][2][128], double (&states)[kQuads][4])
    {
        std::vector<double> scale (2 * 2 * 128, 0.0);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < 128; ++i)
                    out[c][s][i] = sums[c][s][i];
        for (int j = 0; j < count; ++j)
            for (int k = 0; k < 4; ++k)
                states[j][k] = state[j][k];
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < count; ++j)
            {
                const auto& q = quads[j];
                for (int k = 0; k < 4; ++k)
                {
                    const float* p = q.source (k, kWritePos) + i;
                    const double bk = b0[j][k];
                    double x = 0.0;
                    for (int t = 0; t < 4; ++t)
                        x += (bk == 0.0 ? 0.0 : q.weight[t][k] / bk) * p[t];
                    states[j][k] = bk * x + q.pole[k] * states[j][k];
                    const double terms[2] { q.specularGain[k] * states[j][k], q.scatteredGain[k] * states[j][k] };
                    for (int s = 0; s < 2; ++s)
                    {
                        out[q.capsule][s][i] += terms[s];
                        scale[static_cast<std::size_t> ((q.capsule * 2 + s) * 128 + i)] += std::abs (terms[s]) + std::abs (states[j][k]);
                    }
                }
            }
        return scale;
    }
};

bool sameBits (const Fixture& a, const Fixture& b)
{
    return std::memcmp (a.sums, b.sums, sizeof (a.sums)) == 0 && std::memcmp (a.state, b.state, sizeof (a.state)) == 0;
}

struct Case
{
    int n, count, run;
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const int n : { 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 64, 125, 127, 128 })
        for (const int count : { 0, 1, 2, 3, 4, 5, 9, 11 })
            for (const int run : { 0, 1, 3, 5 }) // one capsule; alternating; rows split between capsules
                all.push_back ({ n, count, run });
    return all;
}

std::vector<LaneKernelForm> formsHere()
{
    std::vector<LaneKernelForm> forms { LaneKernelForm::plain };
    if (avxAllowed())
        forms.push_back (LaneKernelForm::avx);
    if (fmaAllowed())
        forms.push_back (LaneKernelForm::fused);
    return forms;
}

// The kernel's result must not depend on the instruction set (beyond fusing), on how a chunk
// divides into groups or on how the quads of the two capsules fall into rows. Fresh sums must come
// out as if added to zeros, whatever they held (a capsule without lanes as zeros).
TEST (EarlyLaneKernel, EveryFormMatchesTheLaneByLaneArithmeticBitForBit)
{
    for (const auto& c : cases())
        for (const auto form : formsHere())
            for (const bool fresh : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "n " << c.n << ", quads " << c.count << ", capsule run " << c.run
                                                 << ", form " << static_cast<int> (form) << ", fresh " << fresh);
                const auto seed = static_cast<unsigned> (c.n * 97 + c.count * 7 + c.run);
                Fixture expected (seed, c.run, c.count >= 2);
                Fixture actual (seed, c.run, c.count >= 2);
                if (fresh)
                    for (auto& capsule : expected.sums)
                        for (auto& row : capsule)
                            std::fill (row, row + c.n, 0.0f);
                expected.renderByHand (c.count, c.n, form == LaneKernelForm::fused);
                auto sums = actual.laneSums();
                sums.fresh = fresh;
                renderLaneQuads (actual.quads, c.count, sums, c.n, kWritePos, form);
                EXPECT_TRUE (sameBits (expected, actual));
            }
}

// The reordered float arithmetic stays within float rounding of what the lanes mean: each value
// within 1e-6 of the magnitudes that went into it (a -120 dB error).
TEST (EarlyLaneKernel, StaysWithinRoundingOfTheLanesInDouble)
{
    for (const auto& c : cases())
        for (const auto form : formsHere())
    {
        SCOPED_TRACE (testing::Message() << "n " << c.n << ", quads " << c.count << ", capsule run " << c.run
                                         << ", form " << static_cast<int> (form));
        Fixture f (static_cast<unsigned> (c.n * 31 + c.count + c.run), c.run, c.count >= 2);
        double expected[2][2][128];
        double states[kQuads][4];
        const auto scale = f.renderInDouble (c.count, c.n, expected, states);
        renderLaneQuads (f.quads, c.count, f.laneSums(), c.n, kWritePos, form);
        double worst = 0.0;
        for (int cap = 0; cap < 2; ++cap)
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < c.n; ++i)
                {
                    const double allowed = 1e-6 * (1.0 + scale[static_cast<std::size_t> ((cap * 2 + s) * 128 + i)]);
                    worst = std::max (worst, std::abs (f.sums[cap][s][i] - expected[cap][s][i]) / allowed);
                }
        for (int j = 0; j < c.count; ++j)
            for (int k = 0; k < 4; ++k)
                worst = std::max (worst, std::abs (f.state[j][k] - states[j][k]) / (1e-6 * (1.0 + std::abs (states[j][k]))));
        EXPECT_LE (worst, 1.0);
    }
}
// Rows are built once per design and rendered chunk after chunk: each chunk must read where the
// write position says and carry the filter states on, exactly as quads rendered afresh each chunk.
TEST (EarlyLaneKernel, RowsBuiltOnceRenderLaterChunksLikeFreshQuads)
{
    const int chunks[] { 32, 5, 128, 7, 64, 32, 128 };
    for (const int count : { 3, 9, 11 })
        for (const int run : { 0, 1, 3 })
            for (const auto form : formsHere())
            {
                SCOPED_TRACE (testing::Message() << "quads " << count << ", capsule run " << run << ", form " << static_cast<int> (form));
                const auto seed = static_cast<unsigned> (count * 13 + run);
                Fixture expected (seed, run, true);
                Fixture actual (seed, run, true);
                LaneRows rows;
                buildLaneRows (actual.quads, count, rows);
                int writePos = kWritePos;
                for (const int n : chunks)
                {
                    renderLaneQuads (expected.quads, count, expected.laneSums(), n, writePos, form);
                    renderLaneRows (rows, actual.laneSums(), n, writePos, form);
                    ASSERT_TRUE (sameBits (expected, actual)) << "chunk at " << writePos;
                    writePos += n;
                }
                ASSERT_LE (writePos - kWritePos, Fixture::kLater);
            }
}
} // namespace
