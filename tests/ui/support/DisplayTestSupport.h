#pragma once

// Helpers for the tests that open real windows under Xvfb: real X input through xdotool and waiting
// on the message loop for what the input causes. Message thread only.

#include "support/UiTestSupport.h"

namespace qv::test
{
// Runs xdotool (QV_XDOTOOL, set by the display tests' target) with the arguments; true when it succeeded.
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

// Runs the message loop until the condition holds, at most 3 s; returns the condition.
template <typename F>
bool pumpUntil (F condition)
{
    for (int i = 0; i < 300 && ! condition(); ++i)
        pumpMessages (10);
    return condition();
}

// The X window id of a component's peer, as xdotool takes it.
inline juce::String windowIdOf (juce::Component& c)
{
    return juce::String ((juce::int64) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle());
}
} // namespace qv::test
