// The editor in a real window under Xvfb, driven by real X input (xdotool): keys reach the panel
// before anything has focus, a click on the background focuses the panel, a resize of the window is
// remembered.

#include "support/DisplayTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/RoomEditor.h"

#include <gtest/gtest.h>

namespace
{
using qv::test::pumpUntil;
using qv::test::xdotool;
using qv::room::RoomEditor;
using qv::room::RoomProcessor;
using qv::room::ui::GestureScope;

struct EditorWindow : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    RoomProcessor processor;
    std::unique_ptr<RoomEditor> editor;

    void open()
    {
        editor.reset (dynamic_cast<RoomEditor*> (processor.createEditor()));
        ASSERT_TRUE (qv::test::showInWindow (*editor));
    }

    juce::String windowId() const { return qv::test::windowIdOf (*editor); }

    void mixStep (float value)
    {
        const GestureScope scope (editor->getPanel().getBridge(), { "mix_pct" });
        editor->getPanel().getBridge().setParameterValue ("mix_pct", value);
    }
    float mix() const { return editor->getPanel().getBridge().getParameterValue ("mix_pct"); }

    void TearDown() override
    {
        editor.reset();
        qv::test::pumpMessages (50);
    }
};

TEST_F (EditorWindow, UndoKeysWorkBeforeAnythingHasFocusAndAfterABackgroundClick)
{
    open();
    mixStep (60.0f);
    mixStep (70.0f);
    juce::Component::unfocusAllComponents();

    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", windowId() }));
    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "ctrl+z" }));
    EXPECT_TRUE (pumpUntil ([this] { return std::abs (mix() - 60.0f) < 0.01f; })) << mix();

    // A click on the background between the header and the view gives the panel the focus.
    ASSERT_TRUE (xdotool ({ "mousemove", "--window", windowId(), "600", "54", "click", "1" }));
    EXPECT_TRUE (pumpUntil ([this] { return editor->getPanel().hasKeyboardFocus (true); }));
    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "ctrl+shift+z" }));
    EXPECT_TRUE (pumpUntil ([this] { return std::abs (mix() - 70.0f) < 0.01f; })) << mix();
    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "ctrl+alt+z" }));
    EXPECT_TRUE (pumpUntil ([this] { return std::abs (mix() - 60.0f) < 0.01f; })) << mix();
}

TEST_F (EditorWindow, AWindowResizeIsScaledAndRemembered)
{
    open();
    editor->setSize (825, 474);
    EXPECT_TRUE (pumpUntil ([this] { return sandbox.prefs().getEditorWidth() == 825; }));
    EXPECT_FLOAT_EQ (editor->getScale(), 0.75f);

    editor.reset();
    open();
    EXPECT_EQ (editor->getWidth(), 825);
    EXPECT_EQ (editor->getHeight(), 474);
}
} // namespace
