// The EQ tab's live spectrum through the built bundle: the test host's editor script opens the
// plug-in's editor in a real window under Xvfb, plays a steady 1 kHz tone in real time, clicks the
// EQ tab with real X input and takes a screenshot; the post-equaliser trace must peak at the plot's
// 1 kHz point.

#include "support/EditorScriptRun.h"
#include "support/UiTestSupport.h"

#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#if defined(QV_TESTHOST) && defined(QV_BUNDLE_PATH)
namespace
{
// The picture of the window after the tone has played `toneMs` with the EQ tab open.
juce::Image shotAfterTone (int toneMs, juce::String& output)
{
    const auto shot = juce::File::createTempFile (".png");
    // The EQ tab sits at (101, 85) of the 1100-pixel design; the editor opens at the remembered
    // width, which the screenshot's width tells.
    const auto run = qv::test::runEditorScript ("audio-start\nopen\nplay-tone 1000 300\nclick 101 85\nplay-tone 1000 "
                                                + juce::String (toneMs) + "\nscreenshot " + shot.getFullPathName() + "\nclose\n");
    output = run.output;
    const auto image = run.finished && run.exitCode == 0 ? juce::ImageFileFormat::loadFrom (shot) : juce::Image();
    shot.deleteFile();
    return image;
}

TEST (EqSpectrumWindow, ATonePeaksAtItsFrequencyInTheBundlesEditor)
{
    qv::test::PreferencesSandbox sandbox; // the editor opens at its design width
    // The plot in the window: overlay (12, 60) + plot (16, 50, 1014, 372).
    const juce::Rectangle<int> plot (28, 110, 1014, 372);
    const auto accent = qv::ui::makeTheme (qv::ui::kDefaultThemeIndex).accent;

    // A loaded machine may not have painted a trace by the end of the first tone: the tone plays
    // longer and the picture is taken again before the trace is judged.
    juce::String output;
    juce::Image image;
    int peakX = -1, peakY = plot.getBottom();
    for (const int toneMs : { 2700, 10000, 30000 })
    {
        image = shotAfterTone (toneMs, output);
        ASSERT_TRUE (image.isValid()) << output;
        ASSERT_EQ (image.getWidth(), 1100) << "the click assumes the design width";

        // Per column, the highest pixel of the accent-coloured trace.
        peakX = -1;
        peakY = plot.getBottom();
        for (int x = plot.getX() + 2; x < plot.getRight() - 2; ++x)
            for (int y = plot.getY(); y < plot.getBottom() - 2; ++y)
                if (qv::test::channelDistance (image.getPixelAt (x, y).withAlpha ((juce::uint8) 255), accent) < 40)
                {
                    if (y < peakY)
                    {
                        peakY = y;
                        peakX = x;
                    }
                    break;
                }
        if (peakX >= 0 && peakY < plot.getBottom() - 60)
            break;
        std::cout << "  no spectrum peak painted after " << toneMs << " ms of the tone; again with a longer tone\n";
    }
    ASSERT_GE (peakX, 0) << "no spectrum trace on the plot";
    EXPECT_LT (peakY, plot.getBottom() - 60) << "the trace has no peak";

    const double hz = 10.0 * std::pow (22800.0 / 10.0, (peakX + 0.5 - plot.getX()) / (double) plot.getWidth());
    EXPECT_LT (std::abs (std::log2 (hz / 1000.0)), 0.05) << hz << " Hz at x " << peakX;
    ::testing::Test::RecordProperty ("peak_hz", juce::String (hz, 1).toStdString());
}
} // namespace
#endif
