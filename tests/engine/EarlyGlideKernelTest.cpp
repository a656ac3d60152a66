/*
 * Builds four lanes of random history, delays, targets and gains, loads the same values into the
 * kernel's registers, runs one form over a sample range through runKernel, then replays each lane
 * with plainSamples and compares every product, the final delay and the filter state by bit
 * pattern. The global useAvx picks the form and is set before each run. A second test checks that
 * the lane-product adders put each active lane's column into a running sum in lane order.
 */
#include "engine/EarlyGlideKernel.h"

#include "engine/CpuFeatures.h"
#include "rt/Lagrange3.h"
#include "rt/RealtimeLimits.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// The gliding early lanes against a plain reference: one lane at a time, one sample at a time,
// written from what a lane does (slew or step the delay, read four samples through the cubic
// Lagrange weights, one-pole low-pass, two gains), compared bit for bit with both the SSE form and
// (where the machine has it) the AVX form that runs two samples to a pass.
namespace
{
using namespace qv::room;
using glide::Ramp;

constexpr int kHistory = 1024; // a power of two: the read position wraps with a mask
// Used as `& kMask`, it keeps each read start in 0..1023: 700 + 0 - 40 - 2 = 658 stays as it is,
// and a negative start such as -5 wraps to 1019.
constexpr std::int32_t kMask = kHistory - 1;

// One lane's whole state as scalars, copied field by field into the kernel's registers so both
// start alike.
struct PlainLane
{
    // delay is in samples; slewing moves it toward target, while full speed adds step each sample
    // without looking at target.
    double delay = 0.0, target = 0.0, step = 0.0;
    float gains[4] {}; // specular, scattered, b0, pole
    float state = 0.0f;
    const float* source = nullptr;
    // With mask 0 every read starts at source[0], which is how an idle lane reads its source.
    std::int32_t mask = 0;
};

// Samples [from, to) of one lane. Gains: `ramp` none holds them; some ramps this lane when
// `ramping`, with its own window; all ramps every lane with lane 0's window.
void plainSamples (PlainLane& lane, Ramp ramp, bool ramping, bool fullSpeed, int from, int to, std::int32_t writePos,
                   const float (&start)[4], const float (&change)[4], const float* window, float* prodSpecular,
                   float* prodScattered)
{
    for (int i = from; i < to; ++i)
    {
        // Gains are rebuilt before the sample, so sample i already uses window[i]; with Ramp::none
        // they keep their last values.
        if (ramp == Ramp::all || (ramp == Ramp::some && ramping))
            for (int q = 0; q < 4; ++q)
                lane.gains[q] = start[q] + change[q] * window[i];
        // Slewing moves by at most kSlewSamples, so a lane closer than that lands exactly on
        // target and then stays.
        lane.delay = fullSpeed ? lane.delay + lane.step
                               : lane.delay + std::clamp (lane.target - lane.delay, -qv::rt::kSlewSamples, qv::rt::kSlewSamples);
        const double whole = std::trunc (lane.delay);
        const auto f = static_cast<float> (lane.delay - whole);
        // For writePos 700, i 0 and delay 40.3: whole 40, f about 0.3, at 658, so s[0..3] reads
        // 658..661; at + 3 may pass kMask, which the four mirrored samples after kHistory cover.
        const std::int32_t at = (writePos + i - static_cast<std::int32_t> (whole) - 2) & lane.mask;
        // Weights of the samples at delay - 1 .. delay + 2; the oldest sample is read first.
        const auto w = qv::rt::lagrange3Weights (f);
        const float* s = lane.source + at;
        // The weights pair in reverse order: w[3] with s[0] up to w[0] with s[3].
        const float x = w[3] * s[0] + w[2] * s[1] + w[1] * s[2] + w[0] * s[3];
        // One-pole low-pass with gains[2] as b0 and gains[3] as pole, using gains already ramped
        // for this sample.
        lane.state = lane.gains[2] * x + lane.gains[3] * lane.state;
        prodSpecular[i] = lane.gains[0] * lane.state;
        prodScattered[i] = lane.gains[1] * lane.state;
    }
}

struct Case
{
    const char* name;
    Ramp ramp;
    bool fullSpeed;
    bool idleLane3; // lane 3 reads the idle source with a zero mask
    // Half-open range [from, to) inside 0..kChunk, the same range for kernel and reference.
    int from, to;
};

bool useAvx = false; // which form runKernel runs: samplesAvx or samples

// Wraps both forms behind one signature so a single template instance can stand for either, chosen
// at run time by useAvx.
template <Ramp R, bool FullSpeed>
void runKernel (glide::Lanes& g, int from, int to, __m128 interp, const __m128 (&start)[4], const __m128 (&change)[4],
                const float* const (&windowAt)[4], float (*prodSpecular)[4], float (*prodScattered)[4])
{
    if (useAvx)
        glide::samplesAvx<R, FullSpeed> (g, from, to, interp, start, change, windowAt, prodSpecular, prodScattered);
    else
        glide::samples<R, FullSpeed> (g, from, to, interp, start, change, windowAt, prodSpecular, prodScattered);
}

void runKernel (const Case& c, glide::Lanes& g, __m128 interp, const __m128 (&start)[4], const __m128 (&change)[4],
                const float* const (&windowAt)[4], float (*prodSpecular)[4], float (*prodScattered)[4])
{
    // run takes a function, so each branch below instantiates its own template arguments from the
    // case's runtime ramp and fullSpeed.
    auto run = [&] (auto kernel) { kernel (g, c.from, c.to, interp, start, change, windowAt, prodSpecular, prodScattered); };
    if (c.ramp == Ramp::none)
        c.fullSpeed ? run (runKernel<Ramp::none, true>) : run (runKernel<Ramp::none, false>);
    else if (c.ramp == Ramp::some)
        c.fullSpeed ? run (runKernel<Ramp::some, true>) : run (runKernel<Ramp::some, false>);
    else
        c.fullSpeed ? run (runKernel<Ramp::all, true>) : run (runKernel<Ramp::all, false>);
}

TEST (EarlyGlideKernel, EqualsThePlainLaneBitForBit)
{
    // Ranges that start past 0 and odd counts such as 6..83 (77 samples) leave one sample over
    // after the AVX form's pairs; 31..32 runs a single sample.
    const Case cases[] {
        { "gains held, slewing", Ramp::none, false, false, 0, qv::rt::kChunk },
        { "gains held, full speed", Ramp::none, true, false, 0, qv::rt::kChunk },
        { "two lanes ramp, slewing", Ramp::some, false, false, 5, 77 },
        { "two lanes ramp, full speed", Ramp::some, true, true, 0, qv::rt::kChunk },
        { "all ramp, slewing", Ramp::all, false, false, 0, qv::rt::kChunk },
        { "all ramp, full speed, one idle", Ramp::all, true, true, 31, 32 },
        { "all ramp, slewing, odd count", Ramp::all, false, false, 6, 83 },
        { "two lanes ramp, slewing, odd count", Ramp::some, false, true, 1, 128 },
        { "gains held, full speed, odd count", Ramp::none, true, true, 2, 5 },
    };
    // The SSE form always runs; the AVX form only where avxAllowed says so.
    std::vector<bool> forms { false };
    if (avxAllowed())
        forms.push_back (true);
    for (const bool avx : forms)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << (avx ? ", AVX" : ", SSE"));
            useAvx = avx;
            // A fresh generator with the same seed per case gives both forms the same inputs.
            qv::test::SeededRandom rng (2801);
            std::array<std::vector<float>, 4> history;
            for (auto& h : history)
            {
                h = rng.noise (kHistory + 4, 0.9f);
                // A read starting at 1021..1023 runs past kHistory into these copies of samples
                // 0..3, as if it had wrapped.
                std::copy (h.begin(), h.begin() + 4, h.begin() + kHistory); // the mirrored tail
            }
            std::vector<float> window (qv::rt::kChunk);
            for (int i = 0; i < qv::rt::kChunk; ++i)
                window[(std::size_t) i] = 0.5f - 0.5f * std::cos (3.14159265f * (float) i / qv::rt::kChunk);
            std::vector<float> otherWindow (window.rbegin(), window.rend());

            const std::int32_t writePos = 700;
            PlainLane plain[4];
            float start[4][4], change[4][4]; // [gain][lane]
            // Only lanes 0 and 2 ramp under Ramp::some; lanes 1 and 3 keep their gains.
            const bool ramping[4] { true, false, true, false };
            for (int k = 0; k < 4; ++k)
            {
                auto& lane = plain[k];
                const bool idle = c.idleLane3 && k == 3;
                lane.source = idle ? glide::kIdleSource : history[(std::size_t) k].data();
                lane.mask = idle ? 0 : kMask;
                // Lanes 0 and 2 glide up, 1 and 3 down; far enough that full speed never arrives, and
                // for slewing lane 1 arrives within the chunk.
                lane.delay = idle ? 0.0 : rng.uniform (40.0, 300.0);
                const double distance = k == 1 ? 0.05 : (k % 2 == 0 ? 2.0 : -2.0);
                lane.target = idle ? 0.0 : lane.delay + distance;
                lane.step = idle ? 0.0 : (distance > 0.0 ? qv::rt::kSlewSamples : -qv::rt::kSlewSamples);
                // Full speed ignores target, so lane 1 gets the same 2-sample distance as lane 3
                // rather than the short 0.05.
                if (c.fullSpeed && k == 1 && ! idle)
                {
                    lane.target = lane.delay - 2.0;
                    lane.step = -qv::rt::kSlewSamples;
                }
                for (int q = 0; q < 4; ++q)
                {
                    lane.gains[q] = rng.uniform (0.1f, 0.9f);
                    start[q][k] = rng.uniform (0.1f, 0.9f);
                    // change stays within ±0.3, so start + change * window moves each gain by at
                    // most 0.3 over the chunk.
                    change[q][k] = rng.uniform (-0.3f, 0.3f);
                }
                lane.state = rng.uniform (-0.5f, 0.5f);
            }

            // The kernel's registers from the same lanes.
            glide::Lanes g {};
            // _mm_load_pd, _mm_load_ps and _mm_load_si128 require 16-byte aligned addresses.
            alignas (16) double delay[4], target[4], step[4];
            alignas (16) std::int32_t mask[4], interpBits[4];
            alignas (16) float gains[4][4], state[4];
            for (int k = 0; k < 4; ++k)
            {
                delay[k] = plain[k].delay;
                target[k] = plain[k].target;
                step[k] = plain[k].step;
                mask[k] = plain[k].mask;
                // All bits set marks a ramping lane in the interp mask, zero bits one that keeps
                // its gains.
                interpBits[k] = ramping[k] ? -1 : 0;
                g.source[k] = plain[k].source;
                state[k] = plain[k].state;
                for (int q = 0; q < 4; ++q)
                    gains[q][k] = plain[k].gains[q];
            }
            // Two doubles per register: lanes 0 and 1 in the 01 registers, lanes 2 and 3 in the 23
            // ones.
            g.delay01 = _mm_load_pd (delay);
            g.delay23 = _mm_load_pd (delay + 2);
            g.target01 = _mm_load_pd (target);
            g.target23 = _mm_load_pd (target + 2);
            g.step01 = _mm_load_pd (step);
            g.step23 = _mm_load_pd (step + 2);
            g.laneMask = _mm_load_si128 (reinterpret_cast<const __m128i*> (mask));
            g.writePos = writePos;
            g.specular = _mm_load_ps (gains[0]);
            g.scattered = _mm_load_ps (gains[1]);
            g.b0 = _mm_load_ps (gains[2]);
            g.pole = _mm_load_ps (gains[3]);
            g.state = _mm_load_ps (state);
            // Reinterprets the integer mask bits as floats without converting them.
            const __m128 interp = _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (interpBits)));
            __m128 startV[4], changeV[4];
            for (int q = 0; q < 4; ++q)
            {
                // Unaligned loads, since the rows of start and change are not declared aligned.
                startV[q] = _mm_loadu_ps (start[q]);
                changeV[q] = _mm_loadu_ps (change[q]);
            }
            // Lanes 0 and 2 get the rising window and lanes 1 and 3 the falling one.
            const float* const windowAt[4] { window.data(), otherWindow.data(), window.data(), otherWindow.data() };

            // Laid out [sample][lane]; zero-filled so samples outside the range are defined.
            float prodSpecular[qv::rt::kChunk][4] {}, prodScattered[qv::rt::kChunk][4] {};
            runKernel (c, g, interp, startV, changeV, windowAt, prodSpecular, prodScattered);

            alignas (16) double delayAfter[4];
            alignas (16) float stateAfter[4];
            _mm_store_pd (delayAfter, g.delay01);
            _mm_store_pd (delayAfter + 2, g.delay23);
            _mm_store_ps (stateAfter, g.state);
            for (int k = 0; k < 4; ++k)
            {
                SCOPED_TRACE (k);
                float laneStart[4], laneChange[4];
                for (int q = 0; q < 4; ++q)
                {
                    laneStart[q] = start[q][k];
                    laneChange[q] = change[q][k];
                }
                float specular[qv::rt::kChunk] {}, scattered[qv::rt::kChunk] {};
                // Under Ramp::all every lane uses lane 0's window, as the kernel does.
                const float* laneWindow = c.ramp == Ramp::all ? windowAt[0] : windowAt[k];
                // plainSamples advances plain[k] in place, so afterwards it holds the delay and
                // state compared below.
                plainSamples (plain[k], c.ramp, ramping[k], c.fullSpeed, c.from, c.to, writePos, laneStart, laneChange,
                              laneWindow, specular, scattered);
                for (int i = c.from; i < c.to; ++i)
                {
                    // Bit patterns make signed zeros and last-bit rounding count; ASSERT ends the
                    // test at the first mismatching sample.
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (prodSpecular[i][k]), std::bit_cast<std::uint32_t> (specular[i])) << i;
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (prodScattered[i][k]), std::bit_cast<std::uint32_t> (scattered[i])) << i;
                }
                // EXPECT keeps checking the other lanes after a mismatch.
                EXPECT_EQ (std::bit_cast<std::uint64_t> (delayAfter[k]), std::bit_cast<std::uint64_t> (plain[k].delay));
                EXPECT_EQ (std::bit_cast<std::uint32_t> (stateAfter[k]), std::bit_cast<std::uint32_t> (plain[k].state));
            }
        }
    }
}

TEST (EarlyGlideKernel, LaneProductsAddInLaneOrder)
{
    qv::test::SeededRandom rng (2802);
    const bool patterns[][4] { { true, false, true, true }, { true, true, true, true }, { false, false, false, true } };
    // n covers 0, counts under four and counts that are not multiples of four or eight.
    for (const bool avx : { false, true })
        for (const auto& active : patterns)
            for (const int n : { 0, 3, 4, 8, 13, 21, qv::rt::kChunk })
            {
                if (avx && ! avxAllowed())
                    continue;
                SCOPED_TRACE (testing::Message() << n << (avx ? ", AVX" : ", SSE") << ", lane 1 " << active[1]);
                float prod[qv::rt::kChunk][4];
                std::vector<float> sum (qv::rt::kChunk), plain (qv::rt::kChunk);
                for (int i = 0; i < qv::rt::kChunk; ++i)
                {
                    for (auto& p : prod[i])
                        p = rng.uniform (-1.0f, 1.0f);
                    // sum and plain start equal, so any difference comes from the additions.
                    sum[(std::size_t) i] = plain[(std::size_t) i] = rng.uniform (-1.0f, 1.0f);
                }
                if (avx)
                    glide::addLaneProductsAvx (sum.data(), prod, active, n);
                else
                    glide::addLaneProducts (sum.data(), prod, active, n);
                // Lanes are added one at a time from 0 to 3, fixing the float rounding order the
                // kernel must keep.
                for (int k = 0; k < 4; ++k)
                    if (active[k])
                        for (int i = 0; i < n; ++i)
                            plain[(std::size_t) i] += prod[i][k];
                // The whole chunk is checked, so entries at n and beyond must come out unchanged.
                for (int i = 0; i < qv::rt::kChunk; ++i)
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (sum[(std::size_t) i]), std::bit_cast<std::uint32_t> (plain[(std::size_t) i])) << i;
            }
}
} // namespace
