// Cost of the real-time renderers per 128-sample block at 48 kHz. The "rtf" counter is the
// real-time factor: seconds of audio rendered per second of CPU (higher is cheaper).
#include "engine/LateRenderer.h"

#include "../tests/engine/LateTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace qv::room;
namespace rvb = qv::rvb;

constexpr double kRate = 48000.0;
constexpr int kBlock = 128;

struct LateBench
{
    explicit LateBench (bool bridge)
    {
        late = std::make_unique<LateRenderer>();
        late->prepare (kRate, 0.6, 0.14, 0.5);
        designs[0] = test::makeLateDesign (kRate, 2.0, 1.0, bridge);
        designs[1] = test::makeLateDesign (kRate, 2.0, 1.3, bridge);
        late->loadFirst (*designs[0]);
        input = test::noise (1 << 15, 5);
    }

    void block (std::int64_t& position)
    {
        const float* in = input.data() + position % (1 << 15);
        late->process (in, in + 3, outL, outR, kBlock, true);
        position += kBlock;
        benchmark::DoNotOptimize (outL[0]);
    }

    std::unique_ptr<LateRenderer> late;
    std::unique_ptr<rvb::room::LateDesign> designs[2];
    std::vector<float> input;
    float outL[kBlock] {}, outR[kBlock] {};
};

void setRealTimeFactor (benchmark::State& state)
{
    state.counters["rtf"] = benchmark::Counter (kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// One steady slot (the fast path), with and without a bridge.
void lateSteadySlot (benchmark::State& state)
{
    LateBench b (state.range (0) != 0);
    std::int64_t position = 0;
    for (auto _ : state)
        b.block (position);
    setRealTimeFactor (state);
}
BENCHMARK (lateSteadySlot)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// A new incompatible design every 150 ms: two or three slots render at once, with starts,
// fades, retiring and pre-clearing included.
void lateSlotChanges (benchmark::State& state)
{
    LateBench b (true);
    std::int64_t position = 0;
    int which = 0;
    for (auto _ : state)
    {
        if (position % 7168 == 0)
            b.late->install (*b.designs[which ^= 1]);
        b.block (position);
    }
    setRealTimeFactor (state);
}
BENCHMARK (lateSlotChanges)->Unit (benchmark::kMicrosecond);

// Coefficients gliding in place every 40 ms (same structure, new gains and equaliser).
void lateInPlaceGlides (benchmark::State& state)
{
    LateBench b (true);
    auto other = test::makeLateDesign (kRate, 2.5, 1.0, true);
    other->lateEqMid[0] = test::peakStage (700.0, 3.0, kRate);
    std::int64_t position = 0;
    int which = 0;
    for (auto _ : state)
    {
        if (position % 1920 == 0)
            b.late->install ((which ^= 1) != 0 ? *other : *b.designs[0]);
        b.block (position);
    }
    setRealTimeFactor (state);
}
BENCHMARK (lateInPlaceGlides)->Unit (benchmark::kMicrosecond);
} // namespace
