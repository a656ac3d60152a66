#pragma once

#include "support/Eventually.h"

#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace qv::test
{
// Task ids of this process's threads as the kernel lists them. A sanitizer runtime starts a helper
// thread of its own with the first thread created, so one thread is made and joined before the
// first listing.
inline std::set<long> threadIds()
{
    static const bool warmedUp = [] {
        std::thread ([] {}).join();
        return true;
    }();
    (void) warmedUp;
    std::set<long> ids;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ids.insert (std::stol (entry.path().filename().string()));
    return ids;
}

// The threads listed now, to count the ones that start after it. A joined thread can stay listed
// for a while after join returns (the kernel wakes the joiner before it removes the task; on a
// loaded machine the ending thread may wait long for a core), so threads that end after the
// baseline count neither way: no count has to settle first.
class ThreadBaseline
{
public:
    ThreadBaseline() : ids (threadIds()) {}

    // Threads listed now that were not listed at the baseline.
    int newThreads() const
    {
        int n = 0;
        for (const long id : threadIds())
            n += ids.count (id) == 0 ? 1 : 0;
        return n;
    }

    // Waits until exactly `expected` threads of those started since the baseline are listed.
    bool newThreadsBecome (int expected) const
    {
        return eventually ([this, expected] { return newThreads() == expected; });
    }

private:
    std::set<long> ids;
};
} // namespace qv::test
