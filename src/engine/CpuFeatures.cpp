#include "engine/CpuFeatures.h"

#include <atomic>

namespace qv::room
{
namespace
{
std::atomic<bool> plainForced { false };

bool processorHasAvx() noexcept
{
    __builtin_cpu_init(); // harmless when the loader has already run it
    return __builtin_cpu_supports ("avx") != 0;
}
} // namespace

bool avxAllowed() noexcept
{
    static const bool hasAvx = processorHasAvx();
    return hasAvx && ! plainForced.load (std::memory_order_relaxed);
}

void forcePlainSimd (bool force) noexcept { plainForced.store (force, std::memory_order_relaxed); }
} // namespace qv::room
