/*
 * Caches the costly late-design inputs of one engine behind a single mutex, each kind in its own
 * bounded most-recently-used list keyed by a fixed array of numbers and bit patterns. findOrMake
 * gives every lookup the same shape: check under the lock, compute unlocked, then insert under the
 * lock. The free functions build the unit-response key and the length it is measured over.
 * prefetchS1 makes the same calls a plan makes, so that the plan later finds hits.
 */
#include "design/S1Cache.h"

#include "design/AirAbsorption.h"
#include "design/CaseDef.h"
#include "design/DecayFits.h"
#include "design/DesignC.h"
#include "design/FdnC.h"
#include "design/SceneModel.h"
#include "design/UnitResponse.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qv::rvb::room::design::cp
{
namespace
{
template <typename Key, typename Value, typename Make>
Value findOrMake (std::mutex& mutex, MruList<Key, Value>& list, const Key& key, const Make& make)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const Value* hit = list.find (key))
            return *hit;
    }
    // The lock is released while make runs so that a long computation does not stall other
    // lookups. A throwing make leaves before the second lock is taken, so nothing is inserted.
    Value made = make();
    const std::lock_guard<std::mutex> lock (mutex);
    list.insert (key, made);
    return made;
}

template <typename Key, typename Value>
std::vector<Key> keysOf (std::mutex& mutex, const MruList<Key, Value>& list)
{
    // Copies the keys under the lock, so the caller gets a consistent snapshot even while other
    // threads insert.
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<Key> keys;
    for (std::size_t i = 0; i < list.size(); ++i)
        keys.push_back (list.keyAt (i));
    return keys;
}
} // namespace

S1Cache::S1Cache() : lineFitStore (std::make_unique<att::LineFitStore>()) {}
S1Cache::~S1Cache() = default;

void S1Cache::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    designs.clear();
    units.clear();
    coherences.clear();
    decayFits.clear();
    // Only the cache's own handle is dropped; the next planTimeModels call makes a fresh store.
    timeModels.reset();
    lineFitStore->clear();
}

std::shared_ptr<const DesignC> S1Cache::designFor (const DesignKey& key, const std::function<DesignC()>& make)
{
    return findOrMake (mutex, designs, key, [&] { return std::shared_ptr<const DesignC> (std::make_shared<DesignC> (make())); });
}

std::shared_ptr<const UnitResp> S1Cache::unitsFor (const UnitKey& key, const std::function<UnitResp()>& make)
{
    return findOrMake (mutex, units, key, [&] { return std::shared_ptr<const UnitResp> (std::make_shared<UnitResp> (make())); });
}

CoherenceTargets S1Cache::coherenceFor (const CoherenceKey& key, const std::function<CoherenceTargets()>& make)
{
    return findOrMake (mutex, coherences, key, make);
}

std::shared_ptr<const FdnDecayFits> S1Cache::decayFitsFor (const DecayFitKey& key, const std::function<FdnDecayFits()>& make)
{
    return findOrMake (mutex, decayFits, key, [&] { return std::shared_ptr<const FdnDecayFits> (std::make_shared<FdnDecayFits> (make())); });
}

std::shared_ptr<PlanTimeModels> S1Cache::planTimeModels (const std::function<std::shared_ptr<PlanTimeModels>()>& make)
{
    // Unlike the lists, make runs while the mutex is held, so concurrent first callers share one
    // store. For the same reason make must not call back into this cache, since std::mutex is not
    // recursive.
    const std::lock_guard<std::mutex> lock (mutex);
    if (timeModels == nullptr)
        timeModels = make();
    return timeModels;
}

std::shared_ptr<const UnitResp> cachedUnitResponse (S1Cache& cache, const DesignC& designC, int lengthMs)
{
    auto measure = [&] { return measureUnit (designC, kInjectionLines, lengthMs); };
    // The key has room for exactly sixteen delays, so other configurations bypass the cache.
    if (designC.delays.size() != 16)
        return std::make_shared<const UnitResp> (measure());
    UnitKey key {};
    // fs enters as its bit pattern, so 48000.0 and 48000.0000001 are different keys.
    key[0] = std::bit_cast<std::int64_t> (designC.fs);
    for (size_t i = 0; i < 16; ++i)
        key[i + 1] = designC.delays[i];
    key[17] = designC.seed;
    key[18] = lengthMs;
    return cache.unitsFor (key, measure);
}

std::array<int, 7> unitResponseBandEnds (const sb::SceneModel& scene)
{
    // Subtracting 1e-12 keeps a window that ends on a whole millisecond, such as 40.0 with a
    // rounding error just above it, at bin 40 rather than 41.
    const int windowEndBin = (int) std::ceil (scene.geometry.lastReflectionDelayMs - 1e-12);
    const auto marks = sb::decayMarks (scene, windowEndBin);
    std::array<int, 7> ends {};
    for (size_t i = 0; i < 7; ++i)
        ends[i] = std::min (marks[1 + 3 * i], marks[3 + 3 * i]); // -20 dB after start, -60 dB from 2nd order
    return ends;
}

int unitResponseLengthMs (const std::array<int, 7>& bandEndBins, const DesignC& core)
{
    const int latest = *std::max_element (bandEndBins.begin(), bandEndBins.end());
    // Example: maxDelayMs 100 and a latest band end of 900 give max (1410, 1100) = 1410 ms. A
    // negative latest end counts as 0, so the second term is at least 200.
    return std::max (3 * (core.maxDelayMs + 370), std::max (0, latest) + 200);
}

void prefetchS1 (const sb::SceneModel& scene, const CaseDef& caseDef, double fs, S1Cache& cache)
{
    const CaseDef c = caseDef;
    // The case is copied into the lambda, so the decay function holds no reference to the caller's
    // argument.
    const DecayFunction decayS = [c] (double hz) { return decayAt (hz, c.params.decayS, c.lowDecayX, c.materialOffset); };
    const auto core = cachedDesignC (cache, caseDef, fs, decayS);
    // The returned pointers are discarded; the calls are made only to fill the cache.
    cachedUnitResponse (cache, *core, unitResponseLengthMs (unitResponseBandEnds (scene), *core));
}

std::vector<DesignKey> S1Cache::designKeys() const { return keysOf (mutex, designs); }
std::vector<UnitKey> S1Cache::unitKeys() const { return keysOf (mutex, units); }
std::vector<CoherenceKey> S1Cache::coherenceKeys() const { return keysOf (mutex, coherences); }
std::vector<DecayFitKey> S1Cache::decayFitKeys() const { return keysOf (mutex, decayFits); }
} // namespace qv::rvb::room::design::cp
