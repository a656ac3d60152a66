#include "design/CaseDef.h"
#include "design/DesignRoom.h"
#include "engine/DirectPath.h"
#include "engine/EarlyFieldRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace qv::rvb::room;

// The early worker's design of the default room (6 x 7 x 3 m) at 48 kHz.
void designEarlyDefaultRoom (benchmark::State& state)
{
    const auto caseDef = design::cp::makeCaseDef (design::a1::Params {}, 1.0);
    auto out = std::make_unique<EarlyDesignRT>();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (designEarly (caseDef, 48000.0, {}, *out));
        benchmark::DoNotOptimize (out->earlyHash);
    }
    state.counters["lanes"] = out->early.laneCount;
}
BENCHMARK (designEarlyDefaultRoom)->Unit (benchmark::kMicrosecond);

// The early field prepared with a first design, a second of test input and a block of output.
struct EarlyRig
{
    qv::room::EarlyFieldRenderer renderer;
    std::vector<float> inL = std::vector<float> (48000), inR = std::vector<float> (48000);
    std::vector<float> outL = std::vector<float> (128), outR = std::vector<float> (128);

    explicit EarlyRig (const EarlyFieldDesign& first)
    {
        renderer.prepare (48000.0, 0.6, 0.03);
        renderer.loadFirst (first);
        for (std::size_t i = 0; i < inL.size(); ++i)
        {
            inL[i] = std::sin (0.01f * static_cast<float> (i));
            inR[i] = std::cos (0.013f * static_cast<float> (i));
        }
    }

    // One second in chunks of `chunk` <= 128 samples; `beforeChunk (start)` may install a design.
    template <typename BeforeChunk>
    void renderSecond (BeforeChunk&& beforeChunk, int chunk = 128)
    {
        for (int start = 0; start < 48000; start += chunk)
        {
            beforeChunk (start);
            const auto early = renderer.process (inL.data() + start, inR.data() + start, outL.data(), outR.data(), chunk,
                                                 (start + chunk) % 128 == 0);
            benchmark::DoNotOptimize (early.left);
            benchmark::DoNotOptimize (early.right);
        }
    }
};

// One second of stereo audio at 48 kHz through the default room's early field, in chunks of 128
// or 32 samples: steady lanes (changing 0), or a design change every 4,096 samples that alternates
// a glide and a cross-fade (changing 1).
void earlyFieldSecondOfStereo (benchmark::State& state)
{
    const bool changing = state.range (0) != 0;
    const int chunk = static_cast<int> (state.range (1));
    auto caseDef = design::cp::makeCaseDef (design::a1::Params {}, 1.0);
    auto a = std::make_unique<EarlyDesignRT>();
    auto b = std::make_unique<EarlyDesignRT>();
    auto c = std::make_unique<EarlyDesignRT>();
    designEarly (caseDef, 48000.0, {}, *a);
    caseDef.params.listenerX += 0.002;
    designEarly (caseDef, 48000.0, {}, *b);
    caseDef.params.sourceY += 0.2;
    designEarly (caseDef, 48000.0, {}, *c);
    const EarlyFieldDesign* cycle[] { &b->early, &a->early, &c->early, &a->early };

    auto rig = std::make_unique<EarlyRig> (a->early);
    int changes = 0;
    for (auto _ : state)
        rig->renderSecond (
            [&] (int start) {
                if (changing && start % 4096 == 0)
                    rig->renderer.install (*cycle[changes++ % 4]);
            },
            chunk);
    state.counters["lanes"] = a->early.laneCount;
    state.counters["blocksAhead"] = static_cast<double> (rig->renderer.blocksRenderedAhead());
}
BENCHMARK (earlyFieldSecondOfStereo)
    ->ArgNames ({ "changing", "chunk" })
    ->Args ({ 0, 128 })
    ->Args ({ 1, 128 })
    ->Args ({ 0, 32 })
    ->Unit (benchmark::kMillisecond);

// One second of stereo audio at 48 kHz through the default room's early field while the listener
// keeps moving 5 cm back and forth: a new design every 512 samples, so every lane glides and
// ramps throughout; in chunks of 128 or 32 samples.
void earlyFieldGlidingSecondOfStereo (benchmark::State& state)
{
    const int chunk = static_cast<int> (state.range (0));
    auto caseDef = design::cp::makeCaseDef (design::a1::Params {}, 1.0);
    auto a = std::make_unique<EarlyDesignRT>();
    auto b = std::make_unique<EarlyDesignRT>();
    designEarly (caseDef, 48000.0, {}, *a);
    caseDef.params.listenerX += 0.05;
    designEarly (caseDef, 48000.0, {}, *b);

    auto rig = std::make_unique<EarlyRig> (a->early);
    int changes = 0;
    for (auto _ : state)
        rig->renderSecond ([&] (int start) {
            if (start % 512 == 0)
                rig->renderer.install (changes++ % 2 != 0 ? a->early : b->early);
        }, chunk);
    state.counters["fading"] = rig->renderer.isFading() ? 1 : 0;
}
BENCHMARK (earlyFieldGlidingSecondOfStereo)->ArgName ("chunk")->Arg (128)->Arg (32)->Unit (benchmark::kMillisecond);

// One second of stereo audio at 48 kHz through the default room's four direct taps.
void directPathSecondOfStereo (benchmark::State& state)
{
    auto out = std::make_unique<EarlyDesignRT>();
    designEarly (design::cp::makeCaseDef (design::a1::Params {}, 1.0), 48000.0, {}, *out);
    qv::room::DirectPath path;
    path.prepare (48000.0, 0.25);
    path.loadFirst (out->direct);
    std::vector<float> in (48000, 0.25f), outL (128), outR (128);
    for (auto _ : state)
        for (int start = 0; start < 48000; start += 128)
        {
            const int n = std::min (128, 48000 - start);
            path.process (in.data() + start, in.data() + start, outL.data(), outR.data(), n, true, true);
            benchmark::DoNotOptimize (outL.data());
        }
}
BENCHMARK (directPathSecondOfStereo)->Unit (benchmark::kMillisecond);
} // namespace
