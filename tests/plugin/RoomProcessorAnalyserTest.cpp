/*
 * Tests the analyser owned by the processor. It counts its users: each acquire adds one, each
 * release removes one, and it is active while the count is above zero. Only while it is active
 * does the processed signal reach a spectrum frame that a view can pull and copy.
 */
#include "plugin/RoomProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using qv::room::RoomProcessor;

TEST (RoomProcessorAnalyser, ActiveWhileAtLeastOneViewWantsIt)
{
    RoomProcessor p;
    auto& analyser = p.getAnalyser();
    EXPECT_FALSE (analyser.isActive());

    p.releaseAnalyser(); // without an acquire: stays at zero users
    p.acquireAnalyser();
    EXPECT_TRUE (analyser.isActive());
    p.acquireAnalyser();
    p.releaseAnalyser();
    EXPECT_TRUE (analyser.isActive());
    p.releaseAnalyser();
    EXPECT_FALSE (analyser.isActive());
    // A second unmatched release after the count is back at zero must not take it below zero;
    // otherwise the next acquire would leave the analyser inactive.
    p.releaseAnalyser();
    p.acquireAnalyser();
    EXPECT_TRUE (analyser.isActive());
}

TEST (RoomProcessorAnalyser, WetSignalReachesTheSpectrumOnlyWhileWatched)
{
    RoomProcessor p;
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    // A tail length of zero or less means there is no wet signal to measure, so the spectrum
    // assertions below would say nothing.
    if (p.getTailLengthSeconds() <= 0.0)
        GTEST_SKIP() << "the engine has no installed design: no wet signal to analyse";

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    auto render = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            p.processBlock (buffer, midi);
        }
    };

    auto frame = std::make_unique<qv::analysis::DisplayFrame>();
    render (64);
    p.getAnalyser().pull (8);
    // No view has acquired the analyser yet, so the 64 blocks fed it nothing and the pull produces
    // no frame to copy.
    EXPECT_FALSE (p.getAnalyser().copyFrame (*frame));

    p.acquireAnalyser();
    render (64);
    p.getAnalyser().pull (8); // eight analyses per pull: the first tap's blocks take them all
    p.getAnalyser().pull (8);
    ASSERT_TRUE (p.getAnalyser().copyFrame (*frame));
    // Two traces are expected in one frame once the second pull has run.
    EXPECT_EQ (frame->traceCount, 2);
    // Bin 256 rising above -150 dB shows that noise energy reached the spectrum, not just an empty
    // frame.
    EXPECT_GT (frame->levelDb[0][256], -150.0f);
    p.releaseAnalyser();
}
