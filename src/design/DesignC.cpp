#include "design/DesignC.h"

#include "design/CaseDef.h"
#include "design/FdnC.h"
#include "design/S1Cache.h"

#include <bit>

namespace qv::rvb::room::design::cp
{
std::shared_ptr<const DesignC> cachedDesignC (S1Cache& cache, const CaseDef& caseDef, double fs, const DecayFunction& decayS)
{
    const auto& p = caseDef.params;
    const DesignKey key { std::bit_cast<std::uint64_t> (fs), std::bit_cast<std::uint64_t> (p.widthM),
                          std::bit_cast<std::uint64_t> (p.depthM), std::bit_cast<std::uint64_t> (p.heightM),
                          std::bit_cast<std::uint64_t> (p.decayS), std::bit_cast<std::uint64_t> (caseDef.lowDecayX),
                          std::bit_cast<std::uint64_t> (caseDef.materialOffset), (std::uint64_t) kPlanFdnSeed };
    return cache.designFor (key, [&] { return makeFdnConfig (p, fs, decayS, kPlanFdnSeed); });
}
} // namespace qv::rvb::room::design::cp
