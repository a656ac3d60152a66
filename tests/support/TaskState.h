#pragma once

#include "support/Eventually.h"

#include <fstream>
#include <iterator>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace qv::test
{
// The calling thread's kernel task id. [any]
inline long taskId() noexcept
{
    return static_cast<long> (::syscall (SYS_gettid));
}

// Whether a thread of this process sleeps now (state S): blocked in a join, a futex or a
// condition wait. Spinning, yielding and waiting for a core all read as running. [any]
inline bool isAsleep (long tid)
{
    std::ifstream file ("/proc/self/task/" + std::to_string (tid) + "/stat");
    const std::string stat ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    const auto nameEnd = stat.rfind (')'); // the state follows the name, which may hold anything
    return nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S';
}

// Waits, on another thread, until the thread sleeps: one that is to block inside a call (joining a
// worker, waiting for a loop) has then got there, however long the machine kept it from running.
// False on time-out.
inline bool becomesAsleep (long tid)
{
    return eventually ([tid] { return isAsleep (tid); });
}
} // namespace qv::test
