// The room view's handles in the editor's real window under Xvfb with real X input: Tab walks the
// seven handles in their order with the focus frame, a click gives a handle the focus without the
// frame until a key is handled, Return opens a typed length that Return writes and a click
// elsewhere drops.

#include "support/DisplayTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/RoomEditor.h"
#include "ui/room/HandleTarget.h"
#include "ui/room/RoomView.h"

#include <gtest/gtest.h>

namespace
{
namespace ids = qv::room::ids;
using qv::room::ui::HandleTarget;
using qv::test::pumpUntil;
using qv::test::xdotool;

struct RoomViewWindow : qv::test::EditorInWindow
{
    qv::room::ui::RoomView& view() { return panel().getRoomView(); }
    HandleTarget& target (int index) { return *view().getHandleTarget (index); }
    float value (const char* id) { return panel().getBridge().getParameterValue (id); }

    // Returns once the key has been handled, however late it arrives.
    bool key (const char* name) { return qv::test::sendKeys (*editor, name); }

    // A real click at a point of the room view.
    bool clickAt (juce::Point<int> local)
    {
        const auto p = view().localPointToGlobal (local);
        const bool sent = xdotool ({ "mousemove", "--sync", juce::String (p.x), juce::String (p.y), "click", "1" });
        qv::test::pumpMessages (100);
        return sent;
    }

    // Brightest pixel of the listener's floor ring, at its right end, in the view's own picture.
    int ringBrightness()
    {
        const auto room = view().getPreview();
        const auto lp = qv::room::ui::roomToView (room.scene.listener, room.size());
        const auto proj = qv::room::ui::makeProjection (view().getCamera(), view().getWidth(), 1.0);
        const auto c = qv::room::ui::projectPoint (proj, { lp.x, 0.0, lp.z });
        const auto e = qv::room::ui::projectPoint (proj, { lp.x + 0.55, 0.0, lp.z });
        const auto image = view().createComponentSnapshot (view().getLocalBounds(), false);
        int best = 0;
        for (int dx = -2; dx <= 2; ++dx)
        {
            const auto px = image.getPixelAt ((int) std::lround (e.x) + dx, (int) std::lround (c.y));
            best = std::max (best, px.getRed() + px.getGreen() + px.getBlue());
        }
        return best;
    }
};

TEST_F (RoomViewWindow, TabWalksTheSevenHandlesInOrderWithTheFocusFrame)
{
    // One step back from the first handle, then forward through all seven.
    target (0).grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([this] { return target (0).hasKeyboardFocus (false); }));
    EXPECT_FALSE (target (0).isKeyFocusShown()) << "focus given directly shows no frame";
    const int plainRing = ringBrightness();
    ASSERT_TRUE (key ("shift+Tab"));
    ASSERT_FALSE (target (0).hasKeyboardFocus (false));

    const juce::StringArray expected { "Listener position", "Listener height", "Source position", "Source height",
                                       "Room width",        "Ceiling height",  "Room depth" };
    juce::StringArray seen;
    for (int i = 0; i < 7; ++i)
    {
        ASSERT_TRUE (key ("Tab"));
        seen.add (qv::test::focusedTitle());
        EXPECT_TRUE (target (i).hasKeyboardFocus (false)) << i;
        EXPECT_TRUE (target (i).isKeyFocusShown()) << i;
        if (i == 0)
        {
            // The frame: a white ring around the handle; the listener's floor ring brightens.
            const auto frame = target (0).createComponentSnapshot (target (0).getLocalBounds(), false);
            EXPECT_GT (frame.getPixelAt (12, 1).getAlpha(), 100);
            EXPECT_EQ (frame.getPixelAt (12, 12).getAlpha(), 0);
            EXPECT_GT (ringBrightness(), plainRing + 60);
        }
    }
    EXPECT_EQ (seen, expected);
}

TEST_F (RoomViewWindow, AClickFocusesTheListenerWithoutTheFrameAndAHandledKeyShowsIt)
{
    const auto head = view().getAnchors().listenerHead.roundToInt();
    ASSERT_TRUE (clickAt (head));
    ASSERT_TRUE (pumpUntil ([this] { return target (0).hasKeyboardFocus (false); }));
    EXPECT_FALSE (target (0).isKeyFocusShown());

    const float y = value (ids::kListenerYM);
    ASSERT_TRUE (key ("Up"));
    EXPECT_TRUE (pumpUntil ([this, y] { return value (ids::kListenerYM) != y; }));
    EXPECT_TRUE (target (0).isKeyFocusShown());
    EXPECT_TRUE (target (0).hasKeyboardFocus (false));
}

TEST_F (RoomViewWindow, ReturnOpensATypedLengthThatReturnWritesAndAClickElsewhereDrops)
{
    target (6).grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([this] { return target (6).hasKeyboardFocus (false); }));
    ASSERT_TRUE (key ("Return"));
    ASSERT_TRUE (pumpUntil ([this] { return view().getLengthEntry() != nullptr && view().getLengthEntry()->hasKeyboardFocus (false); }));
    EXPECT_EQ (view().getLengthEntry()->getText(), "7.00 m");
    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "10 ft" }));
    ASSERT_TRUE (pumpUntil ([this] { return view().getLengthEntry()->getText() == "10 ft"; }));
    ASSERT_TRUE (key ("Return"));
    EXPECT_TRUE (pumpUntil ([this] { return view().getLengthEntry() == nullptr; }));
    EXPECT_NEAR (value (ids::kRoomDepthM), 3.048, 1e-5);

    // The ceiling's entry, typed into and then left by a click on the floor: nothing is written.
    qv::test::pumpMessages (100);
    target (5).grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([this] { return target (5).hasKeyboardFocus (false); }));
    ASSERT_TRUE (key ("Return"));
    ASSERT_TRUE (pumpUntil ([this] { return view().getLengthEntry() != nullptr && view().getLengthEntry()->hasKeyboardFocus (false); }));
    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "5 m" }));
    ASSERT_TRUE (pumpUntil ([this] { return view().getLengthEntry()->getText() == "5 m"; }));
    const auto& floor = view().getFaces()[qv::room::ui::kFaceFloor];
    ASSERT_TRUE (clickAt ({ (int) (floor[0].x * 0.8 + floor[1].x * 0.2), (int) (floor[0].y - 6.0) }));
    EXPECT_TRUE (pumpUntil ([this] { return view().getLengthEntry() == nullptr; }));
    EXPECT_EQ (value (ids::kRoomHeightM), 3.0f);
}
} // namespace
