// The EQ tab's live spectrum through the built bundle: the test host's editor script opens the
// plug-in's editor in a real window under Xvfb, plays a steady 1 kHz tone in real time, clicks the
// EQ tab with real X input and takes a screenshot; the post-equaliser trace must peak at the plot's
// 1 kHz point.

#include "support/EditorScriptRun.h"
#include "support/UiTestSupport.h"

#include "ui/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

#if defined(QV_TESTHOST) && defined(QV_BUNDLE_PATH)
namespace
{
TEST (EqSpectrumWindow, ATonePeaksAtItsFrequencyInTheBundlesEditor)
{
    qv::test::PreferencesSandbox sandbox; // the editor opens at its design width
    const auto shot = juce::File::createTempFile (".png");
    // The EQ tab sits at (101, 85) of the 1100-pixel design; the editor opens at the remembered
    // width, which the screenshot's width tells.
    const auto run = qv::test::runEditorScript ("audio-start\nopen\nplay-tone 1000 300\nclick 101 85\nplay-tone 1000 2700\nscreenshot "
                                                + shot.getFullPathName() + "\nclose\n");
    const auto& output = run.output;
    ASSERT_TRUE (run.finished) << output;
    ASSERT_EQ (run.exitCode, 0u) << output;

    const auto image = juce::ImageFileFormat::loadFrom (shot);
    shot.deleteFile();
    ASSERT_TRUE (image.isValid()) << output;
    const double scale = image.getWidth() / 1100.0;
    ASSERT_EQ (scale, 1.0) << "the click assumes the design width";

    // The plot in the window: overlay (12, 60) + plot (16, 50, 1014, 372).
    const juce::Rectangle<int> plot (28, 110, 1014, 372);
    const auto accent = qv::ui::makeTheme (qv::ui::kDefaultThemeIndex).accent;

    // Per column, the highest pixel of the accent-coloured trace.
    int peakX = -1, peakY = plot.getBottom();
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
    ASSERT_GE (peakX, 0) << "no spectrum trace on the plot";
    EXPECT_LT (peakY, plot.getBottom() - 60) << "the trace has no peak";

    const double hz = 10.0 * std::pow (22800.0 / 10.0, (peakX + 0.5 - plot.getX()) / (double) plot.getWidth());
    EXPECT_LT (std::abs (std::log2 (hz / 1000.0)), 0.05) << hz << " Hz at x " << peakX;
    ::testing::Test::RecordProperty ("peak_hz", juce::String (hz, 1).toStdString());
}
} // namespace
#endif
