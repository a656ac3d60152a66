#include "engine/ResidentMemory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qv::room
{
void faultIn (void* data, std::size_t bytes) noexcept
{
    if (data == nullptr || bytes == 0)
        return;
    constexpr std::uintptr_t kSmallestPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t> (data);
    const auto end = begin + bytes;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const auto page = static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
    // Whole pages around the range: populating never changes what a page holds.
    const std::uintptr_t first = begin & ~(page - 1);
    if (madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    // Kernels before 5.14 (or other systems): one write to each page that keeps the byte it holds.
    // A read before the write would map the shared zero page first: two faults instead of one.
    for (std::uintptr_t at = begin; at < end; at = (at + kSmallestPage) & ~(kSmallestPage - 1))
        __atomic_fetch_or (reinterpret_cast<unsigned char*> (at), static_cast<unsigned char> (0), __ATOMIC_RELAXED);
}
} // namespace qv::room
