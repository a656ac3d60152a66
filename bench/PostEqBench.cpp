/*
 * Measures RoomPostEq's cost per 128-sample stereo block at 48 kHz. makeEq sets three tone bands
 * and then prepares the equaliser with a user band set and an on or off flag. runBlocks processes
 * the same two noise buffers on every iteration and, when sweeping, pushes retuned parameters
 * before each block. The cases cover the user bands blended out, every user band as a steep cut,
 * the same cuts with gliding frequencies, and the tone bands alone.
 */
#include "engine/RoomPostEq.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace qv::room;

namespace
{
constexpr double kFs = 48000.0;
constexpr int kBlock = 128;

EqBandSettings cutBand (int index)
{
    EqBandSettings b;
    b.on = true;
    // Even indices get type 3 and odd ones type 4.
    b.type = index % 2 == 0 ? 3 : 4;
    // The frequency is 400 x (index + 1)^2 Hz: 400, 1600, 3600 Hz for indices 0 to 2.
    b.frequencyHz = 40.0 * (index + 1) * (index + 1) * 10.0;
    b.q = 0.9;
    b.slopeDbPerOct = 48.0;
    return b;
}

PostEqParams allCuts48()
{
    PostEqParams p;
    for (int i = 0; i < kNumPostEqBands; ++i)
        p.bands[size_t (i)] = cutBand (i);
    return p;
}

std::unique_ptr<RoomPostEq> makeEq (const PostEqParams& bands, bool eqOn)
{
    auto eq = std::make_unique<RoomPostEq>();
    EqBandSettings tone[3];
    for (int i = 0; i < 3; ++i)
    {
        tone[i].on = true;
        // The tone bands sit at 200, 800 and 1800 Hz, each at -2 dB.
        tone[i].frequencyHz = 200.0 * (i + 1) * (i + 1);
        tone[i].gainDb = -2.0;
    }
    eq->setToneBands (tone[0], tone[1], tone[2]);
    eq->prepare (kFs, bands, eqOn);
    return eq;
}

std::vector<float> noise (std::uint32_t seed)
{
    std::vector<float> out (kBlock);
    for (auto& v : out)
    {
        // A linear congruential step. The top 24 bits are scaled to [0, 1) and shifted to [-0.5,
        // 0.5). Seeds 1 and 2 give the two channels different noise.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> ((seed >> 8) * (1.0 / 16777216.0) - 0.5);
    }
    return out;
}

// Cost of one 128-sample stereo block at 48 kHz.
void runBlocks (benchmark::State& state, RoomPostEq& eq, const PostEqParams& bands, bool eqOn, bool sweep)
{
    auto left = noise (1), right = noise (2);
    auto params = bands;
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        if (sweep) // every band glides, so every band redesigns at every 32-sample boundary
        {
            for (auto& b : params.bands)
                b.frequencyHz = (blocks / 200) % 2 == 0 ? 200.0 : 8000.0;
            eq.pushParams (params, eqOn);
        }
        // The buffers are processed in place, so each block's output becomes the next iteration's
        // input.
        eq.process (left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize (left.data());
        ++blocks;
    }
    // Items are samples per channel, so the reported rate is samples per second.
    state.SetItemsProcessed (blocks * kBlock);
}
} // namespace

// The user stage keeps running while blended out (its states stay current): nearly the full cost.
static void BM_PostEqSwitchedOff (benchmark::State& state)
{
    auto eq = makeEq (allCuts48(), false);
    runBlocks (state, *eq, allCuts48(), false, false);
}
BENCHMARK (BM_PostEqSwitchedOff);

static void BM_PostEqEightBands48dB (benchmark::State& state)
{
    auto eq = makeEq (allCuts48(), true);
    runBlocks (state, *eq, allCuts48(), true, false);
}
BENCHMARK (BM_PostEqEightBands48dB);

static void BM_PostEqEightBands48dBSweeping (benchmark::State& state)
{
    auto eq = makeEq (allCuts48(), true);
    runBlocks (state, *eq, allCuts48(), true, true);
}
BENCHMARK (BM_PostEqEightBands48dBSweeping);

// The voicing alone (the user bands off): three single-section bands.
static void BM_PostEqVoicingOnly (benchmark::State& state)
{
    // Default-constructed params supply the user band set for this case, with the equaliser flag
    // off.
    const PostEqParams off;
    auto eq = makeEq (off, false);
    runBlocks (state, *eq, off, false, false);
}
BENCHMARK (BM_PostEqVoicingOnly);
