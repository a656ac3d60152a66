/*
 * Checks S1Cache, the store that keeps network configurations, unit responses, coherence targets,
 * decay fits and per-line fits for reuse across designs. Each list is looked up by a key and given
 * a builder that runs only on a miss. A hit moves its entry to the front, and a full list drops
 * its oldest entry. Entries are handed out as shared pointers, so clearing leaves values held by
 * callers alive, and two threads may look up and build at once. Cached results are compared bit
 * for bit with ones built without a cache, and the case model's features and corrections are also
 * checked.
 */
#include "design/S1Cache.h"

#include "design/AirAbsorption.h"
#include "design/CaseDef.h"
#include "design/CaseModel.h"
#include "design/DecayFits.h"
#include "design/DesignC.h"
#include "design/FdnC.h"
#include "design/SceneGeometry.h"
#include "design/SceneModel.h"
#include "design/UnitResponse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace qv::rvb::room::design;
using namespace qv::rvb::room::design::cp;

namespace
{
// A key whose first word is n and whose other words are zero, so list order can be read from first
// words alone.
DesignKey keyOf (std::uint64_t n)
{
    return { n, 0, 0, 0, 0, 0, 0, 0 };
}

std::vector<std::uint64_t> firstWords (const std::vector<DesignKey>& keys)
{
    std::vector<std::uint64_t> words;
    for (const auto& k : keys)
        words.push_back (k[0]);
    return words;
}

// A fixed network of sixteen ascending delays for unit-response tests, with maxDelay set to its
// longest delay and 607 samples at 48 kHz rounding up to 13 ms.
DesignC smallNetwork()
{
    DesignC d;
    d.delays = { 202, 217, 233, 251, 271, 291, 313, 337, 361, 391, 421, 451, 487, 523, 563, 607 };
    d.seed = kPlanFdnSeed;
    d.maxDelay = 607;
    d.maxDelayMs = 13;
    return d;
}

// The decay-time function of a case: decayAt at the asked frequency with the case's decay,
// low-decay factor and material offset, capturing the case by value so the function outlives its
// caller.
DecayFunction decayOf (const CaseDef& c)
{
    return [c] (double hz) { return decayAt (hz, c.params.decayS, c.lowDecayX, c.materialOffset); };
}
} // namespace

// Two lookups of one case at one rate give the very same shared object and one key.
TEST (S1Cache, SameCaseTwiceSharesOneConfiguration)
{
    S1Cache cache;
    const CaseDef c = makeCaseDef (a1::Params {}, 1.0);
    const auto first = cachedDesignC (cache, c, 48000.0, decayOf (c));
    const auto second = cachedDesignC (cache, c, 48000.0, decayOf (c));
    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (cache.designKeys().size(), 1u);
    EXPECT_EQ (first->seed, kPlanFdnSeed);
    EXPECT_EQ (first->delays.size(), 16u);
    EXPECT_EQ (first->lineFits.size(), 16u);
    EXPECT_EQ (first->hfErrors().size(), 8u);
    EXPECT_EQ (first->fs, 48000.0);
    EXPECT_EQ (first->maxDelayMs, (int) std::ceil (first->maxDelay * 1000.0 / 48000.0));

    // A width one unit in the last place wider is another room.
    CaseDef wider = c;
    // nextafter changes the width by the smallest step a double allows, and that alone makes a new
    // entry, so the key tells every bit of the width apart.
    wider.params.widthM = std::nextafter (c.params.widthM, 100.0);
    const auto third = cachedDesignC (cache, wider, 48000.0, decayOf (wider));
    EXPECT_NE (third.get(), first.get());
    EXPECT_EQ (cache.designKeys().size(), 2u);
}

// Five designs into a list of four keep the last four, newest first.
TEST (S1Cache, ListsKeepTheMostRecentFirstWithinTheirLimits)
{
    S1Cache cache;
    int built = 0;
    // The builder counts its calls so that hits can be told from builds.
    auto make = [&] { ++built; return DesignC {}; };
    for (std::uint64_t n = 1; n <= 5; ++n)
        cache.designFor (keyOf (n), make);
    EXPECT_EQ (firstWords (cache.designKeys()), (std::vector<std::uint64_t> { 5, 4, 3, 2 }));

    // The hit on key 3 moves it to the front without calling the builder, which is why the count
    // stays at five.
    const auto hit = cache.designFor (keyOf (3), make); // third entry moves to the front
    EXPECT_EQ (built, 5);
    EXPECT_EQ (firstWords (cache.designKeys()), (std::vector<std::uint64_t> { 3, 5, 4, 2 }));

    UnitKey unitKey {};
    for (int n = 1; n <= 9; ++n)
    {
        // Word 18 of a unit key holds the length, so nine lengths overflow the list of eight and
        // the first one is evicted.
        unitKey[18] = n;
        cache.unitsFor (unitKey, [] { return UnitResp {}; });
    }
    const auto units = cache.unitKeys();
    ASSERT_EQ (units.size(), 8u);
    EXPECT_EQ (units.front()[18], 9);
    EXPECT_EQ (units.back()[18], 2); // the first key is gone

    for (std::uint64_t n = 0; n < 10; ++n)
        cache.coherenceFor ({ n }, [] { return CoherenceTargets {}; });
    EXPECT_EQ (cache.coherenceKeys().size(), 8u);

    // Six decay fits leave exactly kMaxDecayFits keys.
    for (std::uint64_t n = 0; n < 6; ++n)
        cache.decayFitsFor ({ n }, [] { return FdnDecayFits {}; });
    EXPECT_EQ (cache.decayFitKeys().size(), S1Cache::kMaxDecayFits);

    cache.clear();
    EXPECT_TRUE (cache.decayFitKeys().empty());
    EXPECT_TRUE (cache.designKeys().empty());
    EXPECT_TRUE (cache.unitKeys().empty());
    EXPECT_TRUE (cache.coherenceKeys().empty());
    // clear drops only the cache's own references, so the design fetched earlier is now held by
    // hit alone.
    EXPECT_EQ (hit.use_count(), 1); // holders keep their values
}

// Two threads cycle six keys through a design list of four, so entries are evicted and rebuilt
// while the other thread reads. Each result must still carry its own key, and at least one build
// per key is needed.
TEST (S1Cache, ThreadsShareEntriesWhileTheyCompute)
{
    S1Cache cache;
    std::atomic<int> built { 0 };
    auto work = [&] (int seed)
    {
        for (int i = 0; i < 200; ++i)
        {
            const auto key = keyOf ((std::uint64_t) ((i + seed) % 6));
            // The builder stamps key[0] into maxDelay, so each reader can check that it got the
            // entry of its own key.
            const auto d = cache.designFor (key, [&] { ++built; DesignC c; c.maxDelay = (int) key[0]; return c; });
            EXPECT_EQ (d->maxDelay, (int) key[0]);
            cache.coherenceFor ({ key[0] }, [] { return CoherenceTargets {}; });
        }
    };
    std::thread other (work, 3);
    work (0);
    other.join();
    EXPECT_LE (cache.designKeys().size(), S1Cache::kMaxDesigns);
    EXPECT_GE (built.load(), 6);
}

// Both threads ask for one case at once. Whichever build each one ends up with, the delays,
// high-frequency choice, errors and fits must agree.
TEST (S1Cache, TwoThreadsBuildTheSameConfiguration)
{
    S1Cache cache;
    const CaseDef c = makeCaseDef (a1::Params {}, 1.0);
    std::shared_ptr<const DesignC> mine, theirs;
    std::thread other ([&] { theirs = cachedDesignC (cache, c, 44100.0, decayOf (c)); });
    mine = cachedDesignC (cache, c, 44100.0, decayOf (c));
    other.join();
    ASSERT_TRUE (mine && theirs);
    EXPECT_EQ (mine->delays, theirs->delays);
    EXPECT_EQ (mine->hfChoice, theirs->hfChoice);
    EXPECT_EQ (mine->hfErrors(), theirs->hfErrors());
    ASSERT_EQ (mine->lineFits.size(), theirs->lineFits.size());
    for (size_t i = 0; i < mine->lineFits.size(); ++i)
    {
        EXPECT_EQ (mine->lineFits[i].cost, theirs->lineFits[i].cost) << "line " << i;
        EXPECT_EQ (mine->lineFits[i].highShelves[0].logHz, theirs->lineFits[i].highShelves[0].logHz) << "line " << i;
    }
    // Both may have missed and inserted; a later lookup finds one of them.
    EXPECT_GE (cache.designKeys().size(), 1u);
    EXPECT_LE (cache.designKeys().size(), 2u);
}

// Every field of two configurations, the fits bit for bit.
void expectSameConfiguration (const DesignC& a, const DesignC& b)
{
    EXPECT_EQ (a.delays, b.delays);
    EXPECT_EQ (a.hfChoice, b.hfChoice);
    EXPECT_EQ (a.hfErrors(), b.hfErrors());
    EXPECT_EQ (a.meanFreePathS, b.meanFreePathS);
    EXPECT_EQ (a.delayScaleS, b.delayScaleS);
    EXPECT_EQ (a.fs, b.fs);
    EXPECT_EQ (a.seed, b.seed);
    EXPECT_EQ (a.delaySum, b.delaySum);
    EXPECT_EQ (a.maxDelayMs, b.maxDelayMs);
    // A count mismatch ends the helper here, before the loop can index past the shorter list.
    ASSERT_EQ (a.lineFits.size(), b.lineFits.size());
    for (size_t i = 0; i < a.lineFits.size(); ++i)
    {
        const auto &x = a.lineFits[i], &y = b.lineFits[i];
        // Doubles are compared with ==, so a difference of one bit fails; one check per fit keeps
        // the message to the line index.
        EXPECT_TRUE (x.baseDb == y.baseDb && x.lowShelf.logHz == y.lowShelf.logHz && x.lowShelf.g == y.lowShelf.g
                     && x.shelfCount == y.shelfCount && x.cost == y.cost && x.iterations == y.iterations)
            << "line " << i;
        for (size_t k = 0; k < x.highShelves.size(); ++k)
            EXPECT_TRUE (x.highShelves[k].logHz == y.highShelves[k].logHz && x.highShelves[k].g == y.highShelves[k].g)
                << "line " << i << " shelf " << k;
    }
}

// While the decay's time scale exceeds the mean free path, rooms of other sizes get the same delays
// and so the same fits: they come from the cache, and each room's configuration is what the
// builder makes without one.
TEST (S1Cache, RoomsWithTheSameDelaysShareTheirDecayFits)
{
    S1Cache cache;
    a1::Params narrow;
    narrow.widthM = 4.0;
    a1::Params wider = narrow;
    wider.widthM = 4.4;
    a1::Params large = narrow;
    large.widthM = 14.0; // the mean free path sets other delays
    std::vector<std::shared_ptr<const DesignC>> cached;
    for (const auto& p : { narrow, wider, large })
    {
        const CaseDef c = makeCaseDef (p, 1.0);
        cached.push_back (cachedDesignC (cache, c, 48000.0, decayOf (c)));
        SCOPED_TRACE (p.widthM);
        // makeFdnConfig builds the configuration with no cache and the plan seed, the reference
        // every cached result must match.
        expectSameConfiguration (*cached.back(), makeFdnConfig (p, 48000.0, decayOf (c), kPlanFdnSeed));
    }
    EXPECT_EQ (cached[0]->delays, cached[1]->delays);
    EXPECT_NE (cached[0]->meanFreePathS, cached[1]->meanFreePathS);
    EXPECT_NE (cached[0]->delays, cached[2]->delays);
    EXPECT_EQ (cache.designKeys().size(), 3u);
    EXPECT_EQ (cache.decayFitKeys().size(), 2u); // the narrow and the wider room shared one

    // Another decay is another fit, even with the same delays.
    a1::Params longer = wider;
    // nextafter raises the decay by the smallest step, leaving the delays as they were yet adding
    // a third fit, so the fit key holds the decay exactly.
    longer.decayS = std::nextafter (wider.decayS, 10.0);
    const CaseDef c = makeCaseDef (longer, 1.0);
    const auto d = cachedDesignC (cache, c, 48000.0, decayOf (c));
    EXPECT_EQ (d->delays, cached[1]->delays);
    EXPECT_EQ (cache.decayFitKeys().size(), 3u);
}

// A large room a little wider has a few other delays: its fit misses the fit list, takes the
// lines it shares with the first room from the line store and refits the others, and still gets
// the configuration made without a cache. clear () empties the store.
TEST (S1Cache, ANetworkOfAFewOtherDelaysRefitsOnlyThoseLines)
{
    S1Cache cache;
    a1::Params p;
    p.depthM = 20.0;
    p.heightM = 8.0;
    std::vector<std::shared_ptr<const DesignC>> cached;
    // The two widths differ by 2 cm in a 14 m room, so fewer than eight of the sixteen delays
    // change. The line store then holds the first network's sixteen fits plus one per changed
    // line, because shared lines were found there instead of refitted.
    for (const double width : { 14.02, 14.04 })
    {
        p.widthM = width;
        const CaseDef c = makeCaseDef (p, 1.0);
        cached.push_back (cachedDesignC (cache, c, 48000.0, decayOf (c)));
        SCOPED_TRACE (width);
        expectSameConfiguration (*cached.back(), makeFdnConfig (p, 48000.0, decayOf (c), kPlanFdnSeed));
    }
    std::size_t changed = 0;
    for (std::size_t l = 0; l < cached[0]->delays.size(); ++l)
        changed += cached[0]->delays[l] != cached[1]->delays[l] ? 1 : 0;
    ASSERT_GT (changed, 0u);
    ASSERT_LT (changed, 8u);
    EXPECT_EQ (cache.decayFitKeys().size(), 2u);
    EXPECT_EQ (cache.lineFits().size(), 16u + changed);
    cache.clear();
    EXPECT_EQ (cache.lineFits().size(), 0u);
}

TEST (S1Cache, FailedBuildsLeaveTheListsUnchanged)
{
    S1Cache cache;
    cache.designFor (keyOf (1), [] { return DesignC {}; });
    // The builder throws: the exception passes through designFor and key 2 is never added, leaving
    // key 1 alone.
    EXPECT_THROW (cache.designFor (keyOf (2), []() -> DesignC { throw std::runtime_error ("no"); }), std::runtime_error);
    EXPECT_EQ (firstWords (cache.designKeys()), (std::vector<std::uint64_t> { 1 }));
}

TEST (S1Cache, UnitResponsesAreSharedPerConfigurationAndLength)
{
    S1Cache cache;
    const DesignC d = smallNetwork();
    // minimumUnitLengthMs gives the length for this network. One more millisecond, or twice the
    // rate with the same delays, is a separate entry.
    const int length = minimumUnitLengthMs (d);
    const auto a = cachedUnitResponse (cache, d, length);
    const auto b = cachedUnitResponse (cache, d, length);
    EXPECT_EQ (a.get(), b.get());
    EXPECT_EQ (a->envelopes.size(), kInjectionLines.size());
    const auto c = cachedUnitResponse (cache, d, length + 1);
    EXPECT_NE (c.get(), a.get());
    EXPECT_EQ (cache.unitKeys().size(), 2u);
    // The same delays at another rate ring at another speed: another entry, with more samples.
    DesignC faster = d;
    faster.fs = 2.0 * d.fs;
    const auto atDoubleRate = cachedUnitResponse (cache, faster, length);
    EXPECT_NE (atDoubleRate.get(), a.get());
    EXPECT_EQ (cache.unitKeys().size(), 3u);

    // Fifteen delays: measured (and refused) every time, never stored.
    DesignC fifteen = d;
    fifteen.delays.pop_back();
    // The fifteen-delay network throws the FdnC error on both attempts. A failed build stores
    // nothing, so the second attempt builds and throws again, and the key count stays at three.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        try
        {
            cachedUnitResponse (cache, fifteen, length);
            FAIL() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), "FdnC: N must be 16");
        }
    }
    EXPECT_EQ (cache.unitKeys().size(), 3u);
}

TEST (S1Cache, PrefetchLeavesWhatThePlanWillAskFor)
{
    S1Cache cache;
    const CaseDef c = makeCaseDef (a1::Params {}, 1.0);
    const auto scene = sb::buildSceneT (c);
    // prefetchS1 makes the lookups a plan of this scene will make, leaving one design and one unit
    // response; the lookups below then hit, so both counts stay at one.
    prefetchS1 (scene, c, 48000.0, cache);
    ASSERT_EQ (cache.designKeys().size(), 1u);
    ASSERT_EQ (cache.unitKeys().size(), 1u);

    const auto core = cachedDesignC (cache, c, 48000.0, decayOf (c));
    const auto ends = unitResponseBandEnds (scene);
    // The unit length comes from the scene's band ends and the network's longest delay, and word
    // 18 of the stored unit key must equal it.
    const int length = unitResponseLengthMs (ends, *core);
    EXPECT_GE (length, 3 * core->maxDelayMs + 1110);
    EXPECT_EQ (cache.unitKeys().front()[18], length);
    EXPECT_EQ (cache.designKeys().size(), 1u); // a hit
    const auto units = cachedUnitResponse (cache, *core, length);
    EXPECT_EQ (cache.unitKeys().size(), 1u);
    EXPECT_EQ (units->lengthMs, length);
}

TEST (S1Cache, UnitLengthFollowsTheLatestBandEnd)
{
    DesignC core;
    core.maxDelayMs = 20;
    struct Row { std::array<int, 7> ends; int length; };
    // The all-negative row gives the same length as the first, so band ends up to 700 ms do not
    // lengthen it; only the 2000 ms end does.
    const Row rows[] {
        { { 100, 200, 300, 400, 500, 600, 700 }, 1170 },  // 3 x (20 + 370)
        { { 100, 2000, 300, 400, 500, 600, 700 }, 2200 },
        { { -5, -5, -5, -5, -5, -5, -5 }, 1170 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (unitResponseLengthMs (row.ends, core), row.length);
}

TEST (S1Cache, CoherenceTargetsOfCapsulePairs)
{
    S1Cache cache;
    sb::Capsule omni;
    omni.omni = 1.0;
    omni.dipole = 0.0;
    sb::Capsule spaced = omni;
    spaced.position = { 0.17, 0.0, 0.0 };

    const auto single = cachedCoherenceTargets (cache, { omni });
    for (double t : single)
        EXPECT_EQ (t, 0.99); // one capsule: coherence 1, held at 0.99
    EXPECT_EQ (cache.coherenceKeys().front(), CoherenceKey { 1 }); // all-zero geometry

    // coherenceTargets is the uncached computation: two coincident omnis are fully coherent and
    // held at 0.99, like a single capsule.
    const auto coincident = coherenceTargets ({ omni, omni });
    for (double t : coincident)
        EXPECT_EQ (t, 0.99);

    // Coincident figure-of-eight capsules facing opposite ways: coherence -1, held at -0.99.
    sb::Capsule forward;
    forward.omni = 0.0;
    forward.dipole = 1.0;
    forward.axis = { 1.0, 0.0, 0.0 };
    sb::Capsule backward = forward;
    backward.axis = { -1.0, 0.0, 0.0 };
    for (double t : coherenceTargets ({ forward, backward }))
        EXPECT_EQ (t, -0.99);

    // For capsules 0.17 m apart, asking for the same pair twice makes one entry, two with the
    // single capsule. Coherence falls from near 1 in the lowest band to near 0 in the highest, and
    // every band stays within ±0.99.
    const auto pair = cachedCoherenceTargets (cache, { omni, spaced });
    const auto again = cachedCoherenceTargets (cache, { omni, spaced });
    EXPECT_EQ (pair, again);
    EXPECT_EQ (cache.coherenceKeys().size(), 2u);
    EXPECT_GT (pair[0], 0.9);             // 125 Hz: nearly coherent
    EXPECT_LT (std::abs (pair[6]), 0.1);  // 8 kHz: nearly independent
    for (double t : pair)
    {
        EXPECT_LE (t, 0.99);
        EXPECT_GE (t, -0.99);
    }
}

// Features are effect-coded: a leading 1, then two columns each for decay class, size class,
// low-decay factor and material offset. The first level is coded (1, 0), the middle (0, 1) and the
// last (-1, -1). The rows show 0.75 coded like 1.0, 1.5 like 2.0, and offsets of ±0.05 like 0.
TEST (CaseModel, FeaturesUseEffectCoding)
{
    struct Row
    {
        const char* decayClass;
        const char* sizeClass;
        double lowDecayX, materialOffset;
        CaseFeatures features;
    };
    const Row rows[] {
        { "short", "small", 0.5, 0.15, { 1, 1, 0, 1, 0, 1, 0, 1, 0 } },
        { "mid", "medium", 1.0, 0.0, { 1, 0, 1, 0, 1, 0, 1, 0, 1 } },
        { "long", "large", 2.0, -0.15, { 1, -1, -1, -1, -1, -1, -1, -1, -1 } },
        { "mid", "medium", 0.75, 0.05, { 1, 0, 1, 0, 1, 0, 1, 0, 1 } },
        { "mid", "medium", 1.5, -0.05, { 1, 0, 1, 0, 1, -1, -1, 0, 1 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.decayClass << " " << row.sizeClass << " " << row.lowDecayX);
        CaseDef c;
        c.decayClass = row.decayClass;
        c.sizeClass = row.sizeClass;
        c.lowDecayX = row.lowDecayX;
        c.materialOffset = row.materialOffset;
        EXPECT_EQ (caseFeatures (c), row.features);
    }
}

// Exactly 48 kHz gives one fixed correction. Any other rate, even 48000.0000001, uses otherRates,
// summed over row 0's columns 0, 1, 3, 5 and 7, which are where this case's features are 1; its
// other features are 0.
TEST (CaseModel, CorrectionsComeFromTheRateMatrix)
{
    CaseDef c;
    c.decayClass = "short";
    c.sizeClass = "small";
    c.lowDecayX = 0.5;
    c.materialOffset = 0.15;
    EXPECT_NEAR (caseModelDb (c, 48000.0, kCaseModel)[0], 0.272948, 1e-12);

    const double other = kCaseModel.otherRates[0][0] + kCaseModel.otherRates[0][1] + kCaseModel.otherRates[0][3]
                         + kCaseModel.otherRates[0][5] + kCaseModel.otherRates[0][7];
    EXPECT_NEAR (caseModelDb (c, 48000.0000001, kCaseModel)[0], other, 1e-12);
    EXPECT_NEAR (caseModelDb (c, 44100.0, kCaseModel)[0], other, 1e-12);

    double tapWeights[4] { 0.25, 0.25, 0.25, 0.25 };
    S1Cache cache;
    // makeS1Opts gathers the rate, the case's corrections at that rate, the cache, and the
    // caller's tap-weight array, which it holds by pointer and does not copy.
    const S1Opts o = makeS1Opts (c, 44100.0, kCaseModel, &cache, tapWeights);
    EXPECT_EQ (o.fs, 44100.0);
    EXPECT_EQ (o.modelDb, caseModelDb (c, 44100.0, kCaseModel));
    EXPECT_EQ (o.cache, &cache);
    EXPECT_EQ (o.tapWeightsRef, tapWeights);
}
