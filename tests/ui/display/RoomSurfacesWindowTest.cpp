// The room's textured surfaces through the built bundle: the test host's editor script opens the
// plug-in's editor in a real window under Xvfb and closes it at once (the background texture build
// is stopped and joined while it runs), opens it again, lets the textures arrive through the
// message loop, switches the look by host automation and takes screenshots; the floor must show a
// texture, and another one after the switch.

#include "support/EditorScriptRun.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <set>

#if defined(QV_TESTHOST) && defined(QV_BUNDLE_PATH)
namespace
{
// Distinct colours and mean brightness of a strip of the floor near the open front (the 1100-pixel
// design: the room view's opening spans about x 203 to 897, y 114 to 461 for the default room).
struct FloorStrip
{
    size_t colours = 0;
    double brightness = 0.0;
};

FloorStrip floorStrip (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    double sum = 0.0;
    int n = 0;
    for (int y = 430; y < 450; y += 2)
        for (int x = 260; x < 560; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            colours.insert (c.getARGB());
            sum += c.getPerceivedBrightness();
            ++n;
        }
    return { colours.size(), sum / n };
}

TEST (RoomSurfacesWindow, TheFloorIsTexturedOnceTheBackgroundBuildArrivesAndFollowsTheLook)
{
    qv::test::PreferencesSandbox sandbox; // the editor opens at its design width
    // A loaded machine may build the textures later than the first try's waits: the same run again
    // with longer waits before the floor is judged.
    juce::String output;
    FloorStrip a, b;
    for (const int waitMs : { 2500, 15000, 60000 })
    {
        const auto timber = juce::File::createTempFile (".png"), treated = juce::File::createTempFile (".png");
        const auto wait = "wait " + juce::String (waitMs) + "\n";
        const auto run = qv::test::runEditorScript ("open\nclose\nopen\n" + wait + "screenshot " + timber.getFullPathName()
                                                    + "\nparam surfaces 3\n" + wait + "screenshot " + treated.getFullPathName()
                                                    + "\nclose\n");
        output = run.output;
        const auto first = juce::ImageFileFormat::loadFrom (timber), second = juce::ImageFileFormat::loadFrom (treated);
        timber.deleteFile();
        treated.deleteFile();
        ASSERT_TRUE (run.finished) << output;
        ASSERT_EQ (run.exitCode, 0u) << output;
        EXPECT_FALSE (output.contains ("Leaked objects") || output.contains ("JUCE Assertion")) << output;
        ASSERT_TRUE (first.isValid() && second.isValid()) << output;
        ASSERT_EQ (first.getWidth(), 1100) << "the strip assumes the design width";

        a = floorStrip (first);
        b = floorStrip (second);
        if (a.colours > 60u && b.colours > 60u && std::abs (a.brightness - b.brightness) > 0.03)
            break;
        std::cout << "  the floors after " << waitMs << " ms: " << a.colours << " and " << b.colours
                  << " colours, brightness " << a.brightness << " and " << b.brightness << "; again with longer waits\n";
    }

    // Plain faces give a handful of colours along the strip; boards and carpet give well over a hundred.
    EXPECT_GT (a.colours, 60u);
    EXPECT_GT (b.colours, 60u);
    EXPECT_GT (std::abs (a.brightness - b.brightness), 0.03) << a.brightness << " vs " << b.brightness;
    ::testing::Test::RecordProperty ("floor_colours", (int) a.colours);
}
} // namespace
#endif
