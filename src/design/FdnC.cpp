/*
 * Designs the sixteen-line late network: chooseFdnDelays picks pairwise co-prime delays around a
 * room-derived time scale, makeFdnDelays turns them into a configuration record, and makeFdnConfig
 * adds per-line decay fits from fitFdnDecay or a supplied source. buildFdnC then checks such a
 * record and writes coefficients and zeroed delay memory into an FdnC. Delays come first; fits are
 * computed for exactly those delays. No state is shared between calls.
 */
#include "design/FdnC.h"

#include "design/CaseDef.h"
#include "design/DecayFits.h"
#include "design/DesignLimits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace qv::rvb::room::design
{
namespace
{
constexpr double kSpeedOfSound = 343.0;
constexpr int kCandidateReach = 64;

float parityWeight (int line, int mask)
{
    return (std::popcount (static_cast<unsigned> (line & mask)) % 2 != 0) ? -0.25f : 0.25f;
}
} // namespace

double fdnTargetFactor (int line)
{
    return 0.55 * std::pow (3.0, line / 15.0);
}

int nearestCoprimeDelay (double targetSamples, const std::vector<int>& chosen)
{
    // Rejects targets whose candidate window could overflow the int cast of the result.
    if (! std::isfinite (targetSamples) || targetSamples > std::numeric_limits<int>::max() / 2)
        return 0;
    const auto lo = static_cast<long long> (std::floor (targetSamples)) - kCandidateReach;
    const auto hi = static_cast<long long> (std::ceil (targetSamples)) + kCandidateReach;
    std::vector<long long> candidates;
    // A target below -62 or so leaves an empty range and the result is 0.
    for (long long v = std::max (2LL, lo); v <= hi; ++v)
        candidates.push_back (v);
    // Stable: of two candidates at the same distance the smaller stays first.
    std::stable_sort (candidates.begin(), candidates.end(), [targetSamples] (long long a, long long b)
                      { return std::abs ((double) a - targetSamples) < std::abs ((double) b - targetSamples); });
    // Example: target 100.4 with 100 already chosen: 100 is nearest but gcd 100, so 101 (gcd 1) is
    // returned. A repeat of a chosen delay is never returned, since gcd(v, v) = v >= 2.
    for (long long v : candidates)
        if (std::all_of (chosen.begin(), chosen.end(), [v] (int d) { return std::gcd (v, (long long) d) == 1; }))
            return static_cast<int> (v);
    return 0;
}

FdnDelayChoice chooseFdnDelays (double fs, const FdnRoom& room, double decayS, double delaySumPerBucket)
{
    FdnDelayChoice c;
    c.fs = fs;
    c.decayS = decayS;
    c.delaySumPerBucket = delaySumPerBucket;
    const double volume = room.widthM * room.depthM * room.heightM;
    const double surface = 2.0 * (room.widthM * room.depthM + room.depthM * room.heightM + room.heightM * room.widthM);
    // Mean free path 4V / (S c) in seconds, e.g. a 10 m cube: 4000 / (600 x 343) = 0.0194 s.
    c.meanFreePathS = 4.0 * volume / (surface * kSpeedOfSound);
    c.decayBucketS = decayBucketFor (decayS);

    double factorSum = 0.0;
    for (int i = 0; i < kFdnLines; ++i)
        factorSum += fdnTargetFactor (i);
    const double meanFactor = factorSum / kFdnLines;
    // Scales the factors so their sum, 16 x meanFactor x bucketScaleS, equals decayBucketS x
    // delaySumPerBucket.
    c.bucketScaleS = c.decayBucketS * delaySumPerBucket / (kFdnLines * meanFactor);
    c.delayScaleS = std::max (c.bucketScaleS, c.meanFreePathS);

    for (int i = 0; i < kFdnLines; ++i)
    {
        const int delay = nearestCoprimeDelay (fs * c.delayScaleS * fdnTargetFactor (i), c.delays);
        // A line with no co-prime candidate is dropped, so fewer than sixteen delays can come
        // back; buildFdnC refuses such a record.
        if (delay > 0)
            c.delays.push_back (delay);
    }
    return c;
}

FdnDecayFits fitFdnDecay (const std::vector<int>& delays, double fs, const DecayFunction& decayS,
                          att::LineFitStore* lineStore)
{
    FdnDecayFits f;
    std::vector<double> errors;
    f.hfChoice = att::chooseHfT (delays, fs, decayS, &f.lineFits, &errors, false, lineStore);
    if (errors.empty()) // three shelves, taken unchecked: their errors only when asked for
        f.hfErrorRecord = std::make_shared<const cp::HfErrors> (
            [delays, fs, decayS, fits = f.lineFits]
            {
                const auto e = att::shelfCountErrors (delays, fs, decayS, fits);
                return std::vector<double> (e.begin(), e.end());
            });
    else
        f.hfErrorRecord = std::make_shared<const cp::HfErrors> (std::move (errors));
    return f;
}

cp::DesignC makeFdnConfig (const a1::Params& params, double fs, const DecayFunction& decayS, int seed)
{
    return makeFdnConfig (params, fs, seed, [&] (const std::vector<int>& delays) {
        return std::make_shared<const FdnDecayFits> (fitFdnDecay (delays, fs, decayS));
    });
}

cp::DesignC makeFdnDelays (const a1::Params& params, double fs, int seed)
{
    cp::DesignC d;
    // 0.15 s of delay targets per second of decay bucket.
    const FdnDelayChoice choice = chooseFdnDelays (fs, { "scene", params.widthM, params.depthM, params.heightM },
                                                   params.decayS, 0.15);
    d.meanFreePathS = choice.meanFreePathS;
    d.delayScaleS = choice.delayScaleS;
    d.fs = fs;
    d.seed = seed;
    d.delays = choice.delays;

    for (int delay : d.delays)
    {
        d.delaySum += delay;
        d.minDelay = std::min (d.minDelay, delay);
        d.maxDelay = std::max (d.maxDelay, delay);
    }
    // Rounded up, so the longest delay always fits within maxDelayMs.
    d.maxDelayMs = static_cast<int> (std::ceil (d.maxDelay * 1000.0 / fs));
    return d;
}

cp::DesignC makeFdnConfig (const a1::Params& params, double fs, int seed, const FdnDecayFitSource& fits)
{
    cp::DesignC d = makeFdnDelays (params, fs, seed);
    // The source must return a non-null pointer; it is dereferenced unchecked.
    const auto fitted = fits (d.delays);
    d.hfChoice = fitted->hfChoice;
    d.lineFits = fitted->lineFits;
    d.hfErrorRecord = fitted->hfErrorRecord;
    return d;
}

void buildFdnC (FdnC& f, const cp::DesignC& d, bool unit)
{
    if (d.delays.size() != kFdnLines)
        throw std::runtime_error ("FdnC: N must be 16");
    // hfChoice + 1 sections: the high shelves followed by one low shelf.
    const int sections = (unit || d.lineFits.empty()) ? 0 : d.hfChoice + 1;
    // A foreign record could ask for more sections or fits than exist, or for empty lines;
    // refuse before writing.
    if (sections != 0 && (sections < 2 || sections > kFdnMaxSections || d.lineFits.size() != kFdnLines))
        throw std::runtime_error ("FdnC: line fits do not match the network");
    if (std::any_of (d.delays.begin(), d.delays.end(), [] (int delay) { return delay < 1; }))
        throw std::runtime_error ("FdnC: delays must be at least 1 sample");

    f.scale = 0.25f;
    f.sectionCount = sections;
    auto rngState = static_cast<std::uint32_t> (d.seed);
    for (int i = 0; i < kFdnLines; ++i)
    {
        const auto li = static_cast<size_t> (i);
        f.len[li] = d.delays[li];
        f.pos[li] = 0;
        f.lines[li].assign (static_cast<size_t> (d.delays[li]), 0.0f);
        f.perm[li] = (5 * i) % kFdnLines;
        // Signs are drawn from a generator seeded by d.seed, so the same seed gives the same
        // signs.
        f.sign[li] = mulberry32Next (rngState) < 0.5 ? -1.0f : 1.0f;
        f.outL[li] = parityWeight (i, 5);
        f.outR[li] = parityWeight (i, 10);
        // Per-line broadband loss in dB turned into a linear gain, e.g. baseDb 6 gives about
        // 0.501.
        f.gain[li] = sections == 0 ? 1.0f : static_cast<float> (std::pow (10.0, -d.lineFits[li].baseDb / 20.0));
        for (int s = 0; s < kFdnMaxSections; ++s)
        {
            const auto si = static_cast<size_t> (s);
            // Every section slot first becomes a pass-through (c0 = 1, others 0) with cleared
            // state, so slots beyond sectionCount hold no stale values.
            f.c0[si][li] = 1.0f;
            f.c1[si][li] = 0.0f;
            f.c2[si][li] = 0.0f;
            f.c3[si][li] = 0.0f;
            f.z[si][li] = 0.0f;
        }
        for (int s = 0; s < sections; ++s)
        {
            const auto si = static_cast<size_t> (s);
            const bool low = s == sections - 1;
            // The last section takes the low shelf; earlier ones take highShelves in order.
            const att::ShelfPair pair = low ? d.lineFits[li].lowShelf : d.lineFits[li].highShelves[si];
            const att::DampingShelf shelf = att::designDampingShelf (pair, low, d.fs);
            // c1 and c2 share the magnitude sqrt(|k1| (1 - a^2)) and c1 carries the sign of k1, so
            // c1 x c2 = k1 (1 - a^2); the clamp keeps the root real when |a| exceeds 1.
            const double c2 = std::sqrt (std::abs (shelf.k1)) * std::sqrt (std::max (0.0, 1.0 - shelf.a * shelf.a));
            f.c0[si][li] = static_cast<float> (shelf.k0 - shelf.k1 * shelf.a);
            f.c2[si][li] = static_cast<float> (c2);
            f.c1[si][li] = static_cast<float> (std::copysign (c2, shelf.k1));
            f.c3[si][li] = static_cast<float> (shelf.a);
        }
    }

    // Checked only after f has been filled, so on this throw f holds the new coefficients.
    if (d.injectionGains.size() != 1 || d.injectionGains[0] != 1.0)
        throw std::runtime_error ("FdnC: only the head injection is supported");
}
} // namespace qv::rvb::room::design
