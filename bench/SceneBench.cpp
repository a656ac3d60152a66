#include "design/SceneModel.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace qv::rvb::room::design;

// The scene of the default room (6 x 7 x 3 m, 0.8 s), the model every full design starts from.
// The solver's acoustic model always works at 48 kHz.
void sceneDefaultRoom (benchmark::State& state)
{
    const auto caseDef = cp::makeCaseDef (a1::Params {}, 1.0);
    for (auto _ : state)
    {
        auto scene = sb::buildSceneT (caseDef);
        benchmark::DoNotOptimize (scene.tEndMs);
    }
}
BENCHMARK (sceneDefaultRoom)->Unit (benchmark::kMillisecond);

// The largest room with the longest decay of the range (20 x 25 x 10 m, 8 s, treated): a tail of
// about 15 s, the longest diffuse field a redesign makes.
void sceneLargeRoomLongDecay (benchmark::State& state)
{
    a1::Params p;
    p.widthM = 20.0;
    p.depthM = 25.0;
    p.heightM = 10.0;
    p.decayS = 8.0;
    p.surface = "treated";
    const auto caseDef = cp::makeCaseDef (p, 1.0);
    for (auto _ : state)
    {
        auto scene = sb::buildSceneT (caseDef);
        benchmark::DoNotOptimize (scene.tEndMs);
    }
}
BENCHMARK (sceneLargeRoomLongDecay)->Unit (benchmark::kMillisecond);

void sceneGeometryDefaultRoom (benchmark::State& state)
{
    const a1::Params params;
    for (auto _ : state)
    {
        auto g = sb::makeSceneGeometry (params);
        benchmark::DoNotOptimize (g.culledCount);
    }
}
BENCHMARK (sceneGeometryDefaultRoom)->Unit (benchmark::kMicrosecond);
} // namespace
