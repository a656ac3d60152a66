// designRoom with an empty design cache (cold) and with the cache of a previous run of the same
// case (warm), for the default room and a large room with a long decay, at 48 kHz; designEarly for
// the large room (the default room's is in EarlyBench).
#include "design/CaseDef.h"
#include "design/DesignRoom.h"
#include "design/RoomDesignRT.h"
#include "design/S1Cache.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
namespace cp = qv::rvb::room::design::cp;
namespace a1 = qv::rvb::room::design::a1;

cp::CaseDef roomCase (bool large)
{
    a1::Params p;
    if (large)
    {
        p.widthM = 20.0;
        p.depthM = 25.0;
        p.heightM = 10.0;
        p.decayS = 8.0;
        p.surface = "masonry";
    }
    return cp::makeCaseDef (p, 1.0);
}

void designRoomCold (benchmark::State& state)
{
    const auto c = roomCase (state.range (0) != 0);
    auto design = std::make_unique<qv::rvb::room::RoomDesignRT>();
    for (auto _ : state)
    {
        cp::S1Cache cache;
        std::string message;
        *design = {};
        if (! qv::rvb::room::designRoom (c, 48000.0, {}, *design, &message, &cache))
        {
            state.SkipWithError (message.c_str());
            break;
        }
        benchmark::DoNotOptimize (design->valid);
    }
}
BENCHMARK (designRoomCold)->ArgName ("large_long")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3);

void designRoomWarm (benchmark::State& state)
{
    const auto c = roomCase (state.range (0) != 0);
    auto design = std::make_unique<qv::rvb::room::RoomDesignRT>();
    cp::S1Cache cache;
    std::string message;
    if (! qv::rvb::room::designRoom (c, 48000.0, {}, *design, &message, &cache))
    {
        state.SkipWithError (message.c_str());
        return;
    }
    for (auto _ : state)
    {
        *design = {};
        qv::rvb::room::designRoom (c, 48000.0, {}, *design, nullptr, &cache);
        benchmark::DoNotOptimize (design->valid);
    }
}
BENCHMARK (designRoomWarm)->ArgName ("large_long")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void designEarlyLargeLongRoom (benchmark::State& state)
{
    const auto c = roomCase (true);
    auto design = std::make_unique<qv::rvb::room::EarlyDesignRT>();
    for (auto _ : state)
    {
        std::string message;
        *design = {};
        if (! qv::rvb::room::designEarly (c, 48000.0, {}, *design, &message))
        {
            state.SkipWithError (message.c_str());
            break;
        }
        benchmark::DoNotOptimize (design->valid);
    }
}
BENCHMARK (designEarlyLargeLongRoom)->Unit (benchmark::kMillisecond);
} // namespace
