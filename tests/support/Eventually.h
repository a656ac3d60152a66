#pragma once

#include <chrono>
#include <thread>

namespace qv::test
{
// Waits (test thread only) until the condition holds or 5 s pass; false on time-out.
template <typename F>
bool eventually (F condition)
{
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (1ms);
    }
    return true;
}
} // namespace qv::test
