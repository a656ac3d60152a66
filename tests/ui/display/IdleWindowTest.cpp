// The editor at rest in a real window under Xvfb: with nothing changing (no input, no audio, no
// automation) it paints nothing, on either tab and with More open, once its first paints are done.
// A window that repaints at rest costs the host CPU for as long as it stays open.

#include "support/DisplayTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/RoomEditor.h"
#include "ui/room/RoomView.h"
#include "ui/room/SurfaceLayer.h"
#include "ui/room/SurfaceTextureWarmup.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
struct IdleWindow : qv::test::EditorInWindow
{
    qv::test::PaintCounter counter;

    // Paint passes over a second at rest, once the surface textures are built and shown and the
    // first paints are done: 400 ms without a pass (a loaded machine may deliver them late; a window
    // that keeps painting never gets there and is counted after the limit).
    int passesAtRest (const char* what)
    {
        editor->addAndMakeVisible (counter);
        counter.setBounds (editor->getLocalBounds());
        // The pointer away from the window: nothing is hovered.
        qv::test::xdotool ({ "mousemove", "1900", "1190" });
        auto& surfaces = panel().getRoomView().getSurfaceLayer();
        qv::test::pumpUntil ([&] { return ! surfaces.getWarmup()->isRunning(); }, 60000);
        int passes = -1;
        double lastPassMs = 0.0;
        qv::test::pumpUntil ([&] {
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (counter.passes != passes)
            {
                passes = counter.passes;
                lastPassMs = now;
            }
            return now - lastPassMs >= 400.0;
        });
        counter.passes = 0;
        counter.area = {};
        qv::test::pumpMessages (1000);
        std::cout << "  " << what << ": " << counter.passes << " paint passes in 1 s"
                  << (counter.passes > 0 ? ", within " + counter.area.toString().toStdString() : std::string()) << "\n";
        return counter.passes;
    }
};

TEST_F (IdleWindow, PaintsNothingAtRestOnEitherTab)
{
    EXPECT_EQ (passesAtRest ("Room tab"), 0);
    panel().setActiveTab (1);
    EXPECT_EQ (passesAtRest ("EQ tab"), 0);
    panel().setMoreOpen (true);
    EXPECT_EQ (passesAtRest ("EQ tab, More open"), 0);
    panel().setActiveTab (0);
    EXPECT_EQ (passesAtRest ("Room tab, More open"), 0);
}
} // namespace
