#pragma once

#include "design/MruList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The engine's cache of the expensive, rarely changing inputs of a design plan: FDN configurations
// (with their decay fits, which rooms of equal delays share, and the line fits they are made of),
// unit responses and coherence targets, most recently used first. Values are computed outside the
// mutex and shared as pointers to const. Design threads, prepare and offline audio calls.

namespace qv::rvb::room::design
{
struct FdnDecayFits;
}

namespace qv::rvb::room::design::att
{
class LineFitStore;
}

namespace qv::rvb::room::design::sb
{
struct SceneModel;
}

namespace qv::rvb::room::design::cp
{
using design::MruList;
struct CaseDef;
struct DesignC;
struct UnitResp;
struct PlanTimeModels; // the plan energy model's kept pieces (PlanEnergyModel.cpp)

using DesignKey = std::array<std::uint64_t, 8>;     // fs, w, d, h, decay, low ratio, offset (bits), seed
using UnitKey = std::array<std::int64_t, 19>;       // fs bits, sixteen delays, seed, length in ms
using CoherenceKey = std::array<std::uint64_t, 14>; // capsule count, then thirteen doubles (bits)
using DecayFitKey = std::array<std::uint64_t, 21>;  // fs, decay, low ratio, offset (bits), delay count, delays
using CoherenceTargets = std::array<double, 7>;

class S1Cache
{
public:
    static constexpr std::size_t kMaxDesigns = 4;
    static constexpr std::size_t kMaxUnits = 8;
    static constexpr std::size_t kMaxCoherences = 8;
    static constexpr std::size_t kMaxDecayFits = 4;

    S1Cache();
    ~S1Cache();
    S1Cache (const S1Cache&) = delete;
    S1Cache& operator= (const S1Cache&) = delete;

    /** Empties the lists (holders keep their values). [any; the engine's prepare] */
    void clear();

    /** Lookups: a hit is returned at once; on a miss `make` runs without the lock and its result is
        inserted at the front. Two threads missing the same key both compute and both insert.
        Errors of `make` propagate and leave the lists unchanged. [worker] */
    std::shared_ptr<const DesignC> designFor (const DesignKey& key, const std::function<DesignC()>& make);
    std::shared_ptr<const UnitResp> unitsFor (const UnitKey& key, const std::function<UnitResp()>& make);
    CoherenceTargets coherenceFor (const CoherenceKey& key, const std::function<CoherenceTargets()>& make);
    std::shared_ptr<const FdnDecayFits> decayFitsFor (const DecayFitKey& key, const std::function<FdnDecayFits()>& make);

    /** The line fitters kept for the decay fits that miss (lines of a new network that an
        earlier one had); emptied by clear(). [worker] */
    att::LineFitStore& lineFits() { return *lineFitStore; }

    /** The plan energy model's store of pieces that do not depend on the source and listener:
        made by `make` on first use, dropped by clear() (holders keep theirs). [worker] */
    std::shared_ptr<PlanTimeModels> planTimeModels (const std::function<std::shared_ptr<PlanTimeModels>()>& make);

    /** Entry counts and keys in list order (most recent first), for inspection. [any] */
    std::vector<DesignKey> designKeys() const;
    std::vector<UnitKey> unitKeys() const;
    std::vector<CoherenceKey> coherenceKeys() const;
    std::vector<DecayFitKey> decayFitKeys() const;

private:
    mutable std::mutex mutex;
    MruList<DesignKey, std::shared_ptr<const DesignC>> designs { kMaxDesigns };
    MruList<UnitKey, std::shared_ptr<const UnitResp>> units { kMaxUnits };
    MruList<CoherenceKey, CoherenceTargets> coherences { kMaxCoherences };
    MruList<DecayFitKey, std::shared_ptr<const FdnDecayFits>> decayFits { kMaxDecayFits };
    std::shared_ptr<PlanTimeModels> timeModels;
    std::unique_ptr<att::LineFitStore> lineFitStore;
};
/** The unit responses of the standard injection lines for designC over lengthMs bins, through the
    cache; a configuration without sixteen delays is measured every time and never stored.
    Errors of the measurement propagate. [worker] */
std::shared_ptr<const UnitResp> cachedUnitResponse (S1Cache& cache, const DesignC& designC, int lengthMs);

/** Per octave band (125 Hz .. 8 kHz), the bin where the scene's late decay ends: the earlier of the
    -20 dB bin after the late-tap window and the -60 dB bin counted from the first second-order
    reflection. [worker] */
std::array<int, 7> unitResponseBandEnds (const sb::SceneModel& scene);

/** The unit-response length a plan asks for: max (3 (maxDelayMs + 370), largest band end + 200). [any] */
int unitResponseLengthMs (const std::array<int, 7>& bandEndBins, const DesignC& core);

/** Computes through the cache the configuration and unit responses a plan of this case at fs will
    ask for, and drops them. Errors propagate; the cache keeps what it had. [worker] */
void prefetchS1 (const sb::SceneModel& scene, const CaseDef& caseDef, double fs, S1Cache& cache);
} // namespace qv::rvb::room::design::cp
