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
