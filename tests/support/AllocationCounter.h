#pragma once

#include <cstdint>

namespace qv::test
{
// Counts global operator new calls made by the current thread while a scope is open, so tests can
// show that audio-thread code allocates nothing. Each test executable that uses it compiles
// AllocationCounter.cpp once, through a one-line AllocationCounterHook.cpp of its own.
class AllocationScope
{
public:
    AllocationScope() noexcept;
    ~AllocationScope() noexcept;
    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    std::uint64_t count() const noexcept;

private:
    std::uint64_t start = 0;
    bool wasCounting = false;
};
} // namespace qv::test
