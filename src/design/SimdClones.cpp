/*
 * Chooses the instruction set the kernels run with, held in one process-wide atomic that starts at
 * best; simdIsa turns best into the widest set this CPU reports, probed once and cached, and
 * setSimdIsa replaces the choice only with a set the CPU has.
 */
#include "design/SimdClones.h"

#include <atomic>

namespace qv::rvb::room::design
{
namespace
{
bool available (SimdIsa isa)
{
    switch (isa)
    {
        case SimdIsa::avx512:
            return __builtin_cpu_supports ("avx512f");
        case SimdIsa::avx2:
            return __builtin_cpu_supports ("avx2");
        case SimdIsa::best:
        // Neither needs a CPU feature, so setSimdIsa always accepts them.
        case SimdIsa::baseline:
            return true;
    }
    return false;
}

SimdIsa widest()
{
    static const SimdIsa isa = available (SimdIsa::avx512) ? SimdIsa::avx512
                               : available (SimdIsa::avx2) ? SimdIsa::avx2
                                                           : SimdIsa::baseline;
    return isa;
}

std::atomic<SimdIsa> chosen { SimdIsa::best };
} // namespace

bool setSimdIsa (SimdIsa isa)
{
    if (! available (isa))
        return false;
    chosen.store (isa, std::memory_order_relaxed);
    return true;
}

SimdIsa simdIsa()
{
    const auto isa = chosen.load (std::memory_order_relaxed);
    return isa == SimdIsa::best ? widest() : isa;
}
} // namespace qv::rvb::room::design
