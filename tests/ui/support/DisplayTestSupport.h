#pragma once

// Helpers for tests in real windows under Xvfb: real X input through xdotool, and waiting on the
// message loop for a condition. Message thread only.

#include "support/UiTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/RoomEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv::test
{
// Runs xdotool with the arguments; true when it exited with 0. A loaded machine may take seconds
// to start it: the limit only catches one that hangs.
inline bool xdotool (const juce::StringArray& args)
{
    juce::StringArray command { QV_XDOTOOL };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, 0))
        return false;
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

// Runs the message loop until the condition holds, at most `maxMs`. The default is generous: a
// loaded machine may take seconds to deliver real input and paint, and a condition that holds
// returns at once.
template <typename F>
bool pumpUntil (F condition, int maxMs = 30000)
{
    for (int i = 0; i < maxMs / 10 && ! condition(); ++i)
        pumpMessages (10);
    return condition();
}

// Runs the message loop until every message posted before the call has been delivered (the queue
// is first in, first out).
inline bool deliverPostedMessages()
{
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([delivered] { return *delivered; });
}

// Real keys through xdotool to the window with the X focus, e.g. "Tab", "shift+Tab", "t t". Returns
// once the component they go to (the focused one, else `window`; a modal component when that blocks
// it) has been offered each key and what they posted has been delivered, so a check that follows
// sees their effect however late the machine delivered them. False when xdotool fails or the keys
// never arrive.
inline bool sendKeys (juce::Component& window, const juce::String& keys)
{
    struct Seen final : juce::KeyListener
    {
        int presses = 0;
        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            ++presses;
            return false;
        }
    } seen;

    auto* target = juce::Component::getCurrentlyFocusedComponent();
    if (target == nullptr)
        target = &window;
    if (target->isCurrentlyBlockedByAnotherModalComponent())
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            target = modal;
    const juce::Component::SafePointer<juce::Component> listened (target);
    target->addKeyListener (&seen);

    const auto list = juce::StringArray::fromTokens (keys, " ", "");
    juce::StringArray args { "key", "--clearmodifiers" };
    args.addArray (list);
    const bool arrived = xdotool (args) && pumpUntil ([&] { return seen.presses >= list.size() || listened == nullptr; });
    if (listened != nullptr)
        listened->removeKeyListener (&seen);
    return arrived && deliverPostedMessages();
}

// A real click (xdotool) at the centre of `c` on the screen. Returns once `c` has had the button's
// release (its click handled), however late the machine delivered it.
inline bool clickOnScreen (juce::Component& c)
{
    struct Seen final : juce::MouseListener
    {
        int releases = 0;
        void mouseUp (const juce::MouseEvent&) override { ++releases; }
    } seen;
    c.addMouseListener (&seen, false);
    const auto p = c.getScreenBounds().getCentre();
    // No --sync: it waits for a move that never comes when the pointer is already there.
    const bool arrived = xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y), "click", "1" })
                         && pumpUntil ([&] { return seen.releases > 0; });
    c.removeMouseListener (&seen);
    return arrived && deliverPostedMessages();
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
