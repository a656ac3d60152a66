/*
 * Builds and caches two things: a room's FDN configuration and the capsule pair's per-octave
 * coherence targets. It also holds a configuration's band errors, which may be worked out lazily.
 * cachedDesignC keys the whole configuration by rate, room dimensions, decay parameters and the
 * plan seed. On a miss it runs makeFdnConfig with a fitting callback, and that callback looks the
 * per-line decay fits up under a narrower key of rate, decay parameters and the delays themselves.
 * coherenceTargets averages 112 diffuse-field coherence values into seven octaves, and
 * cachedCoherenceTargets keys them by the pair's relative geometry.
 */
#include "design/DesignC.h"

#include "design/CaseDef.h"
#include "design/FdnC.h"
#include "design/NumericRoutines.h"
#include "design/S1Cache.h"
#include "design/SceneGeometry.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qv::rvb::room::design::cp
{
HfErrors::HfErrors (std::vector<double> known) : values (std::move (known)) {}

HfErrors::HfErrors (std::function<std::vector<double>()> later) : compute (std::move (later)) {}

const std::vector<double>& HfErrors::get() const
{
    // call_once runs the deferred computation at most once across threads. Clearing compute
    // afterwards releases whatever it captured, and from then on values is only read. A record
    // built from known values has an empty compute, so its values come back unchanged.
    std::call_once (once, [this] {
        if (compute)
            values = compute();
        compute = nullptr;
    });
    return values;
}

const std::vector<double>& DesignC::hfErrors() const
{
    // A configuration without a record yields this shared empty vector, so the returned reference
    // stays valid for the program's life.
    static const std::vector<double> none;
    return hfErrorRecord != nullptr ? hfErrorRecord->get() : none;
}

std::shared_ptr<const DesignC> cachedDesignC (S1Cache& cache, const CaseDef& caseDef, double fs, const DecayFunction& decayS)
{
    const auto& p = caseDef.params;
    // Doubles enter the key by their bit patterns, so only bit-identical parameters share an
    // entry; 0.0 and -0.0, for instance, are different keys.
    const DesignKey key { std::bit_cast<std::uint64_t> (fs), std::bit_cast<std::uint64_t> (p.widthM),
                          std::bit_cast<std::uint64_t> (p.depthM), std::bit_cast<std::uint64_t> (p.heightM),
                          std::bit_cast<std::uint64_t> (p.decayS), std::bit_cast<std::uint64_t> (caseDef.lowDecayX),
                          std::bit_cast<std::uint64_t> (caseDef.materialOffset), (std::uint64_t) kPlanFdnSeed };
    // A room of other dimensions often gets the same delays (the decay's time scale sets them while
    // it exceeds the mean free path): the fits, the expensive part, then come from the cache.
    const auto fitsFor = [&] (const std::vector<int>& delays) {
        DecayFitKey fitKey {};
        fitKey[0] = std::bit_cast<std::uint64_t> (fs);
        fitKey[1] = std::bit_cast<std::uint64_t> (p.decayS);
        fitKey[2] = std::bit_cast<std::uint64_t> (caseDef.lowDecayX);
        fitKey[3] = std::bit_cast<std::uint64_t> (caseDef.materialOffset);
        // Delays occupy fitKey from index 5, so at most fitKey.size() - 5 of them fit. With more,
        // the fits are made directly, bypassing both the fit cache and the line store.
        if (delays.size() > fitKey.size() - 5)
            return std::make_shared<const FdnDecayFits> (fitFdnDecay (delays, fs, decayS));
        fitKey[4] = delays.size();
        // Casting through uint32_t stores each delay's 32 bits without sign extension.
        for (std::size_t i = 0; i < delays.size(); ++i)
            fitKey[5 + i] = (std::uint64_t) (std::uint32_t) delays[i];
        // On a miss the fits use the cache's line store, so lines already fitted for another room
        // skip their searches.
        return cache.decayFitsFor (fitKey, [&] { return fitFdnDecay (delays, fs, decayS, &cache.lineFits()); });
    };
    return cache.designFor (key, [&] { return makeFdnConfig (p, fs, kPlanFdnSeed, fitsFor); });
}
std::array<double, 7> coherenceTargets (const std::vector<sb::Capsule>& capsules)
{
    std::vector<double> freqs;
    for (int i = 0; i < 7; ++i)
    {
        // Each octave centre gets 16 points spaced 1/16 octave and centred on fc. For the 125 Hz
        // octave they run from 125 x 2^-0.46875, about 90.3 Hz, to 125 x 2^0.46875, about 173 Hz.
        const double fc = 125.0 * std::pow (2.0, i);
        for (int j = 0; j < 16; ++j)
            freqs.push_back (fc * std::pow (2.0, (j + 0.5) / 16.0 - 0.5));
    }
    const auto coherence = diffuseCoherences (capsules, freqs); // one direction grid for all 112
    std::array<double, 7> targets {};
    for (std::size_t i = 0; i < 7; ++i)
    {
        double sum = 0.0;
        for (std::size_t j = 0; j < 16; ++j)
            sum += coherence[i * 16 + j];
        // The mean is clamped into -0.99..0.99, so a target never reaches exactly +-1.
        targets[i] = std::clamp (sum / 16.0, -0.99, 0.99);
    }
    return targets;
}

std::array<double, 7> cachedCoherenceTargets (S1Cache& cache, const std::vector<sb::Capsule>& capsules)
{
    CoherenceKey key {};
    key[0] = (std::uint64_t) capsules.size();
    // With fewer than two capsules only the count is keyed. Using positions relative to the first
    // capsule lets translated pairs share an entry, and capsules beyond the second do not enter
    // the key.
    if (capsules.size() >= 2)
    {
        const auto& a = capsules[0];
        const auto& b = capsules[1];
        const double values[13] { b.position.x - a.position.x, b.position.y - a.position.y, b.position.z - a.position.z,
                                  a.axis.x, a.axis.y, a.axis.z, a.omni, a.dipole,
                                  b.axis.x, b.axis.y, b.axis.z, b.omni, b.dipole };
        for (size_t i = 0; i < 13; ++i)
            key[i + 1] = std::bit_cast<std::uint64_t> (values[i]);
    }
    return cache.coherenceFor (key, [&] { return coherenceTargets (capsules); });
}
} // namespace qv::rvb::room::design::cp
