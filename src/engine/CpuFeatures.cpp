/*
 * Probes the processor for AVX and FMA once each, caching the result in a function-local static.
 * It combines each probe with a relaxed atomic flag that tests can set to force the plain or
 * unfused forms.
 */
#include "engine/CpuFeatures.h"

#include <atomic>

namespace qv::room
{
namespace
{
std::atomic<bool> plainForced { false };
std::atomic<bool> unfusedForced { false };

bool processorHasAvx() noexcept
{
    __builtin_cpu_init(); // harmless when the loader has already run it
    return __builtin_cpu_supports ("avx") != 0;
}

bool processorHasFma() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("fma") != 0;
}
} // namespace

bool avxAllowed() noexcept
{
    static const bool hasAvx = processorHasAvx();
    return hasAvx && ! plainForced.load (std::memory_order_relaxed);
}

bool fmaAllowed() noexcept
{
    static const bool hasFma = processorHasFma();
    // FMA requires avxAllowed too, so forcing the plain forms also turns off the fused ones.
    return hasFma && avxAllowed() && ! unfusedForced.load (std::memory_order_relaxed);
}

void forceUnfusedSimd (bool force) noexcept { unfusedForced.store (force, std::memory_order_relaxed); }

void forcePlainSimd (bool force) noexcept { plainForced.store (force, std::memory_order_relaxed); }
} // namespace qv::room
