#pragma once

#include <chrono>
#include <thread>

namespace qv::test
{
// Waits (test thread only) until the condition holds; false on time-out. The limit only bounds how
// long a failing test takes: a loaded machine running an instrumented build may need many seconds.
template <typename F>
bool eventually (F condition)
{
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}
} // namespace qv::test
