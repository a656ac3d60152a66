#pragma once

#include "support/Eventually.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace qv::test
{
// Threads of this process as the kernel lists them. A sanitizer runtime starts a helper thread of
// its own with the first thread created, so one thread is made and joined before the first count.
inline int threadCount()
{
    static const bool warmedUp = [] {
        std::thread ([] {}).join();
        return true;
    }();
    (void) warmedUp;
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}

// The count once it has stopped changing, for a baseline taken right after other threads ended.
inline int settledThreadCount()
{
    using namespace std::chrono_literals;
    int last = threadCount();
    for (int stable = 0, tries = 0; stable < 3 && tries < 400; ++tries)
    {
        std::this_thread::sleep_for (5ms);
        const int now = threadCount();
        stable = now == last ? stable + 1 : 0;
        last = now;
    }
    return last;
}

// A joined thread can stay listed for a moment after join returns (the kernel wakes the joiner
// before it removes the task), so counts are compared once they settle.
inline bool threadCountBecomes (int expected)
{
    return eventually ([expected] { return threadCount() == expected; });
}
} // namespace qv::test
