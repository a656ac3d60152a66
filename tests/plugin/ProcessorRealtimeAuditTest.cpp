// The whole processor on a real-time audio thread of its own while the message thread moves every
// parameter through its range, sweeps the width, toggles bypass, loads factory and user presets
// and switches the analyser on and off: the audio thread must not allocate, free, lock or wait.

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "support/RealtimeAuditHooks.h"
#include "TempFolder.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace
{
using qv::room::RoomProcessor;
using namespace std::chrono_literals;

// Blocks of noise of changing sizes (up to the prepared size) on a thread of its own, each one
// processed under the audit.
class AudioThread
{
public:
    AudioThread (RoomProcessor& p, int maxBlock) : processor (p), maxBlockSize (maxBlock)
    {
        thread = std::thread ([this] { run(); });
    }
    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    int blocks() const noexcept { return blockCount.load(); }
    bool allFinite() const noexcept { return finite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, maxBlockSize);
        juce::MidiBuffer midi;
        qv::test::SeededRandom rng (3);
        const auto noise = [] (qv::test::SeededRandom& r) { return r.uniform (-0.5f, 0.5f); };
        int b = 0;
        while (running)
        {
            const int n = 1 + (b * 97) % maxBlockSize;
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, noise (rng));
            {
                const qv::test::AuditScope audit;
                processor.processBlock (buffer, midi);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        finite = false;
            blockCount.fetch_add (1);
            if (++b % 4 == 0)
                std::this_thread::sleep_for (100us); // leaves the workers room, as a real device would
        }
    }

    RoomProcessor& processor;
    const int maxBlockSize;
    std::atomic<bool> running { true };
    std::atomic<int> blockCount { 0 };
    std::atomic<bool> finite { true };
    std::thread thread;
};

void waitForBlocks (const AudioThread& audio, int count)
{
    const int target = audio.blocks() + count;
    while (audio.blocks() < target)
        std::this_thread::sleep_for (50us);
}

// The tail a processor prepared with the same state reports: the one the design of the current
// settings publishes when it arrives.
double tailOfTheCurrentRoom (RoomProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    RoomProcessor fresh;
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    fresh.setPlayConfigDetails (2, 2, 48000.0, 512);
    fresh.setNonRealtime (true);
    fresh.prepareToPlay (48000.0, 512);
    return fresh.getTailLengthSeconds();
}

// Sets the decay, which every design's tail follows, to a value no earlier edit used, and lets the
// audio thread play until the workers' design of the settings now current has arrived (its tail is
// published) and some blocks after it, so that it was installed under the audit too. The limit
// only bounds a failing run.
void playUntilTheDecayArrives (RoomProcessor& processor, const AudioThread& audio, float decayNorm)
{
    const double before = processor.getTailLengthSeconds();
    processor.getValueTreeState().getParameter (qv::room::ids::kDecayS)->setValueNotifyingHost (decayNorm);
    const double tail = tailOfTheCurrentRoom (processor);
    ASSERT_NE (before, tail); // or its arrival would go unseen
    const auto limit = std::chrono::steady_clock::now() + 2min;
    while (processor.getTailLengthSeconds() != tail && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for (1ms);
    EXPECT_EQ (processor.getTailLengthSeconds(), tail) << "the design of the current settings never arrived";
    waitForBlocks (audio, 20);
}

TEST (ProcessorRealtimeAudit, TheHooksSeeWhatTheyShould)
{
    if (! qv::test::auditAvailable())
        GTEST_SKIP() << "sanitizer build: the audit hooks are left out";
    qv::test::resetAudit();
    {
        const qv::test::AuditScope audit;
        void* p = ::operator new (16);
        ::operator delete (p);
        juce::CriticalSection lock;
        const juce::ScopedLock sl (lock);
    }
    const auto c = qv::test::auditCounts();
    EXPECT_GE (c.allocations, 1);
    EXPECT_GE (c.frees, 1);
    EXPECT_GE (c.locks, 1);
}

TEST (ProcessorRealtimeAudit, MessageThreadEditsNeverMakeTheAudioThreadAllocateLockOrWait)
{
    if (! qv::test::auditAvailable())
        GTEST_SKIP() << "sanitizer build: the audit hooks are left out";

    qv::room::testing::TempFolder temp;
    RoomProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    const auto presetFolder = temp.child ("Presets");
    ASSERT_TRUE (processor.saveUserPreset (presetFolder, "Audit Room", false, nullptr).wasOk());
    const auto presetFile = presetFolder.getChildFile ("Audit Room.qvroompreset");

    qv::test::resetAudit();
    AudioThread audio (processor, 512);

    // Every parameter through its range, then back to its default.
    for (auto* param : processor.getParameters())
    {
        const float initial = param->getValue();
        for (float v : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            param->setValueNotifyingHost (v);
            waitForBlocks (audio, 2);
        }
        param->setValueNotifyingHost (initial);
    }

    // The width swept back and forth.
    auto* width = processor.getValueTreeState().getParameter (qv::room::ids::kRoomWidthM);
    for (int i = 0; i < 600; ++i)
    {
        width->setValueNotifyingHost (0.5f + 0.5f * (float) std::sin (i * 0.05));
        waitForBlocks (audio, 1);
    }
    playUntilTheDecayArrives (processor, audio, 0.66f);

    // Bypass, presets and the analyser.
    auto* bypass = processor.getValueTreeState().getParameter (qv::room::ids::kBypass);
    for (int i = 0; i < 12; ++i)
    {
        bypass->setValueNotifyingHost (i % 2 == 0 ? 1.0f : 0.0f);
        waitForBlocks (audio, 3);
        processor.loadFactoryPreset (i);
        waitForBlocks (audio, 3);
        EXPECT_TRUE (processor.loadUserPreset (presetFile).wasOk());
        waitForBlocks (audio, 3);
        if (i % 2 == 0)
            processor.acquireAnalyser();
        else
            processor.releaseAnalyser();
        waitForBlocks (audio, 20);
    }
    playUntilTheDecayArrives (processor, audio, 0.93f);
    audio.stop();
    processor.releaseResources();

    const auto c = qv::test::auditCounts();
    EXPECT_EQ (c.allocations, 0);
    EXPECT_EQ (c.frees, 0);
    EXPECT_EQ (c.locks, 0);
    EXPECT_EQ (c.waits, 0);
    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.blocks(), 1000);
}
} // namespace
