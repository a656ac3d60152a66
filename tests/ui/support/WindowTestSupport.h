#pragma once

// Helpers for editor tests in a real window (display tests): real X input through xdotool and
// waiting for the message loop to catch up. Message thread.

#include "support/UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::test
{
// Runs xdotool with the arguments; true when it exits with 0.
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

// Runs the message loop until the condition holds, at most 3 s.
template <typename F>
bool pumpUntil (F condition)
{
    for (int i = 0; i < 300 && ! condition(); ++i)
        pumpMessages (10);
    return condition();
}

// Puts a component on the desktop as a window of its own at `topLeft` and waits until it shows.
inline bool showInWindow (juce::Component& c, juce::Point<int> topLeft)
{
    c.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    c.setTopLeftPosition (topLeft);
    c.setVisible (true);
    const bool shown = pumpUntil ([&c] { return c.isShowing() && c.getPeer() != nullptr; });
    pumpMessages (100);
    return shown;
}

// The X window id of a component's peer, as xdotool takes it.
inline juce::String windowIdOf (const juce::Component& c)
{
    return juce::String ((juce::int64) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle());
}
} // namespace qv::test
