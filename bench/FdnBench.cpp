// Cost of the sixteen-line network alone per 128-sample block at 48 kHz, four taps, as a
// block (the render's path) and as single ticks. "rtf": seconds of audio per second of CPU.
#include "engine/Fdn16.h"

#include "../tests/engine/LateTestSupport.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace qv::room;

constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

// Builds one network from the shared late test design (2.0 and 1.0 as passed to the test helper)
// and sets its damping-section count. Extra sections receive section 0's four coefficient sets, so
// runs with 1, 2 or 4 sections use the same filter values and differ only in how many sections
// run.
struct FdnBench
{
    explicit FdnBench (int sections)
    {
        auto d = test::makeLateDesign (kRate, 2.0, 1.0);
        d->fdnSectionCount = sections;
        // The loop starts at 1, so a single section copies nothing.
        for (std::size_t s = 1; s < static_cast<std::size_t> (sections); ++s)
        {
            d->fdnC0[s] = d->fdnC0[0];
            d->fdnC1[s] = d->fdnC1[0];
            d->fdnC2[s] = d->fdnC2[0];
            d->fdnC3[s] = d->fdnC3[0];
        }
        fdn.prepare (kRate, 0.14);
        fdn.loadFresh (*d, true);
        // Eight blocks of seeded noise are split into four mid/side pairs: tap t takes block 2t as
        // mid and block 2t+1 as side. For t = 3, mid comes from samples 768 to 895 and side from
        // 896 to 1023.
        const auto noise = test::noise (8 * kBlock, 9);
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < kBlock; ++i)
            {
                mid[t][i] = noise[static_cast<std::size_t> (2 * t * kBlock + i)];
                side[t][i] = noise[static_cast<std::size_t> ((2 * t + 1) * kBlock + i)];
            }
    }

    Fdn16 fdn;
    // Each 2-D array is contiguous, so the whole 4 x 128 set can be reached from mid[0] and
    // side[0].
    float mid[4][kBlock] {}, side[4][kBlock] {};
    float outL[kBlock] {}, outR[kBlock] {};
};

void setRealTimeFactor (benchmark::State& state)
{
    // Each iteration is 128 / 48000 s, about 2.67 ms of audio. The rate flag multiplies by
    // iterations and divides by elapsed time. So a block that takes 10 µs gives an rtf of about
    // 267.
    state.counters["rtf"] = benchmark::Counter (kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// Argument: the number of damping sections.
void fdnBlock (benchmark::State& state)
{
    FdnBench b (static_cast<int> (state.range (0)));
    for (auto _ : state)
    {
        // The same four input blocks are fed on every iteration; only the network's internal state
        // moves on.
        b.fdn.process (b.mid[0], b.side[0], kBlock, 4, b.outL, b.outR, kBlock);
        benchmark::DoNotOptimize (b.outL[0]);
    }
    setRealTimeFactor (state);
}
BENCHMARK (fdnBlock)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMicrosecond);

void fdnTicks (benchmark::State& state)
{
    FdnBench b (static_cast<int> (state.range (0)));
    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            // Sample i of each tap is gathered into eight values, mid then side per tap, and the
            // network is ticked once per sample.
            float in[8];
            for (int t = 0; t < 4; ++t)
            {
                in[2 * t] = b.mid[t][i];
                in[2 * t + 1] = b.side[t][i];
            }
            b.fdn.tick (in, 4, b.outL[i], b.outR[i]);
        }
        benchmark::DoNotOptimize (b.outL[0]);
    }
    setRealTimeFactor (state);
}
BENCHMARK (fdnTicks)->Arg (1)->Arg (2)->Arg (4)->Unit (benchmark::kMicrosecond);
} // namespace
