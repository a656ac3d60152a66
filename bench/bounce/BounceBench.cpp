// Offline bounce speed: the whole plug-in (RoomProcessor, non-real-time mode) renders ten seconds of
// noise at 48 kHz in 512-sample blocks while room parameters ramp over the whole render, each
// alone and all together. Offline, every design runs inside the audio call (at most once per 800
// samples), so the design time sets the speed. Each case runs on one core (the rendering thread
// pinned to the core it is on) and with every core the process may use.
// Counters:
//   x_realtime       seconds of audio rendered per second of wall time
//   cpu_x_realtime   seconds of audio per second of the process's CPU time (all threads)
//   designs          design steps in the render
//   ms_per_design    wall time per design step (render time included)
//   load_1min        the machine's one-minute load average when the case started
#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <sched.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSeconds = 10;
constexpr int kTotalSamples = kSeconds * (int) kRate;

enum RampCase
{
    width,
    depth,
    height,
    decay,
    lowDecay,
    surfaces,
    source,
    listener,
    all,
    caseCount
};

const char* caseName (int c)
{
    static constexpr std::array<const char*, caseCount> names { "width", "depth", "height", "decay", "low_decay",
                                                                "surfaces", "source", "listener", "all" };
    return names[(std::size_t) c];
}

struct Ramp
{
    const char* id;
    float from, to; // plain values; the ramp is linear in the parameter's normalised range
};

// Room controls sweep 0.2 to 0.8 of their range (width 3.2 to 12.6 m, depth 3.3 to 15 m, height
// 2.8 to 7.5 m, decay 0.24 to 3.3 s, low decay 0.66 to 1.5 x); surfaces step through all four;
// source and listener move inside the default 6 x 7 x 3 m room, apart from each other (in the
// case that ramps everything, the walls stop them while the room is smaller).
std::vector<Ramp> rampsOf (int c)
{
    using namespace qv::room::ids;
    const Ramp w { kRoomWidthM, 3.1698f, 12.619f }, d { kRoomDepthM, 3.3074f, 15.117f },
        h { kRoomHeightM, 2.7822f, 7.5486f }, t { kDecayS, 0.24022f, 3.3302f }, low { kLowDecayX, 0.6598f, 1.5157f },
        surf { kSurfaces, 0.0f, 3.0f };
    const std::vector<Ramp> src { { kSourceXM, -1.2f, 1.2f }, { kSourceYM, 4.0f, 6.0f }, { kSourceHeightM, 1.0f, 2.0f } };
    const std::vector<Ramp> lis { { kListenerXM, 1.0f, -1.0f }, { kListenerYM, 1.2f, 3.0f }, { kListenerHeightM, 1.2f, 1.8f } };
    switch (c)
    {
        case width: return { w };
        case depth: return { d };
        case height: return { h };
        case decay: return { t };
        case lowDecay: return { low };
        case surfaces: return { surf };
        case source: return src;
        case listener: return lis;
        default:
        {
            std::vector<Ramp> every { w, d, h, t, low, surf };
            every.insert (every.end(), src.begin(), src.end());
            every.insert (every.end(), lis.begin(), lis.end());
            return every;
        }
    }
}

juce::AudioBuffer<float> noise (int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, d (rng));
    return b;
}

double processCpuSeconds()
{
    rusage u {};
    getrusage (RUSAGE_SELF, &u);
    return (double) u.ru_utime.tv_sec + 1e-6 * (double) u.ru_utime.tv_usec + (double) u.ru_stime.tv_sec
           + 1e-6 * (double) u.ru_stime.tv_usec;
}

double loadAverage()
{
    double load[1] {};
    return getloadavg (load, 1) == 1 ? load[0] : -1.0;
}

// Pins the calling thread to the core it runs on, or leaves it as it is; restores on destruction.
class ThreadPin
{
public:
    explicit ThreadPin (bool oneCore)
    {
        CPU_ZERO (&saved);
        pinned = oneCore && sched_getaffinity (0, sizeof (saved), &saved) == 0;
        if (! pinned)
            return;
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (std::max (0, sched_getcpu()), &one);
        pinned = sched_setaffinity (0, sizeof (one), &one) == 0;
    }
    ~ThreadPin()
    {
        if (pinned)
            sched_setaffinity (0, sizeof (saved), &saved);
    }
    ThreadPin (const ThreadPin&) = delete;
    ThreadPin& operator= (const ThreadPin&) = delete;

private:
    cpu_set_t saved;
    bool pinned = false;
};

// Sets every ramp to its value at position x (0..1) of the render.
void setRamps (qv::room::RoomProcessor& p, const std::vector<Ramp>& ramps, float x)
{
    for (const auto& r : ramps)
    {
        auto* param = p.getValueTreeState().getParameter (r.id);
        jassert (param != nullptr);
        const float from = param->convertTo0to1 (r.from), to = param->convertTo0to1 (r.to);
        param->setValueNotifyingHost (from + (to - from) * x);
    }
}

// Args: ramp case, one core (1) or every core (0).
void bounce (benchmark::State& state)
{
    const int rampCase = (int) state.range (0);
    const bool oneCore = state.range (1) != 0;
    state.SetLabel (std::string (caseName (rampCase)) + (oneCore ? " 1 core" : " all cores"));
    const auto ramps = rampsOf (rampCase);
    const auto input = noise (kTotalSamples);
    const double load = loadAverage();

    double wallS = 0.0, cpuS = 0.0;
    std::int64_t designs = 0;
    for (auto _ : state)
    {
        // Pinned before the processor exists, so the engine sees one core when it goes offline.
        const ThreadPin pin (oneCore);
        auto processor = std::make_unique<qv::room::RoomProcessor>();
        processor->setPlayConfigDetails (2, 2, kRate, kBlock);
        processor->setNonRealtime (true);
        setRamps (*processor, ramps, 0.0f);
        processor->prepareToPlay (kRate, kBlock);
        // Design steps as the engine counts them: a changed room, at most once per 800 samples.
        auto lastDesign = qv::room::RoomEngineHost::designPartOf (processor->makeEngineParams());
        std::int64_t sinceDesign = 800;

        juce::AudioBuffer<float> block (2, kBlock);
        juce::MidiBuffer midi;
        const double cpu0 = processCpuSeconds();
        const auto t0 = Clock::now();
        for (int start = 0; start < kTotalSamples; start += kBlock)
        {
            const int n = std::min (kBlock, kTotalSamples - start);
            setRamps (*processor, ramps, (float) start / (float) kTotalSamples);
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);
            processor->processBlock (block, midi);
            const auto design = qv::room::RoomEngineHost::designPartOf (processor->makeEngineParams());
            if (! (design == lastDesign) && sinceDesign >= 800)
            {
                ++designs;
                lastDesign = design;
                sinceDesign = 0;
            }
            sinceDesign += n;
        }
        const double s = std::chrono::duration<double> (Clock::now() - t0).count();
        cpuS += processCpuSeconds() - cpu0;
        wallS += s;
        state.SetIterationTime (s);
        benchmark::DoNotOptimize (block.getSample (0, 0));
        processor->releaseResources();
    }
    const double audioS = (double) kSeconds * (double) state.iterations();
    state.counters["x_realtime"] = audioS / wallS;
    state.counters["cpu_x_realtime"] = audioS / cpuS;
    state.counters["designs"] = (double) designs / (double) state.iterations();
    state.counters["ms_per_design"] = designs > 0 ? 1000.0 * wallS / (double) designs : 0.0;
    state.counters["load_1min"] = load;
}

void cases (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "case", "one_core" });
    for (int c = 0; c < caseCount; ++c)
        for (const int oneCore : { 1, 0 })
            b->Args ({ c, oneCore });
}
BENCHMARK (bounce)->Apply (cases)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (1);
} // namespace
