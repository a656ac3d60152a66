#pragma once

// Helpers for tests in real windows under Xvfb: real X input through xdotool, and waiting on the
// message loop for a condition. Message thread only.

#include "support/UiTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/RoomEditor.h"

#include <gtest/gtest.h>

namespace qv::test
{
// Runs xdotool with the arguments; true when it exited with 0 within 5 s.
inline bool xdotool (const juce::StringArray& args)
{
    juce::StringArray command { QV_XDOTOOL };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, 0))
        return false;
    process.waitForProcessToFinish (5000);
    return process.getExitCode() == 0;
}

// Runs the message loop until the condition holds, at most `maxMs` (3 s by default).
template <typename F>
bool pumpUntil (F condition, int maxMs = 3000)
{
    for (int i = 0; i < maxMs / 10 && ! condition(); ++i)
        pumpMessages (10);
    return condition();
}

// Puts a top-level component on the desktop at `topLeft`, shows it, waits until it has a window and
// lets the first paints through.
inline bool showInWindow (juce::Component& c, juce::Point<int> topLeft = { 20, 20 })
{
    c.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    c.setTopLeftPosition (topLeft);
    c.setVisible (true);
    const bool shown = pumpUntil ([&c] { return c.isShowing() && c.getPeer() != nullptr; });
    pumpMessages (100);
    return shown;
}

// The X window of a component's peer, as xdotool names it.
inline juce::String windowIdOf (const juce::Component& c)
{
    return juce::String ((juce::int64) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle());
}

// The title of the component with the keyboard focus, or "(none)".
inline juce::String focusedTitle()
{
    auto* c = juce::Component::getCurrentlyFocusedComponent();
    return c != nullptr ? c->getTitle() : juce::String ("(none)");
}

// A fresh processor's editor shown in a window at (20, 20) that has the X input focus.
struct EditorInWindow : ::testing::Test
{
    PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    std::unique_ptr<qv::room::RoomEditor> editor;

    qv::room::ui::RoomPanel& panel() { return editor->getPanel(); }

    void SetUp() override
    {
        editor.reset (dynamic_cast<qv::room::RoomEditor*> (processor.createEditor()));
        ASSERT_TRUE (showInWindow (*editor, { 20, 20 }));
        ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", windowIdOf (*editor) }));
    }
    void TearDown() override
    {
        editor.reset();
        pumpMessages (50);
    }
};

// A transparent component over a whole window (added last, on top): every paint pass of the window
// paints it once; `area` gathers what those passes covered.
struct PaintCounter final : juce::Component
{
    PaintCounter()
    {
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
    }
    void paint (juce::Graphics& g) override
    {
        ++passes;
        area = area.getUnion (g.getClipBounds());
    }
    int passes = 0;
    juce::Rectangle<int> area;
};
} // namespace qv::test
