#pragma once

#include "design/DecayFunction.h"
#include "design/LineFit.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::rvb::room::design::sb
{
struct Capsule;
}

// The FDN configuration of one room at one sample rate: line delays with their statistics and the
// per-line decay fits. Written once by makeFdnConfig, then shared read-only (shared_ptr to const).

namespace qv::rvb::room::design::cp
{
constexpr int kDefaultFdnSeed = 20261017;
constexpr int kPlanFdnSeed = 20261019; // every configuration made for a plan

class HfErrors;

struct DesignC
{
    std::vector<int> delays;                  // the sixteen line delays, samples
    std::vector<double> injectionGains { 1.0 }; // only the head injection {1.0} is supported
    std::vector<att::LineFit> lineFits;       // one per line
    int hfChoice = 1;                         // high shelves per line chosen by chooseHfT
    double fs = 48000.0;
    int seed = kDefaultFdnSeed;               // seed of the line-sign generator
    double meanFreePathS = 0.0;               // 4V / (S c)
    double delayScaleS = 0.0;                 // time scale of the delay targets
    int minDelay = 1 << 30;
    int maxDelay = 0;
    int maxDelayMs = 0;                       // ceil (maxDelay * 1000 / fs)
    std::int64_t delaySum = 0;
    std::shared_ptr<const HfErrors> hfErrorRecord; // see hfErrors()

    /** The relative decay errors of the chosen shelf count, one per check band (empty when no
        count was chosen). Three shelves are taken whatever their errors, so theirs are worked out
        on the first call. [any] */
    const std::vector<double>& hfErrors() const;
};

/** The band errors of a configuration's shelf count: known, or worked out once on first request
    (threads that ask meanwhile wait). Shared by copies of the configuration. */
class HfErrors
{
public:
    explicit HfErrors (std::vector<double> known);
    explicit HfErrors (std::function<std::vector<double>()> later);

    const std::vector<double>& get() const;

private:
    mutable std::once_flag once;
    mutable std::vector<double> values;
    mutable std::function<std::vector<double>()> compute;
};

struct CaseDef;
class S1Cache;

/** The configuration of the case's room at fs for the decay function T, through the cache: built by
    makeFdnConfig with the plan seed on a miss (outside the cache's lock). Errors of the builder
    propagate and leave the cache unchanged. [worker] */
std::shared_ptr<const DesignC> cachedDesignC (S1Cache& cache, const CaseDef& caseDef, double fs, const DecayFunction& decayS);

/** Per-octave (125 Hz .. 8 kHz) diffuse-field coherence of the first two capsules, each the mean
    over 16 points across the octave, within -0.99..0.99. [worker] */
std::array<double, 7> coherenceTargets (const std::vector<sb::Capsule>& capsules);

/** The same through the cache, keyed by the capsule count and the pair's relative geometry. [worker] */
std::array<double, 7> cachedCoherenceTargets (S1Cache& cache, const std::vector<sb::Capsule>& capsules);
} // namespace qv::rvb::room::design::cp
