// The whole plug-in (RoomProcessor, real-time mode) at 48 kHz in 128-sample blocks, against
// juce::dsp::Reverb on the same input in the same run, and the worst block while the room width
// sweeps for ten seconds. Counters:
//   cpu_pct          plug-in: percent of one core for real-time rendering (thread CPU time)
//   reverb_cpu_pct   juce::dsp::Reverb on the same input
//   x_reverb         plug-in cost over juce::dsp::Reverb's
//   worst_block_ms / block_ms and worst_over_block (the worst block's wall time over its own
//   duration); worst_cpu_over_block the same in the thread's CPU time (preemption left out)
#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <memory>
#include <random>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
constexpr int kBlock = 128;
constexpr int kBlocksPerSecond = 375; // 48000 / 128

void setPlain (qv::room::RoomProcessor& p, const juce::String& id, float value)
{
    auto* param = p.getValueTreeState().getParameter (id);
    jassert (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Large room, long decay, all eight equaliser bands on as 48 dB/oct cuts.
void makeWorstCase (qv::room::RoomProcessor& p)
{
    using namespace qv::room;
    setPlain (p, ids::kRoomWidthM, 20.0f);
    setPlain (p, ids::kRoomDepthM, 25.0f);
    setPlain (p, ids::kRoomHeightM, 10.0f);
    setPlain (p, ids::kDecayS, 8.0f);
    setPlain (p, ids::kSurfaces, 2.0f);
    setPlain (p, ids::kPostEqOn, 1.0f);
    for (int band = 1; band <= kNumEqBands; ++band)
    {
        setPlain (p, bandParamId (band, ids::kBandOn), 1.0f);
        setPlain (p, bandParamId (band, ids::kBandType), band % 2 == 1 ? 3.0f : 4.0f);
        setPlain (p, bandParamId (band, ids::kBandFreqHz), band % 2 == 1 ? 20.0f * (float) band : 20000.0f - 500.0f * (float) band);
        setPlain (p, bandParamId (band, ids::kBandSlopeDb), 48.0f);
    }
}

juce::AudioBuffer<float> noiseSecond()
{
    juce::AudioBuffer<float> b (2, (int) kRate);
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, d (rng));
    return b;
}

double secondsSince (Clock::time_point t) { return std::chrono::duration<double> (Clock::now() - t).count(); }

// CPU time of the calling thread: unlike the wall clock, it leaves out time the thread was
// preempted by other work on a busy machine.
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

void renderCost (benchmark::State& state)
{
    auto processor = std::make_unique<qv::room::RoomProcessor>();
    processor->setPlayConfigDetails (2, 2, kRate, kBlock);
    if (state.range (0) != 0)
        makeWorstCase (*processor);
    // The first prepare hands the parameters to the engine; the second designs them synchronously.
    processor->prepareToPlay (kRate, kBlock);
    juce::MidiBuffer midi;
    {
        juce::AudioBuffer<float> warm (2, kBlock);
        warm.clear();
        processor->processBlock (warm, midi);
    }
    processor->releaseResources();
    processor->prepareToPlay (kRate, kBlock);

    juce::dsp::Reverb reverb;
    reverb.prepare ({ kRate, (juce::uint32) kBlock, 2 });

    const auto input = noiseSecond();
    juce::AudioBuffer<float> block (2, kBlock);
    double pluginS = 0.0, reverbS = 0.0;
    for (auto _ : state)
    {
        double t = threadCpuSeconds();
        for (int b = 0; b < kBlocksPerSecond; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, b * kBlock, kBlock);
            processor->processBlock (block, midi);
        }
        const double p = threadCpuSeconds() - t;
        t = threadCpuSeconds();
        for (int b = 0; b < kBlocksPerSecond; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, b * kBlock, kBlock);
            juce::dsp::AudioBlock<float> audio (block);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
        }
        const double r = threadCpuSeconds() - t;
        pluginS += p;
        reverbS += r;
        state.SetIterationTime (p);
        benchmark::DoNotOptimize (block.getSample (0, 0));
    }
    const double audioS = (double) state.iterations();
    state.counters["cpu_pct"] = 100.0 * pluginS / audioS;
    state.counters["reverb_cpu_pct"] = 100.0 * reverbS / audioS;
    state.counters["x_reverb"] = pluginS / reverbS;
    state.counters["tail_s"] = processor->getTailLengthSeconds();
    processor->releaseResources();
}
BENCHMARK (renderCost)->ArgName ("worst")->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (2.0);

// Ten seconds of blocks while the width sweeps 4 m -> 16 m -> 4 m twice: design requests, slot
// starts and cross-fades on the audio thread, worker designs beside it.
void widthSweepWorstBlock (benchmark::State& state)
{
    auto processor = std::make_unique<qv::room::RoomProcessor>();
    processor->setPlayConfigDetails (2, 2, kRate, kBlock);
    processor->prepareToPlay (kRate, kBlock);
    const auto input = noiseSecond();
    juce::AudioBuffer<float> block (2, kBlock);
    juce::MidiBuffer midi;
    double worstS = 0.0, totalS = 0.0, worstCpuS = 0.0;
    const int blocks = 10 * kBlocksPerSecond;
    for (auto _ : state)
    {
        for (int b = 0; b < blocks; ++b)
        {
            const double phase = (double) b / (double) blocks * 2.0; // two sweeps
            const double widthM = 4.0 * std::pow (4.0, 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * phase));
            setPlain (*processor, qv::room::ids::kRoomWidthM, (float) widthM);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, (b % kBlocksPerSecond) * kBlock, kBlock);
            const double cpu = threadCpuSeconds();
            const auto t = Clock::now();
            processor->processBlock (block, midi);
            const double s = secondsSince (t);
            worstCpuS = std::max (worstCpuS, threadCpuSeconds() - cpu);
            worstS = std::max (worstS, s);
            totalS += s;
        }
        state.SetIterationTime (totalS);
    }
    const double blockS = kBlock / kRate;
    state.counters["worst_block_ms"] = 1000.0 * worstS;
    state.counters["block_ms"] = 1000.0 * blockS;
    state.counters["worst_over_block"] = worstS / blockS;
    state.counters["worst_cpu_over_block"] = worstCpuS / blockS;
    state.counters["mean_over_block"] = totalS / blocks / blockS;
    processor->releaseResources();
}
BENCHMARK (widthSweepWorstBlock)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
