#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

// The editor's time: every timed rule (width saving, coalesced edits, animations) reads nowMs and
// waits with OneShotTimer, so a test can install a ManualClock and step time by hand instead of
// sleeping. Message thread only.
namespace qv::room::ui
{
class OneShotTimer;

// A clock that moves only when told to. While one is installed, nowMs reads it and every
// OneShotTimer started meanwhile waits for advanceBy instead of the message loop.
class ManualClock
{
public:
    // Installs itself as the editor's clock, starting at `startMs`.
    explicit ManualClock (double startMs = 1000.0);
    // Uninstalls; timers still waiting on it are cancelled.
    ~ManualClock();

    double now() const noexcept { return nowMs; }

    // Moves time forward, firing every due timer at its own deadline, in deadline order.
    void advanceBy (double ms);

    // How many timers have fired on this clock.
    int getFiredCount() const noexcept { return firedCount; }

    // The installed clock, or null.
    static ManualClock* current() noexcept;

private:
    friend class OneShotTimer;
    void schedule (OneShotTimer&);
    void cancel (OneShotTimer&);

    double nowMs;
    int firedCount = 0;
    std::vector<OneShotTimer*> pending;

    JUCE_DECLARE_NON_COPYABLE (ManualClock)
};

// Milliseconds on the editor's clock: the installed ManualClock, else
// juce::Time::getMillisecondCounterHiRes.
double nowMs();

// Calls its function once, a delay after the last start. Starting it again while it waits moves the
// deadline; stopping cancels. Runs on the message loop's timer, or on the installed ManualClock.
class OneShotTimer final : private juce::Timer
{
public:
    explicit OneShotTimer (std::function<void()> onFire);
    ~OneShotTimer() override;

    void start (int delayMs);
    void stop();
    bool isPending() const noexcept;

private:
    friend class ManualClock;
    void timerCallback() override;
    void fire();

    std::function<void()> callback;
    ManualClock* manual = nullptr; // the clock it waits on, while it waits on one
    double deadlineMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (OneShotTimer)
};
} // namespace qv::room::ui
