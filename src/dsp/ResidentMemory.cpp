#include "dsp/ResidentMemory.h"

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
    // Kernels before 5.14 (or other systems): a write to each page, of the byte it holds.
    for (std::uintptr_t at = begin; at < end; at = (at + kSmallestPage) & ~(kSmallestPage - 1))
    {
        auto* byte = reinterpret_cast<volatile unsigned char*> (at);
        *byte = *byte;
    }
}
} // namespace qv::room
