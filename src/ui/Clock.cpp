/*
 * Provides one process-wide clock pointer that tests can fill with a ManualClock. nowMs reads that
 * clock when one is installed and otherwise the JUCE high-resolution counter. OneShotTimer::start
 * picks its mechanism at start time: with a manual clock installed it records a deadline and joins
 * that clock's pending list, otherwise it runs a juce::Timer. ManualClock::advanceBy then fires
 * the due timers one at a time, in deadline order. When the clock is destroyed it detaches the
 * timers still waiting on it without firing them.
 */
#include "ui/Clock.h"

#include <algorithm>

namespace qv::room::ui
{
namespace
{
// At most one manual clock is installed at a time; the constructor asserts this.
ManualClock* installedClock = nullptr;
} // namespace

ManualClock::ManualClock (double startMs) : nowMs (startMs)
{
    jassert (installedClock == nullptr);
    installedClock = this;
}

ManualClock::~ManualClock()
{
    // Waiting timers forget the clock, so a later stop() on them does not reach this destroyed
    // object. They are never fired.
    for (auto* t : pending)
        t->manual = nullptr;
    pending.clear();
    // The global is cleared only if this clock is the one installed.
    if (installedClock == this)
        installedClock = nullptr;
}

ManualClock* ManualClock::current() noexcept
{
    return installedClock;
}

void ManualClock::schedule (OneShotTimer& t)
{
    // A timer appears at most once in the list.
    if (std::find (pending.begin(), pending.end(), &t) == pending.end())
        pending.push_back (&t);
}

void ManualClock::cancel (OneShotTimer& t)
{
    pending.erase (std::remove (pending.begin(), pending.end(), &t), pending.end());
}

void ManualClock::advanceBy (double ms)
{
    // A negative step counts as zero, so time never moves back.
    const double target = nowMs + std::max (0.0, ms);
    for (;;)
    {
        // Earliest due timer; a fired callback may start or stop others, so search again each time.
        OneShotTimer* next = nullptr;
        for (auto* t : pending)
            if (t->deadlineMs <= target && (next == nullptr || t->deadlineMs < next->deadlineMs))
                next = t;

        if (next == nullptr)
            break;

        // A deadline already behind now (from a negative delay) fires at the current time instead
        // of moving time back.
        nowMs = std::max (nowMs, next->deadlineMs);
        // The timer is removed and detached before it fires, so its callback can start it again.
        // Example: at 0, a timer due at 100 that restarts itself with 50, advanced by 200, fires
        // at 100, 150 and 200, then waits for 250.
        cancel (*next);
        next->manual = nullptr;
        ++firedCount;
        next->fire();
    }
    // The clock ends exactly at the target, whether or not anything fired.
    nowMs = target;
}

double nowMs()
{
    if (installedClock != nullptr)
        return installedClock->now();
    return juce::Time::getMillisecondCounterHiRes();
}

OneShotTimer::OneShotTimer (std::function<void()> onFire) : callback (std::move (onFire)) {}

OneShotTimer::~OneShotTimer()
{
    stop();
}

void OneShotTimer::start (int delayMs)
{
    // Stopping first clears either kind of wait, which is how a restart moves the deadline.
    stop();
    if (auto* clock = ManualClock::current())
    {
        manual = clock;
        // On a manual clock a delay of 0 is due at once and fires on the next advanceBy, even
        // advanceBy (0).
        deadlineMs = clock->now() + delayMs;
        clock->schedule (*this);
    }
    else
    {
        // The message-loop timer runs for at least 1 ms, so a delay of 0 or less becomes 1.
        startTimer (std::max (1, delayMs));
    }
}

void OneShotTimer::stop()
{
    stopTimer();
    if (manual != nullptr)
    {
        manual->cancel (*this);
        manual = nullptr;
    }
}

bool OneShotTimer::isPending() const noexcept
{
    // Either kind of wait counts as pending.
    return manual != nullptr || isTimerRunning();
}

void OneShotTimer::timerCallback()
{
    // The juce::Timer repeats, so it is stopped before the call; that also lets the callback
    // restart it.
    stopTimer();
    fire();
}

void OneShotTimer::fire()
{
    if (callback)
        callback();
}
} // namespace qv::room::ui
