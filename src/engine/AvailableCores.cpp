/*
 * Counts the cores the calling thread may run on, from the affinity mask where Linux gives one,
 * never below 1.
 */
#include "engine/AvailableCores.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace qv::room
{
int availableCores() noexcept
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return std::max (1, CPU_COUNT (&set));
#endif
    // hardware_concurrency may report 0, which the max lifts to 1.
    return std::max (1, (int) std::thread::hardware_concurrency());
}
} // namespace qv::room
