// The late network's decay fits (line fits and shelf-count checks) of rooms along the offline
// bounce's width, decay and low-decay ramps, each fitted afresh as on a fit-cache miss, with 1 to 8
// design threads. Wall time per room.

#include "design/AirAbsorption.h"
#include "design/CaseDef.h"
#include "design/DecayFits.h"
#include "design/DesignThreadPool.h"
#include "design/FdnC.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace qv::rvb::room::design;

constexpr double kFs = 48000.0;

struct Room
{
    std::vector<int> delays;
    DecayFunction decayS;
};

DecayFunction decayOf (const cp::CaseDef& c)
{
    return [c] (double hz) { return decayAt (hz, c.params.decayS, c.lowDecayX, c.materialOffset); };
}

std::vector<Room> rampRooms()
{
    std::vector<Room> rooms;
    auto add = [&] (double width, double decay, double lowX)
    {
        a1::Params p;
        p.widthM = width;
        p.decayS = decay;
        const auto c = cp::makeCaseDef (p, lowX);
        rooms.push_back ({ makeFdnDelays (p, kFs, cp::kPlanFdnSeed).delays,
                           decayOf (c) });
    };
    for (const double width : { 3.2, 6.3, 9.4, 12.6 })
        add (width, 0.8, 1.0);
    for (const double decay : { 0.24, 1.0, 2.2, 3.3 })
        add (6.0, decay, 1.0);
    for (const double lowX : { 0.66, 1.5 })
        add (6.0, 0.8, lowX);
    return rooms;
}

void decayFitsOfRampRooms (benchmark::State& state)
{
    const auto rooms = rampRooms();
    const ScopedDesignThreads threads ((int) state.range (0));
    for (auto _ : state)
        for (const auto& room : rooms)
        {
            auto fits = fitFdnDecay (room.delays, kFs, room.decayS);
            benchmark::DoNotOptimize (fits.lineFits.data());
        }
    state.counters["ms_per_room"] = benchmark::Counter ((double) rooms.size() * 1e-3,
                                                        benchmark::Counter::kIsIterationInvariantRate
                                                            | benchmark::Counter::kInvert);
}
BENCHMARK (decayFitsOfRampRooms)->ArgName ("threads")->Arg (1)->Arg (2)->Arg (8)->UseRealTime()->Unit (benchmark::kMillisecond);

// Successive rooms of a width ramp in a large room (two to five of the sixteen delays change from
// one network to the next) and of a low-decay ramp (every target changes; each room needs two
// shelves), fitted one after another as a bounce does on fit-cache misses, with and without the
// store that keeps line fits between networks. Wall time per room.
std::vector<Room> successiveRooms (int ramp)
{
    std::vector<Room> rooms;
    for (int i = 0; i < 16; ++i)
    {
        a1::Params p;
        if (ramp == 0)
        {
            p.widthM = 14.0 + 0.02 * i;
            p.depthM = 20.0;
            p.heightM = 8.0;
        }
        p.decayS = 0.8;
        const auto c = cp::makeCaseDef (p, ramp == 0 ? 1.0 : 1.4 + 0.01 * i);
        auto delays = makeFdnDelays (p, kFs, cp::kPlanFdnSeed).delays;
        if (ramp == 0 && ! rooms.empty() && delays == rooms.back().delays)
            continue; // the fit cache has it
        rooms.push_back ({ std::move (delays),
                           decayOf (c) });
    }
    return rooms;
}

void decayFitsOfSuccessiveRooms (benchmark::State& state)
{
    const auto rooms = successiveRooms ((int) state.range (0));
    const ScopedDesignThreads threads ((int) state.range (1));
    const bool kept = state.range (2) != 0;
    for (auto _ : state)
    {
        att::LineFitStore store;
        for (const auto& room : rooms)
        {
            auto fits = fitFdnDecay (room.delays, kFs, room.decayS, kept ? &store : nullptr);
            benchmark::DoNotOptimize (fits.lineFits.data());
        }
    }
    state.counters["ms_per_room"] = benchmark::Counter ((double) rooms.size() * 1e-3,
                                                        benchmark::Counter::kIsIterationInvariantRate
                                                            | benchmark::Counter::kInvert);
}
BENCHMARK (decayFitsOfSuccessiveRooms)
    ->ArgNames ({ "ramp", "threads", "store" })
    ->ArgsProduct ({ { 0, 1 }, { 1, 8 }, { 0, 1 } })
    ->UseRealTime()
    ->Unit (benchmark::kMillisecond);
} // namespace
