/*
 * Tests MeterPair's shown levels for channel 0 (input) and channel 1 (output): instant attack, a
 * 20 dB per second fall, a 1.5 s peak hold, a 10 dB cap on release after a long pause, reduced
 * motion and silence for invalid peaks. It also tests drawMeterBar's pixels. The fixture's run
 * advances the ManualClock in 30 Hz steps and feeds the same peaks at each step, so the meters see
 * time pass as a panel timer would show it.
 */
#include "support/UiTestSupport.h"

#include "ui/MeterPair.h"
#include "ui/PaletteProvider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using qv::room::ui::ManualClock;
using qv::room::ui::MeterPair;

struct Meters : ::testing::Test
{
    ManualClock clock;
    MeterPair meters;

    // Ticks of the panel's 30 Hz timer with the same peaks, until `ms` have passed.
    void run (float in, float out, double ms, bool reduced = false)
    {
        const double step = 1000.0 / 30.0;
        // Steps are 33.3 ms, and the last one is shortened to land exactly on ms. The small
        // epsilon stops rounding in t from adding an extra step.
        for (double t = 0.0; t + 1.0e-9 < ms; t += step)
        {
            clock.advanceBy (std::min (step, ms - t));
            meters.setLevels (in, out, reduced);
        }
    }
};

TEST_F (Meters, TheBarFalls20DbPerSecondAndTheHoldWaits1500Ms)
{
    meters.setLevels (1.0f, 0.5f, false);
    EXPECT_EQ (meters.getShownDb (0), 0.0f);
    // 20 * log10 (0.5) ≈ -6.02 dB.
    EXPECT_NEAR (meters.getShownDb (1), -6.02f, 0.01f);

    run (0.0f, 0.0f, 500.0);
    // 500 ms at 20 dB per second is a 10 dB fall: 0 to -10 and -6.02 to -16.02.
    EXPECT_NEAR (meters.getShownDb (0), -10.0f, 0.1f);
    EXPECT_NEAR (meters.getShownDb (1), -16.02f, 0.1f);
    EXPECT_EQ (meters.getShownHoldDb (0), 0.0f);

    run (0.0f, 0.0f, 1000.0); // 1.5 s after the peak
    EXPECT_NEAR (meters.getShownHoldDb (0), 0.0f, 0.06f);
    run (0.0f, 0.0f, 100.0); // 1.6 s
    // The hold falls at the same rate once released: 0.1 s after 1.5 s it is -2 dB, while the bar
    // has fallen 1.6 * 20 = 32 dB.
    EXPECT_NEAR (meters.getShownHoldDb (0), -2.0f, 0.1f);
    EXPECT_NEAR (meters.getShownDb (0), -32.0f, 0.1f);

    // A new peak above the hold takes its place at once.
    meters.setLevels (0.1f, 0.0f, false);
    // A peak of 0.1 is -20 dB, above the falling bar, so the bar jumps straight to it.
    EXPECT_NEAR (meters.getShownDb (0), -20.0f, 0.01f);
}

TEST_F (Meters, ALongPauseReleasesAtMost10Db)
{
    meters.setLevels (1.0f, 1.0f, false);
    // 3 s at 20 dB per second would be 60 dB, but the release is capped at 10 dB.
    clock.advanceBy (3000.0);
    meters.setLevels (0.0f, 0.0f, false);
    EXPECT_NEAR (meters.getShownDb (0), -10.0f, 0.01f);
}

TEST_F (Meters, ReducedMotionFollowsEachPeakWithoutHold)
{
    meters.setLevels (1.0f, 1.0f, true);
    EXPECT_EQ (meters.getShownDb (0), 0.0f);
    EXPECT_EQ (meters.getShownHoldDb (0), MeterPair::kFloorDb);
    clock.advanceBy (33.0);
    meters.setLevels (0.0f, 0.01f, true);
    EXPECT_EQ (meters.getShownDb (0), MeterPair::kFloorDb);
    // A peak of 0.01 is -40 dB. With reduced motion the bar follows each peak and the hold stays
    // at the floor.
    EXPECT_NEAR (meters.getShownDb (1), -40.0f, 0.01f);
    EXPECT_EQ (meters.getShownHoldDb (1), MeterPair::kFloorDb);
}

TEST_F (Meters, NonFinitePeaksAreSilence)
{
    // NaN, infinity and negative peaks all read as silence.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1.0f })
    {
        meters.setLevels (bad, bad, true);
        EXPECT_EQ (meters.getShownDb (0), MeterPair::kFloorDb) << bad;
    }
}

TEST (MeterBar, AFullBarShowsTheClipCapAndTheHoldLineInTheWarningColour)
{
    const auto& pal = qv::room::ui::getPalette (nullptr);
    juce::Image image (juce::Image::ARGB, 5, 60, true);
    {
        juce::Graphics g (image);
        // The arguments are level 0 dB and hold 0 dB on a -60 to 0 dB scale, so the bar reaches
        // the top and the clip cap is in the warning colour.
        qv::room::ui::drawMeterBar (g, { 0.0f, 0.0f, 5.0f, 60.0f }, pal, 0.0f, 0.0f, -60.0f, 0.0f);
    }
    EXPECT_LE (qv::test::channelDistance (image.getPixelAt (2, 1), pal.theme.warning), 4);

    juce::Image half (juce::Image::ARGB, 5, 60, true);
    {
        juce::Graphics g (half);
        qv::room::ui::drawMeterBar (g, { 0.0f, 0.0f, 5.0f, 60.0f }, pal, -30.0f, -12.0f, -60.0f, 0.0f);
    }
    // On 60 px, -30 dB fills from y 30 down, so y 45 is inked. -12 dB maps to y 12, and the 1 px
    // hold line sits at y 11, leaving y 20 empty.
    EXPECT_EQ (half.getPixelAt (2, 20).getAlpha(), 0);   // above the level, below the hold
    EXPECT_GT (half.getPixelAt (2, 45).getAlpha(), 200); // the bar
    EXPECT_GT (half.getPixelAt (2, 11).getAlpha(), 200); // the hold line at -12 dB: y = 60 - 48 - 1
    EXPECT_GT (qv::test::channelDistance (half.getPixelAt (2, 11), pal.theme.warning), 40);
}
} // namespace
