// Cost of building each procedural surface texture, level 0 and its smaller levels, on one core.
#include "ui/room/textures/TextureRecipes.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace qv::room::ui;

// Each iteration builds a complete texture anew through the recipe function given as the template
// argument. DoNotOptimize on its level data keeps that build from being optimised away.
template <SurfaceTexture (*make)()>
void buildTexture (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto texture = make();
        benchmark::DoNotOptimize (texture.levels.data());
    }
}

// Name replaces the template's spelled-out name in the output with the texture's short name.
BENCHMARK (buildTexture<makeTimberFloorTexture>)->Name ("TimberFloor")->Unit (benchmark::kMillisecond);
BENCHMARK (buildTexture<makeTimberWallTexture>)->Name ("TimberWall")->Unit (benchmark::kMillisecond);
BENCHMARK (buildTexture<makePlasterFloorTexture>)->Name ("PlasterFloor")->Unit (benchmark::kMillisecond);
BENCHMARK (buildTexture<makePlasterWallTexture>)->Name ("PlasterWall")->Unit (benchmark::kMillisecond);
BENCHMARK (buildTexture<makeMasonryFloorTexture>)->Name ("MasonryFloor")->Unit (benchmark::kMillisecond);
BENCHMARK (buildTexture<makeMasonryWallTexture>)->Name ("MasonryWall")->Unit (benchmark::kMillisecond);
BENCHMARK (buildTexture<makeTreatedFloorTexture>)->Name ("TreatedFloor")->Unit (benchmark::kMillisecond);
BENCHMARK (buildTexture<makeTreatedWallTexture>)->Name ("TreatedWall")->Unit (benchmark::kMillisecond);
BENCHMARK (buildTexture<makePanelFabricTexture>)->Name ("PanelFabric")->Unit (benchmark::kMillisecond);
} // namespace
