/*
 * Tests RoomProcessor the way a host drives it. It covers the accepted bus layouts, bypass passing
 * audio through in pieces of the prepared size, silence before prepare, tempo read from a play
 * head, tempo-synced predelay, peak meters that reset when read, hostile samples across threads,
 * and editor sizing from a stored preference. FixedPlayHead lets a test choose whether the host
 * reports a position and a tempo. The helpers build one-in one-out layouts, fill ramps and run a
 * block with an empty MIDI buffer.
 */
#include "plugin/Preferences.h"
#include "plugin/RoomProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{
using qv::room::RoomProcessor;
using Set = juce::AudioChannelSet;

// Returns no position when available is false, and otherwise a position that carries a tempo only
// if bpm is set, so the steps can mimic a host with no position, one without tempo, or a given
// tempo.
struct FixedPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! available)
            return {};
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

    bool available = true;
    std::optional<double> bpm;
};

// Reports whether the processor accepted the layout, so callers can assert on it before preparing.
bool setLayout (RoomProcessor& p, const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return p.setBusesLayout (layout);
}

// A ramp that never repeats inside one block, so a shifted or repeated chunk shows.
void fillRamp (juce::AudioBuffer<float>& buffer, int channels)
{
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (float) (ch + 1) * 0.001f * (float) (i % 997) - 0.3f);
}

void process (RoomProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// Only mono or stereo buses are accepted, a disabled bus on either side is refused, and the output
// may not be narrower than the input.
TEST (RoomProcessor, AcceptsOnlyMonoOrStereoWithOutputAtLeastAsWide)
{
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::createLCR(), false },
    };
    RoomProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }
}

// Bypassed, the output is exactly the input (without the engine it would be anyway); host blocks
// longer than the prepared size go through in pieces without a gap or a repeat.
TEST (RoomProcessor, BypassedPassesAudioThroughInPiecesOfThePreparedSize)
{
    const struct
    {
        Set in, out;
        int preparedBlock, hostBlock;
    } cases[] = {
        { Set::stereo(), Set::stereo(), 256, 1000 },
        { Set::stereo(), Set::stereo(), 512, 512 },
        { Set::mono(), Set::stereo(), 256, 1000 },
        { Set::mono(), Set::mono(), 64, 1000 },
        { Set::stereo(), Set::stereo(), 0, 37 }, // prepared for 1 sample
        { Set::mono(), Set::stereo(), 8192, 8192 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString() + ", prepared "
                      + std::to_string (c.preparedBlock) + ", block " + std::to_string (c.hostBlock));
        RoomProcessor processor;
        // Bypass is switched on before prepare, so the first block already runs bypassed.
        processor.getValueTreeState().getParameter ("bypass")->setValueNotifyingHost (1.0f);
        ASSERT_TRUE (setLayout (processor, c.in, c.out));
        processor.prepareToPlay (48000.0, c.preparedBlock);
        EXPECT_EQ (processor.isInputMono(), c.in.size() == 1);
        EXPECT_EQ (processor.isOutputMono(), c.out.size() == 1);

        // The buffer is as wide as the wider bus; for mono to stereo only channel 0 gets the ramp,
        // so channel 1 holds silence until the processor copies into it.
        const int channels = std::max (c.in.size(), c.out.size());
        juce::AudioBuffer<float> buffer (channels, c.hostBlock);
        buffer.clear();
        fillRamp (buffer, c.in.size());
        // The copy is taken before processing because processBlock overwrites the buffer in place.
        juce::AudioBuffer<float> input (buffer);
        process (processor, buffer);

        for (int ch = 0; ch < c.out.size(); ++ch)
        {
            // A mono input reaches both outputs.
            const int source = std::min (ch, c.in.size() - 1);
            for (int i = 0; i < c.hostBlock; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), input.getSample (source, i)) << "channel " << ch << " sample " << i;
        }
    }
}

TEST (RoomProcessor, SilenceBeforePrepareAndForABufferNarrowerThanTheBuses)
{
    RoomProcessor unprepared;
    juce::AudioBuffer<float> buffer (2, 64);
    fillRamp (buffer, 2);
    process (unprepared, buffer);
    // An unprepared processor clears its output and records no input peak, even though the ramp
    // was non-zero.
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (unprepared.readInputPeak(), 0.0f);

    // A buffer narrower than the buses cannot be processed: it is cleared, nothing else happens.
    RoomProcessor narrow;
    narrow.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> mono (1, 64);
    fillRamp (mono, 1);
    process (narrow, mono);
    EXPECT_EQ (mono.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (narrow.readInputPeak(), 0.0f);
}

TEST (RoomProcessor, TempoComesFromThePlayHead)
{
    struct Step
    {
        bool hasPlayHead;
        bool available;
        std::optional<double> bpm;
        double expectedBpm;
        bool expectedFromHost;
    };
    // The steps run in order on one processor, so each expectation depends on the step before it:
    // a zero, negative, NaN or infinite tempo, a missing tempo or no position keeps the last valid
    // 90 BPM and reports it as not from the host.
    const Step steps[] = {
        { false, false, std::nullopt, 120.0, false }, // no play head: 120 BPM
        { true, true, 90.0, 90.0, true },
        { true, true, std::nullopt, 90.0, false },    // no tempo keeps the last one
        { true, true, 0.0, 90.0, false },
        { true, true, -10.0, 90.0, false },
        { true, true, std::numeric_limits<double>::quiet_NaN(), 90.0, false },
        { true, true, std::numeric_limits<double>::infinity(), 90.0, false },
        { true, false, std::nullopt, 90.0, false },
        { true, true, 40.0, 40.0, true },
    };
    RoomProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    // Before any block has run, the tempo is the 120 BPM default and is not marked as coming from
    // the host.
    EXPECT_EQ (processor.getBlockTempoBpm(), 120.0);
    EXPECT_FALSE (processor.isBlockTempoFromHost());

    FixedPlayHead playHead;
    juce::AudioBuffer<float> buffer (2, 128);
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        SCOPED_TRACE (i);
        const auto& s = steps[i];
        playHead.available = s.available;
        playHead.bpm = s.bpm;
        processor.setPlayHead (s.hasPlayHead ? &playHead : nullptr);
        buffer.clear();
        process (processor, buffer);
        EXPECT_EQ (processor.getBlockTempoBpm(), s.expectedBpm);
        EXPECT_EQ (processor.isBlockTempoFromHost(), s.expectedFromHost);
    }
    // Detached before the local play head goes out of scope, since the processor keeps only a
    // pointer to it.
    processor.setPlayHead (nullptr);
}

TEST (RoomProcessor, SyncedPredelayUsesTheBlockTempo)
{
    RoomProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    auto& state = processor.getValueTreeState();
    state.getParameter ("predelay_sync")->setValueNotifyingHost (1.0f);
    auto* note = state.getParameter ("predelay_note");

    // Before any tempo arrives: 120 BPM.
    note->setValueNotifyingHost (note->convertTo0to1 (3.0f)); // 1/16
    EXPECT_DOUBLE_EQ (processor.getPredelayMs(), 125.0);
    EXPECT_DOUBLE_EQ (processor.makeEngineParams().predelayMs, 125.0);

    FixedPlayHead playHead;
    playHead.bpm = 40.0;
    processor.setPlayHead (&playHead);
    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();
    // One processed block is enough for the processor to take 40 BPM from the play head; the
    // predelay below is computed from that block tempo.
    process (processor, buffer);
    note->setValueNotifyingHost (note->convertTo0to1 (6.0f)); // 1/8 at 40 BPM = 750 ms
    EXPECT_DOUBLE_EQ (processor.getPredelayMs(), 250.0);
    processor.setPlayHead (nullptr);
}

TEST (RoomProcessor, PeaksAreReadAndReset)
{
    RoomProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (1, 10, -0.75f);
    buffer.setSample (0, 20, 0.5f);
    process (processor, buffer);

    // The input peak is the largest absolute sample across both channels: |-0.75| beats 0.5.
    EXPECT_FLOAT_EQ (processor.readInputPeak(), 0.75f);
    // The output carries the room as well as the dry signal: its peak is that of the processed block.
    EXPECT_FLOAT_EQ (processor.readOutputPeak(), std::max (buffer.getMagnitude (0, 0, 64), buffer.getMagnitude (1, 0, 64)));
    // Each read returns the held peak and resets it, so an immediate second read gives zero.
    EXPECT_EQ (processor.readInputPeak(), 0.0f);
    EXPECT_EQ (processor.readOutputPeak(), 0.0f);

    // Peaks only rise between reads.
    buffer.clear();
    buffer.setSample (0, 0, 0.9f);
    process (processor, buffer);
    buffer.clear();
    buffer.setSample (0, 0, 0.1f);
    process (processor, buffer);
    // With no read between the two blocks, the 0.9 peak is held and the later 0.1 does not replace
    // it.
    EXPECT_FLOAT_EQ (processor.readInputPeak(), 0.9f);
}

TEST (RoomProcessor, SurvivesHostAbuse)
{
    // Every rate is combined with every block length, including lengths far above the 512 prepared
    // for.
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const int blocks[] = { 1, 2, 17, 64, 512, 4096, 8192 };
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 1.0e30f };

    RoomProcessor processor;
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        // Prepared on this thread, processed on another, released and prepared again.
        processor.prepareToPlay (rate, 512);
        // The blocks run on a separate thread from prepare and release, as a host's audio thread
        // would.
        std::thread audio ([&] {
            for (const int n : blocks)
            {
                juce::AudioBuffer<float> buffer (2, n);
                fillRamp (buffer, 2);
                for (int i = 0; i < n; i += 3)
                    buffer.setSample (i % 2, i, bad[(size_t) i % std::size (bad)]);
                process (processor, buffer);
            }
        });
        audio.join();
        processor.releaseResources();
        // Release is called twice in a row to cover a host that repeats it.
        processor.releaseResources();
    }
    // The editor's sample rate stays at the last prepared rate, 192000, after the final release.
    EXPECT_EQ (processor.getEditorSampleRate(), 192000.0);
}

// The stored width (preference "editor_width") is used when it lies in 825..1650; the height
// keeps the 1100 x 632 design ratio.
TEST (RoomEditor, OpensAtTheStoredWidthWithinItsLimits)
{
    const struct
    {
        int stored, width, height;
    } cases[] = { { 0, 1100, 632 }, { 825, 825, 474 }, { 1650, 1650, 948 }, { 824, 1100, 632 }, { 1651, 1100, 632 },
                  { 1320, 1320, 758 } };
    RoomProcessor processor;
    EXPECT_TRUE (processor.hasEditor());
    auto& preferences = qv::room::RoomPreferences::instance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        preferences.setEditorWidth (c.stored);
        // createEditor hands over ownership, so the unique_ptr destroys the editor before the
        // preference is checked.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 825);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1650);
        EXPECT_EQ (constrainer->getMinimumHeight(), 474);
        EXPECT_EQ (constrainer->getMaximumHeight(), 948);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1100.0 / 632.0);
        editor.reset();
        EXPECT_EQ (preferences.getEditorWidth(), c.stored); // opening saves nothing
    }
    // The preference is a process-wide instance, so it is set back to zero to keep this test from
    // changing the others.
    preferences.setEditorWidth (0);
}
} // namespace
