// Cost of the late input equaliser per 128-sample block at 48 kHz, by stage count. The "rtf"
// counter is the real-time factor: seconds of audio per second of CPU (higher is cheaper).
#include "engine/LateInputEq.h"

#include "../tests/engine/LateTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

namespace
{
using namespace qv::room;

constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

struct EqBench
{
    explicit EqBench (int stages)
    {
        for (std::size_t k = 0; k < LateInputEq::kMaxStages; ++k)
        {
            const auto f = static_cast<double> (k + 1);
            a.mid[k] = test::peakStage (90.0 * f, -4.0, kRate);
            a.side[k] = test::peakStage (130.0 * f, 3.0, kRate);
            b.mid[k] = test::peakStage (110.0 * f, 5.0, kRate);
            b.side[k] = test::peakStage (70.0 * f, -2.0, kRate);
        }
        count = stages;
        eq.prepare (kRate);
        eq.loadFresh (a.mid.data(), count, a.side.data(), count);
        input = test::noise (1 << 15, 9);
    }

    void block (std::int64_t& position)
    {
        const auto at = static_cast<std::size_t> (position % (1 << 15));
        std::copy_n (input.data() + at, kBlock, mid);
        std::copy_n (input.data() + (at ^ 4096u), kBlock, side);
        eq.process (mid, side, kBlock, true);
        position += kBlock;
        benchmark::DoNotOptimize (mid[0]);
        benchmark::DoNotOptimize (side[0]);
    }

    struct Chains
    {
        std::array<LateInputEq::Stage, LateInputEq::kMaxStages> mid {}, side {};
    };
    Chains a, b;
    int count = 0;
    LateInputEq eq;
    std::vector<float> input;
    float mid[kBlock] {}, side[kBlock] {};
};

void setRealTimeFactor (benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter (kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// One stage set running (the usual case).
void lateInputEqSteady (benchmark::State& state)
{
    EqBench e (static_cast<int> (state.range (0)));
    std::int64_t position = 0;
    for (auto _ : state)
        e.block (position);
    setRealTimeFactor (state);
}
BENCHMARK (lateInputEqSteady)->Arg (2)->Arg (9)->Arg (10)->Unit (benchmark::kMicrosecond);

// A new set offered as soon as the last change-over ends: two sets run side by side throughout.
void lateInputEqChanging (benchmark::State& state)
{
    EqBench e (static_cast<int> (state.range (0)));
    std::int64_t position = 0;
    bool toB = true;
    for (auto _ : state)
    {
        if (! e.eq.changing())
        {
            const auto& c = toB ? e.b : e.a;
            e.eq.update (c.mid.data(), e.count, c.side.data(), e.count);
            toB = ! toB;
        }
        e.block (position);
    }
    setRealTimeFactor (state);
}
BENCHMARK (lateInputEqChanging)->Arg (2)->Arg (9)->Arg (10)->Unit (benchmark::kMicrosecond);
} // namespace
