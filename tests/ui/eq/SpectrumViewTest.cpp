// The live spectrum under the curves: holding the analyser exactly while the EQ tab shows, and
// smoothing each trace across frequency and in time.

#include "support/UiTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/RoomEditor.h"
#include "ui/RoomPanel.h"
#include "ui/eq/EqOverlayImpl.h"
#include "ui/eq/SpectrumView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using qv::analysis::DisplayFrame;
using qv::room::ui::SpectrumView;

// A frame at 48 kHz: 512 points from 10 Hz to 22.8 kHz, every trace at `floorDb`.
DisplayFrame flatFrame (float floorDb, std::int64_t sequence)
{
    DisplayFrame f;
    f.sequence = sequence;
    f.sampleRate = 48000.0;
    f.traceCount = 2;
    f.traces[1].tap = 1;
    for (int i = 0; i < DisplayFrame::kPoints; ++i)
        f.frequencies[(size_t) i] = (float) (10.0 * std::pow (2280.0, i / 511.0));
    // Every trace in levelDb is filled, including any past traceCount.
    for (auto& trace : f.levelDb)
        trace.fill (floorDb);
    return f;
}

struct FrameSource
{
    DisplayFrame next;
    bool fresh = false;
    int activations = 0;
    // The first callback keeps a net count of activations, +1 on and -1 off; the second is the
    // view's frame pull.
    SpectrumView view { [this] (bool on) { activations += on ? 1 : -1; },
                        [this] (DisplayFrame& out) {
                            // Nothing new since the last pull: the view gets no frame.
                            if (! fresh)
                                return false;
                            out = next;
                            // Each sent frame is handed over at most once.
                            fresh = false;
                            return true;
                        } };
    void send (const DisplayFrame& f)
    {
        next = f;
        fresh = true;
    }
};

TEST (SpectrumView, ShowingTheEqTabHoldsTheAnalyserAndRunsTheTimer)
{
    qv::test::PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    auto editor = std::unique_ptr<qv::room::RoomEditor> (dynamic_cast<qv::room::RoomEditor*> (processor.createEditor()));
    auto& panel = editor->getPanel();
    // The spectrum timer belongs to the overlay inside the panel's EQ tab.
    auto& timer = panel.getEqOverlay().getImpl().spectrumTimer;
    EXPECT_EQ (processor.getAnalyserUserCount(), 0);
    EXPECT_FALSE (timer.isTimerRunning());

    panel.setActiveTab (1);
    EXPECT_EQ (processor.getAnalyserUserCount(), 1);
    EXPECT_TRUE (processor.getAnalyser().isActive());
    EXPECT_TRUE (timer.isTimerRunning());
    // Integer division gives 16 ms.
    EXPECT_EQ (timer.getTimerInterval(), 1000 / 60);

    panel.setActiveTab (0);
    EXPECT_EQ (processor.getAnalyserUserCount(), 0);
    EXPECT_FALSE (processor.getAnalyser().isActive());
    EXPECT_FALSE (timer.isTimerRunning());

    // Every show is paired with a release, so ten round trips leave no users behind.
    for (int i = 0; i < 10; ++i)
    {
        panel.setActiveTab (1);
        panel.setActiveTab (0);
    }
    EXPECT_EQ (processor.getAnalyserUserCount(), 0);

    panel.setActiveTab (1);
    // Destroying the editor while the EQ tab shows must release the analyser.
    editor.reset();
    EXPECT_EQ (processor.getAnalyserUserCount(), 0);
    EXPECT_FALSE (processor.getAnalyser().isActive());
}

TEST (SpectrumView, ASpikeIsSpreadOverAFivePointTriangleAt48kHz)
{
    FrameSource source;
    source.view.setActive (true);
    auto frame = flatFrame (0.0f, 1);
    frame.levelDb[1][200] = 9.0f;
    source.send (frame);
    // update returns true when there is something new to draw.
    ASSERT_TRUE (source.view.update (1.0, false));

    const auto& target = source.view.targetValues (1);
    // The weights are 1, 2, 3, 2, 1 out of 9: a 9 dB spike becomes 3 at its centre, falling by 1
    // per point. The sum of 9 is kept.
    const float expected[] = { 0.0f, 1.0f, 2.0f, 3.0f, 2.0f, 1.0f, 0.0f };
    for (int k = -3; k <= 3; ++k)
        EXPECT_NEAR (target[(size_t) (200 + k)], expected[k + 3], 1.0e-5) << k;
    // The first frame is drawn at once.
    EXPECT_EQ (source.view.drawnValues (1), target);
}

TEST (SpectrumView, TracesRiseFastAndFallSlowly)
{
    FrameSource source;
    source.view.setActive (true);
    source.send (flatFrame (-60.0f, 1));
    source.view.update (1.0, false);

    auto frame = flatFrame (-60.0f, 2);
    frame.levelDb[1].fill (-40.0f); // rises by 20 dB
    frame.levelDb[0].fill (-80.0f); // falls by 20 dB
    source.send (frame);
    ASSERT_TRUE (source.view.update (1.0 + 1.0 / 60.0, false));
    // The fractions match exponential easing: 1 - e^(-16.7/15) = 0.6708 for the rise and 1 -
    // e^(-16.7/180) = 0.0884 for the fall.
    EXPECT_NEAR ((source.view.drawnValues (1)[100] + 60.0f) / 20.0f, 0.6708, 1.0e-4);
    EXPECT_NEAR ((-60.0f - source.view.drawnValues (0)[100]) / 20.0f, 0.0884, 1.0e-4);

    // Same frame again: ignored, the values keep easing; once settled nothing repaints.
    source.send (frame);
    // About 3.3 s of updates let every value settle on its target.
    for (int i = 2; i < 200; ++i)
        source.view.update (1.0 + i / 60.0, false);
    EXPECT_FALSE (source.view.update (1.0 + 200 / 60.0, false));

    // Reduced motion: each new frame exactly, no easing.
    auto jump = flatFrame (-20.0f, 3);
    source.send (jump);
    // With reduced motion on, the new frame's values are drawn exactly at once.
    EXPECT_TRUE (source.view.update (5.0, true));
    EXPECT_EQ (source.view.drawnValues (1)[10], -20.0f);
    // No new frame and nothing easing, so there is nothing to repaint.
    EXPECT_FALSE (source.view.update (5.1, true));
}

TEST (SpectrumView, DrawsOnAFixedScale)
{
    FrameSource source;
    source.view.setActive (true);
    auto frame = flatFrame (-150.0f, 1);
    frame.levelDb[1].fill (6.0f);
    source.send (frame);
    source.view.update (1.0, false);
    const juce::Rectangle<float> plot (16.0f, 50.0f, 1014.0f, 372.0f);
    // Below -120 dB on the bottom edge, above 0 dB on the top edge; -60 dB half way.
    EXPECT_EQ (source.view.traceTop (plot, 48000.0), plot.getY());
    frame = flatFrame (-60.0f, 2);
    source.send (frame);
    // The reduced-motion flag makes the drawn values jump, so traceTop reflects the new frame at
    // once.
    source.view.update (1.0, true);
    // The scale runs from -120 to 0 dB, so -60 dB lands on the centre line.
    EXPECT_FLOAT_EQ (source.view.traceTop (plot, 48000.0), plot.getCentreY());
    frame = flatFrame (-150.0f, 3);
    source.send (frame);
    source.view.update (1.0, true);
    EXPECT_EQ (source.view.traceTop (plot, 48000.0), plot.getBottom());

    juce::Image image (juce::Image::ARGB, 1076, 452, true);
    juce::Graphics g (image);
    // Only checks that painting completes; nothing is read from the image.
    source.view.paint (g, plot, 48000.0, qv::room::ui::getPalette (nullptr));
}

TEST (SpectrumView, HoldsTheAnalyserOnceAndGivesItBackWhenDestroyed)
{
    int users = 0;
    {
        SpectrumView view ([&users] (bool on) { users += on ? 1 : -1; }, [] (DisplayFrame&) { return false; });
        view.setActive (true);
        view.setActive (true);
        EXPECT_EQ (users, 1);
        EXPECT_FALSE (view.update (1.0, false)); // no frame yet
    }
    EXPECT_EQ (users, 0);
}
} // namespace
