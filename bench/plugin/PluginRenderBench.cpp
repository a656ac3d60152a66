// The whole plug-in (RoomProcessor, real-time mode) against juce::dsp::Reverb on the same input in
// the same run, at 44.1, 48 and 96 kHz in blocks of 32, 128 and 512 samples, and the worst block
// while the room width sweeps for ten seconds. Counters:
//   cpu_pct          plug-in: percent of one core for real-time rendering (thread CPU time)
//   reverb_cpu_pct   juce::dsp::Reverb on the same input
//   x_reverb         plug-in cost over juce::dsp::Reverb's
//   renderMatrix: every rate and block of the default room rendered in turn within each iteration,
//   so that their ratios share the machine's load: x_<rate>_<block> (over juce::dsp::Reverb at
//   that rate and block), b32_over_b128_<rate> and b512_over_b128_<rate> (cost per second of audio
//   over the 128-sample blocks' at that rate), r96_over_r48_<block> (96 kHz over 48 kHz).
//   renderFixed: exactly two seconds of audio per run, for instruction-count profiles
//   (valgrind --tool=callgrind --toggle-collect='*RoomProcessor::processBlock*').
//   widthSweepWorstBlock: the blocks of a ten-second width sweep (three sweeps), each block's cost
//   as a share of its own duration: cpu_* in the audio thread's own CPU time (preemption by the
//   design workers or other processes left out), wall_* in wall time beside it (on a shared
//   machine it measures preemption), instr_* in the block's user-mode instructions where the
//   machine has hardware counters (absent otherwise; thousands per block); *_worst over every
//   block, *_p999 and *_p99 the 99.9th and 99th percentiles, cpu_worst_median the median of the
//   three sweeps' worst blocks, cpu_worst_at_s where in its sweep the worst CPU block fell,
//   cpu_over_quarter how many blocks took more than a quarter of their duration. On a loaded
//   virtual machine single blocks far above the percentiles (no page fault, no context switch,
//   at times more CPU time than wall time) follow the load, not the render: read the percentiles;
//   page_faults and faulting_blocks: the audio thread's page faults inside the blocks.
//
// Pin to one core (taskset -c N) and compare ratios from one run: the machine may be loaded.
#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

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

// One second of seeded noise at the rate.
juce::AudioBuffer<float> noiseSecond (double rate)
{
    juce::AudioBuffer<float> b (2, (int) rate);
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, d (rng));
    return b;
}

// Page faults the calling thread has taken so far: each is kernel work (counted in its CPU time)
// that a real-time block should never need.
long threadPageFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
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

// One plug-in instance and one juce::dsp::Reverb at a rate and block size, fed the same second of
// noise block by block.
struct Rig
{
    Rig (double rateHz, int blockSize, bool large) : rate (rateHz), block (blockSize), input (noiseSecond (rateHz))
    {
        processor = std::make_unique<qv::room::RoomProcessor>();
        processor->setPlayConfigDetails (2, 2, rate, block);
        if (large)
            makeWorstCase (*processor);
        // The first prepare hands the parameters to the engine; the second designs them synchronously.
        processor->prepareToPlay (rate, block);
        {
            juce::AudioBuffer<float> warm (2, block);
            warm.clear();
            processor->processBlock (warm, midi);
        }
        processor->releaseResources();
        processor->prepareToPlay (rate, block);
        reverb.prepare ({ rate, (juce::uint32) block, 2 });
        buffer.setSize (2, block);
    }

    ~Rig() { processor->releaseResources(); }

    // Thread CPU seconds for one second of audio through the plug-in.
    double pluginSecond()
    {
        const double t = threadCpuSeconds();
        for (int offset = 0; offset < input.getNumSamples(); offset += block)
        {
            const int n = std::min (block, input.getNumSamples() - offset);
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input, ch, offset, n);
            processor->processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffer.getSample (0, 0));
        return threadCpuSeconds() - t;
    }

    // The same for juce::dsp::Reverb.
    double reverbSecond()
    {
        const double t = threadCpuSeconds();
        for (int offset = 0; offset < input.getNumSamples(); offset += block)
        {
            const int n = std::min (block, input.getNumSamples() - offset);
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input, ch, offset, n);
            juce::dsp::AudioBlock<float> audio (buffer);
            reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
        }
        benchmark::DoNotOptimize (buffer.getSample (0, 0));
        return threadCpuSeconds() - t;
    }

    double rate;
    int block;
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::unique_ptr<qv::room::RoomProcessor> processor;
    juce::dsp::Reverb reverb;
};

// Args: rate in Hz, block size, large room (0 or 1).
void renderCost (benchmark::State& state)
{
    Rig rig ((double) state.range (0), (int) state.range (1), state.range (2) != 0);
    double pluginS = 0.0, reverbS = 0.0;
    for (auto _ : state)
    {
        const double p = rig.pluginSecond();
        const double r = rig.reverbSecond();
        pluginS += p;
        reverbS += r;
        state.SetIterationTime (p);
    }
    const double audioS = (double) state.iterations();
    state.counters["cpu_pct"] = 100.0 * pluginS / audioS;
    state.counters["reverb_cpu_pct"] = 100.0 * reverbS / audioS;
    state.counters["x_reverb"] = pluginS / reverbS;
    state.counters["tail_s"] = rig.processor->getTailLengthSeconds();
}
BENCHMARK (renderCost)
    ->ArgNames ({ "rate", "block", "large" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 128, 512 }, { 0 } })
    ->Args ({ 48000, 128, 1 })
    ->Args ({ 48000, 32, 1 })
    ->Args ({ 96000, 128, 1 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->MinTime (2.0);

// Two seconds of audio and nothing else: a fixed amount of work for instruction counts.
void renderFixed (benchmark::State& state)
{
    Rig rig ((double) state.range (0), (int) state.range (1), state.range (2) != 0);
    for (auto _ : state)
        state.SetIterationTime (rig.pluginSecond());
}
BENCHMARK (renderFixed)
    ->ArgNames ({ "rate", "block", "large" })
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 32, 128 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (2);

// Every rate and block of the default room, each second of audio rendered in turn, so that the
// ratios between them see the same load.
void renderMatrix (benchmark::State& state)
{
    constexpr std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };
    constexpr std::array<int, 3> blocks { 32, 128, 512 };
    std::array<std::array<std::unique_ptr<Rig>, 3>, 3> rigs;
    for (std::size_t r = 0; r < rates.size(); ++r)
        for (std::size_t b = 0; b < blocks.size(); ++b)
            rigs[r][b] = std::make_unique<Rig> (rates[r], blocks[b], false);
    std::array<std::array<double, 3>, 3> pluginS {}, reverbS {};
    for (auto _ : state)
    {
        double total = 0.0;
        for (std::size_t r = 0; r < rates.size(); ++r)
            for (std::size_t b = 0; b < blocks.size(); ++b)
            {
                const double p = rigs[r][b]->pluginSecond();
                pluginS[r][b] += p;
                reverbS[r][b] += rigs[r][b]->reverbSecond();
                total += p;
            }
        state.SetIterationTime (total);
    }
    const auto rateName = [] (double rate) { return std::to_string ((int) std::lround (rate / 100.0)); }; // 441, 480, 960
    for (std::size_t r = 0; r < rates.size(); ++r)
    {
        for (std::size_t b = 0; b < blocks.size(); ++b)
            state.counters["x_" + rateName (rates[r]) + "_" + std::to_string (blocks[b])] = pluginS[r][b] / reverbS[r][b];
        state.counters["b32_over_b128_" + rateName (rates[r])] = pluginS[r][0] / pluginS[r][1];
        state.counters["b512_over_b128_" + rateName (rates[r])] = pluginS[r][2] / pluginS[r][1];
    }
    for (std::size_t b = 0; b < blocks.size(); ++b)
        state.counters["r96_over_r48_" + std::to_string (blocks[b])] = pluginS[2][b] / pluginS[1][b];
    state.counters["cpu_pct_480_128"] = 100.0 * pluginS[1][1] / (double) state.iterations();
}
BENCHMARK (renderMatrix)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (3.0);

// The calling thread's user-mode instruction count, from the hardware counters; absent (ok()
// false) on a machine without them, such as most virtual machines.
class InstructionCounter
{
public:
    InstructionCounter()
    {
        perf_event_attr attr {};
        attr.size = sizeof (attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd = static_cast<int> (syscall (SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (fd >= 0)
            close (fd);
    }
    InstructionCounter (const InstructionCounter&) = delete;
    InstructionCounter& operator= (const InstructionCounter&) = delete;

    bool ok() const noexcept { return fd >= 0; }
    double read() const noexcept
    {
        std::uint64_t count = 0;
        return fd >= 0 && ::read (fd, &count, sizeof (count)) == (ssize_t) sizeof (count) ? (double) count : 0.0;
    }

private:
    int fd = -1;
};

// The q-quantile (0..1) of the values, nearest rank; sorts them.
double quantile (std::vector<double>& values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto rank = (std::size_t) std::ceil (q * (double) values.size());
    return values[std::clamp<std::size_t> (rank, 1, values.size()) - 1];
}

// Ten seconds of blocks at 48 kHz while the width sweeps 4 m -> 16 m -> 4 m twice: design
// requests, slot starts and cross-fades on the audio thread, worker designs beside it; three
// sweeps in a row. Arg: block.
void widthSweepWorstBlock (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int sweeps = 3;
    const int block = (int) state.range (0);
    auto processor = std::make_unique<qv::room::RoomProcessor>();
    processor->setPlayConfigDetails (2, 2, rate, block);
    processor->prepareToPlay (rate, block);
    const auto input = noiseSecond (rate);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const InstructionCounter instructions;
    const int blocksPerSecond = (int) rate / block;
    const int blocks = 10 * blocksPerSecond;
    std::vector<double> cpuS, wallS, instr, sweepWorstCpuS;
    cpuS.reserve ((std::size_t) (sweeps * blocks));
    wallS.reserve (cpuS.capacity());
    instr.reserve (cpuS.capacity());
    double worstCpuAtS = 0.0, worstCpuS = 0.0;
    long faults = 0, faultingBlocks = 0;
    for (auto _ : state)
    {
        double totalS = 0.0;
        for (int sweep = 0; sweep < sweeps; ++sweep)
        {
            double sweepWorst = 0.0;
            for (int b = 0; b < blocks; ++b)
            {
                const double phase = (double) b / (double) blocks * 2.0; // two sweeps
                const double widthM = 4.0 * std::pow (4.0, 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * phase));
                setPlain (*processor, qv::room::ids::kRoomWidthM, (float) widthM);
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, input, ch, (b % blocksPerSecond) * block, block);
                const long faults0 = threadPageFaults();
                const double i0 = instructions.read();
                const double cpu0 = threadCpuSeconds();
                const auto t = Clock::now();
                processor->processBlock (buffer, midi);
                const double wall = secondsSince (t);
                const double cpu = threadCpuSeconds() - cpu0;
                const double i1 = instructions.read();
                const long blockFaults = threadPageFaults() - faults0;
                faults += blockFaults;
                faultingBlocks += blockFaults > 0 ? 1 : 0;
                cpuS.push_back (cpu);
                wallS.push_back (wall);
                instr.push_back (i1 - i0);
                totalS += wall;
                sweepWorst = std::max (sweepWorst, cpu);
                if (cpu > worstCpuS)
                {
                    worstCpuS = cpu;
                    worstCpuAtS = (double) b * block / rate;
                }
            }
            sweepWorstCpuS.push_back (sweepWorst);
        }
        state.SetIterationTime (totalS);
    }
    const double blockS = block / rate;
    double meanCpuS = 0.0;
    for (double c : cpuS)
        meanCpuS += c;
    meanCpuS /= (double) std::max<std::size_t> (1, cpuS.size());
    state.counters["block_ms"] = 1000.0 * blockS;
    state.counters["cpu_worst"] = quantile (cpuS, 1.0) / blockS;
    state.counters["cpu_p999"] = quantile (cpuS, 0.999) / blockS;
    state.counters["cpu_p99"] = quantile (cpuS, 0.99) / blockS;
    state.counters["cpu_mean"] = meanCpuS / blockS;
    state.counters["cpu_worst_median"] = quantile (sweepWorstCpuS, 0.5) / blockS;
    state.counters["cpu_worst_at_s"] = worstCpuAtS;
    state.counters["cpu_over_quarter"] = (double) std::count_if (cpuS.begin(), cpuS.end(), [blockS] (double c) { return c > 0.25 * blockS; });
    state.counters["page_faults"] = (double) faults;
    state.counters["faulting_blocks"] = (double) faultingBlocks;
    state.counters["wall_worst"] = quantile (wallS, 1.0) / blockS;
    state.counters["wall_p999"] = quantile (wallS, 0.999) / blockS;
    if (instructions.ok())
    {
        state.counters["instr_worst_k"] = quantile (instr, 1.0) / 1000.0;
        state.counters["instr_p999_k"] = quantile (instr, 0.999) / 1000.0;
        state.counters["instr_median_k"] = quantile (instr, 0.5) / 1000.0;
    }
    processor->releaseResources();
}
BENCHMARK (widthSweepWorstBlock)->ArgName ("block")->Arg (128)->Arg (32)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
