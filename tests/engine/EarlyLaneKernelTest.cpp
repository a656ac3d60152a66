#include "engine/EarlyLaneKernel.h"

#include "engine/CpuFeatures.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using namespace qv::room;

// Up to kQuads quads over shared random history; with `sameSums` every quad adds into the first
// one's sums (else quad j into sums j % 2, so neighbours differ).
constexpr int kQuads = 9;

struct Fixture
{
    Fixture (const Fixture&) = delete; // the quads point into the fixture itself

    // A lane reads up to 136 samples from its source (the kernel's staging rounds up to eight).
    std::vector<float> history = std::vector<float> (17 * 4 * kQuads + 140);
    float state[kQuads][4] {};
    float sums[2][2][128] {};
    LaneQuad quads[kQuads];

    Fixture (unsigned seed, bool sameSums, bool idleLane)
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
                q.source[k] = history.data() + 17 * (j * 4 + k) + 3;
                for (auto& w : q.weight)
                    w[k] = d();
                q.b0[k] = 0.5f + 0.4f * d();
                q.pole[k] = 0.9f * d();
                q.specularGain[k] = d();
                q.scatteredGain[k] = d();
                state[j][k] = d();
            }
            q.state = state[j];
            const int target = sameSums ? 0 : j % 2;
            q.specular = sums[target][0];
            q.scattered = sums[target][1];
        }
        for (auto& pair : sums)
            for (auto& row : pair)
                for (auto& v : row)
                    v = d();
        if (idleLane)
        {
            static constexpr float kSilence[140] {};
            auto& q = quads[1];
            q.source[2] = kSilence;
            for (auto& w : q.weight)
                w[2] = 0.0f;
            q.b0[2] = q.pole[2] = q.specularGain[2] = q.scatteredGain[2] = 0.0f;
            state[1][2] = 0.0f;
        }
    }

    // The documented arithmetic, one lane and one sample at a time.
    void renderByHand (int count, int n)
    {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < count; ++j)
            {
                auto& q = quads[j];
                for (int k = 0; k < 4; ++k)
                {
                    const float* p = q.source[k] + i;
                    const auto& w = q.weight;
                    const float x = w[0][k] * p[0] + w[1][k] * p[1] + w[2][k] * p[2] + w[3][k] * p[3];
                    q.state[k] = q.b0[k] * x + q.pole[k] * q.state[k];
                    q.specular[i] += q.specularGain[k] * q.state[k];
                    q.scattered[i] += q.scatteredGain[k] * q.state[k];
                }
            }
    }
};

bool sameBits (const Fixture& a, const Fixture& b)
{
    return std::memcmp (a.sums, b.sums, sizeof (a.sums)) == 0 && std::memcmp (a.state, b.state, sizeof (a.state)) == 0;
}

// The kernel's result must not depend on the instruction set or on how a chunk divides into groups.
TEST (EarlyLaneKernel, EveryPathMatchesTheLaneByLaneArithmeticBitForBit)
{
    const bool avxChoices[] { false, avxAllowed() };
    for (const int n : { 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 64, 125, 127, 128 })
        for (const int count : { 1, 2, 3, 4, 5, 9 })
            for (const bool sameSums : { false, true })
                for (const bool useAvx : avxChoices)
                {
                    SCOPED_TRACE (testing::Message() << "n " << n << ", quads " << count << ", shared sums "
                                                     << sameSums << ", avx " << useAvx);
                    const auto seed = static_cast<unsigned> (n * 32 + count * 2 + (sameSums ? 1 : 0));
                    Fixture expected (seed, sameSums, count >= 2);
                    Fixture actual (seed, sameSums, count >= 2);
                    expected.renderByHand (count, n);
                    renderLaneQuads (actual.quads, count, n, useAvx);
                    EXPECT_TRUE (sameBits (expected, actual));
                }
}
} // namespace
