// Cost of the late network's ingredients for the default room at 48 kHz: the FDN configuration
// (delays and per-line decay fits) and the unit responses, with an empty cache and with a warm one.

#include "design/AirAbsorption.h"
#include "design/CaseDef.h"
#include "design/DesignC.h"
#include "design/S1Cache.h"
#include "design/SceneModel.h"
#include "design/UnitResponse.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace qv::rvb::room::design;

constexpr double kFs = 48000.0;

cp::CaseDef defaultRoom()
{
    return cp::makeCaseDef (a1::Params {}, 1.0);
}

// The CaseDef is captured by value, so the returned function stays usable after the caller's copy
// is gone.
DecayFunction decayOf (const cp::CaseDef& c)
{
    return [c] (double hz) { return decayAt (hz, c.params.decayS, c.lowDecayX, c.materialOffset); };
}

// The length the plan asks for, from the room's scene.
int planLengthMs (const cp::DesignC& d)
{
    // The static means the default room's scene is built once, on the first call, and reused for
    // every later call whatever d is; only that first call pays for building it.
    static const auto bandEnds = cp::unitResponseBandEnds (sb::buildSceneT (defaultRoom()));
    return cp::unitResponseLengthMs (bandEnds, d);
}

void reportChoice (benchmark::State& state, const cp::DesignC& d)
{
    // The sections counter is always one more than the shelf count, e.g. hfChoice 2 reports 3
    // sections.
    state.counters["shelves"] = d.hfChoice;
    state.counters["sections"] = d.hfChoice + 1;
    state.counters["maxDelayMs"] = d.maxDelayMs;
}

void BM_FdnConfigCold (benchmark::State& state)
{
    const auto c = defaultRoom();
    // d is declared outside the loop so the last iteration's configuration outlives it and can be
    // reported.
    std::shared_ptr<const cp::DesignC> d;
    for (auto _ : state)
    {
        // A fresh cache each iteration makes every call a miss, so each iteration builds the whole
        // configuration; Iterations(3) keeps that affordable.
        cp::S1Cache cache;
        d = cp::cachedDesignC (cache, c, kFs, decayOf (c));
        benchmark::DoNotOptimize (d.get());
    }
    reportChoice (state, *d);
}
BENCHMARK (BM_FdnConfigCold)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_FdnConfigWarm (benchmark::State& state)
{
    const auto c = defaultRoom();
    cp::S1Cache cache;
    // This first call fills the cache before timing starts, so the loop measures cache hits;
    // building the decay function is included in each timed call.
    auto d = cp::cachedDesignC (cache, c, kFs, decayOf (c));
    for (auto _ : state)
    {
        d = cp::cachedDesignC (cache, c, kFs, decayOf (c));
        benchmark::DoNotOptimize (d.get());
    }
    reportChoice (state, *d);
}
BENCHMARK (BM_FdnConfigWarm)->Unit (benchmark::kMicrosecond);

void BM_MeasureUnitCold (benchmark::State& state)
{
    const auto c = defaultRoom();
    // The configuration lives in its own cache, built once before timing, so only the unit
    // response starts cold in each iteration.
    cp::S1Cache configs;
    const auto d = cp::cachedDesignC (configs, c, kFs, decayOf (c));
    for (auto _ : state)
    {
        cp::S1Cache cache;
        auto u = cp::cachedUnitResponse (cache, *d, planLengthMs (*d));
        benchmark::DoNotOptimize (u.get());
    }
    state.counters["lengthMs"] = planLengthMs (*d);
    reportChoice (state, *d);
}
BENCHMARK (BM_MeasureUnitCold)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_MeasureUnitWarm (benchmark::State& state)
{
    const auto c = defaultRoom();
    cp::S1Cache cache;
    const auto d = cp::cachedDesignC (cache, c, kFs, decayOf (c));
    auto u = cp::cachedUnitResponse (cache, *d, planLengthMs (*d));
    for (auto _ : state)
    {
        u = cp::cachedUnitResponse (cache, *d, planLengthMs (*d));
        benchmark::DoNotOptimize (u.get());
    }
    state.counters["lengthMs"] = planLengthMs (*d);
}
BENCHMARK (BM_MeasureUnitWarm)->Unit (benchmark::kMicrosecond);
} // namespace
