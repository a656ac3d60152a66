// Cost of a complete room design on one core. Cold: an empty design cache, as after every prepare
// (the process-wide tables are built once, before timing). Warm: the cache holds the room and only
// the listener moved, as after a knob move. Targets: cold below 250 ms, warm below 50 ms.

#include "design/CaseDef.h"
#include "design/DesignRoom.h"
#include "design/S1Cache.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using namespace qv::rvb::room;
using namespace qv::rvb::room::design;

cp::CaseDef defaultRoom()
{
    return cp::makeCaseDef (a1::Params {}, 1.0);
}

cp::CaseDef longDecayLargeRoom()
{
    a1::Params p;
    p.widthM = 20.0;
    p.depthM = 25.0;
    p.heightM = 10.0;
    p.decayS = 6.0;
    p.surface = "masonry";
    return cp::makeCaseDef (p, 1.5);
}

void warmTables (const cp::CaseDef& c, double fs)
{
    static auto scratch = std::make_unique<RoomDesignRT>();
    cp::S1Cache cache;
    designRoom (c, fs, {}, *scratch, nullptr, &cache);
}

void designCold (benchmark::State& state, const cp::CaseDef& c, double fs)
{
    warmTables (c, fs);
    auto out = std::make_unique<RoomDesignRT>();
    for (auto _ : state)
    {
        cp::S1Cache cache;
        benchmark::DoNotOptimize (designRoom (c, fs, {}, *out, nullptr, &cache));
    }
    state.counters["valid"] = out->valid ? 1 : 0;
}

void designWarm (benchmark::State& state, cp::CaseDef c, double fs)
{
    auto out = std::make_unique<RoomDesignRT>();
    cp::S1Cache cache;
    designRoom (c, fs, {}, *out, nullptr, &cache);
    int step = 0;
    for (auto _ : state)
    {
        c.params.listenerX = 0.5 + 0.01 * (++step % 20); // a listener move keeps the cached network
        benchmark::DoNotOptimize (designRoom (c, fs, {}, *out, nullptr, &cache));
    }
    state.counters["valid"] = out->valid ? 1 : 0;
}

void BM_DesignRoomCold48k (benchmark::State& s) { designCold (s, defaultRoom(), 48000.0); }
void BM_DesignRoomWarm48k (benchmark::State& s) { designWarm (s, defaultRoom(), 48000.0); }
void BM_DesignRoomCold44k (benchmark::State& s) { designCold (s, defaultRoom(), 44100.0); }
void BM_DesignRoomWarm44k (benchmark::State& s) { designWarm (s, defaultRoom(), 44100.0); }
void BM_DesignRoomColdLongLarge48k (benchmark::State& s) { designCold (s, longDecayLargeRoom(), 48000.0); }
void BM_DesignRoomWarmLongLarge48k (benchmark::State& s) { designWarm (s, longDecayLargeRoom(), 48000.0); }

BENCHMARK (BM_DesignRoomCold48k)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_DesignRoomWarm48k)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (BM_DesignRoomCold44k)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_DesignRoomWarm44k)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (BM_DesignRoomColdLongLarge48k)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_DesignRoomWarmLongLarge48k)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
