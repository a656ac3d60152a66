#include "engine/EarlyDiffuser.h"

#include "engine/CpuFeatures.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace qv::room;
namespace rvb = qv::rvb;

// The diffuser as described, one sample at a time: a plain delay, then four allpasses
// w = x + g d, out = d - g w (a tiny or non-finite w stored as 0).
struct ReferenceDiffuser
{
    std::vector<float> predelay[2];
    std::vector<float> lines[2][4];
    int predelayPos = 0, pos[2][4] {};
    int predelayLength;
    float gain;

    explicit ReferenceDiffuser (const rvb::room::EarlyFieldDesign& d)
        : predelayLength (d.diffusionStart), gain (d.diffusionGain)
    {
        for (int c = 0; c < 2; ++c)
        {
            predelay[c].assign (static_cast<std::size_t> (std::max (1, predelayLength)), 0.0f);
            for (int k = 0; k < 4; ++k)
                lines[c][k].assign (static_cast<std::size_t> (d.decorrelationDelay[c][k]), 0.0f);
        }
    }

    void process (const float* in0, const float* in1, float* out0, float* out1, int n)
    {
        const float* in[2] { in0, in1 };
        float* out[2] { out0, out1 };
        for (int i = 0; i < n; ++i)
        {
            for (int c = 0; c < 2; ++c)
            {
                float x = in[c][i];
                if (predelayLength > 0)
                {
                    auto& slot = predelay[c][static_cast<std::size_t> (predelayPos)];
                    std::swap (x, slot);
                }
                for (int k = 0; k < 4; ++k)
                {
                    auto& line = lines[c][k];
                    auto& p = pos[c][k];
                    const float d = line[static_cast<std::size_t> (p)];
                    float w = x + gain * d;
                    x = d - gain * w;
                    if (std::abs (w) < 1e-30f || ! std::isfinite (w))
                        w = 0.0f;
                    line[static_cast<std::size_t> (p)] = w;
                    p = (p + 1) % static_cast<int> (line.size());
                }
                out[c][i] += x;
            }
            if (predelayLength > 0)
                predelayPos = (predelayPos + 1) % predelayLength;
        }
    }
};

struct Case
{
    int predelay;
    int delays[2][4];
    int chunk;
};

// Both forms against the reference, bit for bit, over chunks of odd lengths: lines shorter than a
// group of four, lines that wrap inside a chunk at different points for the two capsules, no
// predelay, one shorter than a chunk, the longest; tiny and non-finite input must not stick. With
// `detour`, before every chunk the diffuser saves, runs up to 128 samples of other input and
// restores: it must go on exactly as if it never had.
TEST (EarlyDiffuser, BothFormsMatchTheSampleBySampleArithmetic)
{
    const Case cases[] {
        { 24, { { 62, 101, 163, 264 }, { 72, 110, 149, 283 } }, 37 },
        { 0, { { 1, 2, 3, 4 }, { 5, 3, 2, 1 } }, 13 },
        { 96, { { 1440, 7, 64, 1 }, { 9, 1440, 3, 128 } }, 128 },
        { 5, { { 17, 31, 4, 6 }, { 4, 5, 29, 19 } }, 1 },
        { 1, { { 130, 140, 150, 160 }, { 8, 12, 16, 20 } }, 32 },
    };
    const bool forms[] { false, avxAllowed() };
    for (const auto& c : cases)
        for (const bool avx : forms)
        for (const bool detour : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "predelay " << c.predelay << ", chunk " << c.chunk << ", avx " << avx
                                             << ", detour " << detour);
            auto design = std::make_unique<rvb::room::EarlyFieldDesign>();
            design->diffusionStart = c.predelay;
            design->diffusionGain = 0.61f;
            for (int cap = 0; cap < 2; ++cap)
                for (int k = 0; k < 4; ++k)
                    design->decorrelationDelay[static_cast<std::size_t> (cap)][static_cast<std::size_t> (k)] = c.delays[cap][k];
            EarlyDiffuser diffuser;
            diffuser.prepare (96, 1440, avx);
            diffuser.configure (*design);
            diffuser.reset();
            ReferenceDiffuser reference (*design);

            const int total = 6000;
            qv::test::SeededRandom rng (static_cast<unsigned> (c.chunk * 7 + c.predelay));
            std::vector<float> in[2], want[2], got[2];
            for (int cap = 0; cap < 2; ++cap)
            {
                in[cap].resize (total);
                for (int i = 0; i < total; ++i)
                    in[cap][static_cast<std::size_t> (i)] = i < 3000 ? rng.uniform (-1.0f, 1.0f) : (i < 3500 ? 1e-35f : 0.0f);
                want[cap].assign (total, 0.25f);
                got[cap] = want[cap];
            }
            in[0][100] = std::numeric_limits<float>::quiet_NaN();
            in[1][200] = std::numeric_limits<float>::infinity();
            float other[2][128], otherOut[2][128];
            for (auto& channel : other)
                for (auto& v : channel)
                    v = rng.uniform (-1.0f, 1.0f);
            for (int start = 0; start < total; start += c.chunk)
            {
                const int n = std::min (c.chunk, total - start);
                const auto at = static_cast<std::size_t> (start);
                if (detour)
                {
                    diffuser.save();
                    diffuser.process (other[0], other[1], otherOut[0], otherOut[1], 128 - start % 97, true);
                    diffuser.restore();
                }
                reference.process (in[0].data() + at, in[1].data() + at, want[0].data() + at, want[1].data() + at, n);
                diffuser.process (in[0].data() + at, in[1].data() + at, got[0].data() + at, got[1].data() + at, n, false);
            }
            for (int cap = 0; cap < 2; ++cap)
                EXPECT_EQ (std::memcmp (want[cap].data(), got[cap].data(), sizeof (float) * total), 0) << "capsule " << cap;
            EXPECT_TRUE (std::isfinite (got[0].back()) && std::isfinite (got[1].back())); // nothing stuck
        }
}
} // namespace
