// A host that switches to offline rendering right after a change (a state load, host automation, a
// factory preset, an undo), without preparing again, renders the room of the current settings from
// the first offline sample: bit for bit what a processor prepared offline with the same state
// renders, whenever the processor was silent before.

#include "StateTestSupport.h"

#include "plugin/ParameterIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace
{
using namespace qv::room;
using namespace qv::room::test;

// Both the block size given to `prepareToPlay` and the chunk size `play` uses; the last chunk of a
// buffer can be shorter.
constexpr int kBlock = 256;

// Processes `input` in host blocks; in real time each block waits for its time on the wall clock,
// as a playing host's would.
juce::AudioBuffer<float> play (RoomProcessor& proc, const juce::AudioBuffer<float>& input, bool paced)
{
    // Processed in place: each block is a view onto `out`'s two channel pointers at `offset`, so
    // no copy back is needed.
    juce::AudioBuffer<float> out (input);
    juce::MidiBuffer midi;
    const auto start = std::chrono::steady_clock::now();
    for (int offset = 0; offset < out.getNumSamples(); offset += kBlock)
    {
        const int n = std::min (kBlock, out.getNumSamples() - offset);
        // Paced blocks wait until `offset / rate` seconds after the start, e.g. at 48 kHz the
        // block at offset 4800 starts no earlier than 100 ms in; unpaced offline blocks run back
        // to back.
        if (paced)
            std::this_thread::sleep_until (start + std::chrono::microseconds ((long long) (1e6 * offset / proc.getSampleRate())));
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, offset, n);
        proc.processBlock (block, midi);
    }
    return out;
}

juce::AudioBuffer<float> silence (double rate, double seconds)
{
    juce::AudioBuffer<float> b (2, (int) std::lround (rate * seconds));
    b.clear();
    return b;
}

juce::AudioBuffer<float> impulseThenSilence (double rate, double seconds)
{
    auto b = silence (rate, seconds);
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 0.7f);
    return b;
}

// `memcmp` compares bits, so the match asked for is bit for bit, not within a tolerance.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

juce::MemoryBlock stateOf (RoomProcessor& proc)
{
    juce::MemoryBlock state;
    proc.getStateInformation (state);
    return state;
}

struct Change
{
    const char* name;
    // Left empty when a change needs no setup; the test calls it only when set.
    std::function<void (RoomProcessor&)> before; // before the processor is prepared
    std::function<void (RoomProcessor&)> apply;
};

std::vector<Change> changes()
{
    return {
        { "a state load", {},
          [] (RoomProcessor& proc) {
              RoomProcessor other;
              setPlain (other, ids::kDecayS, 2.0f);
              setPlain (other, ids::kRoomWidthM, 9.0f);
              const auto state = stateOf (other);
              proc.setStateInformation (state.getData(), (int) state.getSize());
          } },
        { "host automation", {},
          [] (RoomProcessor& proc) {
              setPlain (proc, ids::kDecayS, 2.0f);
              setPlain (proc, ids::kRoomHeightM, 4.5f);
              setPlain (proc, ids::kListenerXM, -1.0f);
          } },
        { "a factory preset", {}, [] (RoomProcessor& proc) { proc.loadFactoryPreset (5); } },
        { "an undo", [] (RoomProcessor& proc) { dragTo (proc, ids::kDecayS, 3.0f); },
          [] (RoomProcessor& proc) { ASSERT_TRUE (proc.undo()); } },
    };
}

class ProcessorOfflineSwitch : public ::testing::TestWithParam<double>
{
};

TEST_P (ProcessorOfflineSwitch, TheFirstOfflineSampleIsTheCurrentRoom)
{
    const double rate = GetParam();
    const auto input = impulseThenSilence (rate, 0.5);
    // Four changes, each tried with 0, 20 ms and 100 ms of real-time play before going offline; 0
    // switches straight after the change.
    for (const auto& change : changes())
        for (const double realtimeSeconds : { 0.0, 0.02, 0.1 })
        {
            SCOPED_TRACE (change.name);
            SCOPED_TRACE (realtimeSeconds);
            RoomProcessor proc;
            if (change.before)
                change.before (proc);
            proc.prepareToPlay (rate, kBlock);
            // 50 ms of paced silence in real time first, so the processor was running and silent
            // before the change, as the comparison needs.
            play (proc, silence (rate, 0.05), true);
            change.apply (proc);
            if (realtimeSeconds > 0.0)
                play (proc, silence (rate, realtimeSeconds), true);
            proc.setNonRealtime (true);
            const auto out = play (proc, input, false);

            // The reference gets the state before preparing and is offline from the start, so its
            // first sample uses the room of that state.
            RoomProcessor fresh;
            const auto state = stateOf (proc);
            fresh.setStateInformation (state.getData(), (int) state.getSize());
            fresh.setNonRealtime (true);
            fresh.prepareToPlay (rate, kBlock);
            EXPECT_TRUE (sameSamples (out, play (fresh, input, false)));
            // The reported tail must match as well as the samples.
            EXPECT_EQ (proc.getTailLengthSeconds(), fresh.getTailLengthSeconds());
            proc.releaseResources();
        }
}

// Test names carry the rate, e.g. `48000Hz`.
INSTANTIATE_TEST_SUITE_P (Rates, ProcessorOfflineSwitch, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const ::testing::TestParamInfo<double>& row) { return std::to_string ((int) row.param) + "Hz"; });
} // namespace
