#include "design/LateEqFit.h"

#include "design/DesignRoom.h"
#include "design/SimdClones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace qv::rvb::room::design::cp;
using qv::rvb::room::sectionsAreStable;

namespace
{
BandTargets filled (double v)
{
    BandTargets t;
    t.fill (v);
    return t;
}

double db (double power)
{
    return 10.0 * std::log10 (power);
}

TEST (LateEqFit, SectionCounts)
{
    struct Case
    {
        std::string name;
        BandTargets targets;
        std::size_t sections;
    };
    BandTargets oneBand {};
    oneBand[4] = 1e-10;
    const Case cases[] {
        { "unit targets", filled (1.0), 9 },
        { "every target below 1e-10", filled (1e-11), 1 },
        { "one band at 1e-10, zeros elsewhere", oneBand, 9 },
        { "all zero", filled (0.0), 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (fitLateEq (c.targets, nullptr, 48000.0).size(), c.sections);
    }
}

TEST (LateEqFit, SilentChainIsOneZeroSectionWithZeroBandMeans)
{
    BandTargets means = filled (5.0);
    const auto chain = fitLateEq (filled (1e-11), &means, 48000.0);
    ASSERT_EQ (chain.size(), 1u);
    EXPECT_EQ (chain[0].b0, 0.0);
    EXPECT_EQ (chain[0].b1, 0.0);
    EXPECT_EQ (chain[0].a2, 0.0);
    EXPECT_EQ (means, filled (0.0));
}

TEST (LateEqFit, MeetsTargetsAcrossRates)
{
    // A tilted room response: the fitted chain's band means land on every target.
    BandTargets targets {};
    const double tiltDb[9] { 2.0, 1.0, 0.0, -1.0, -3.0, -6.0, -9.0, 3.0, -12.0 };
    for (std::size_t b = 0; b < 9; ++b)
        targets[b] = std::pow (10.0, tiltDb[b] / 10.0);
    for (const double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        BandTargets means {};
        const auto chain = fitLateEq (targets, &means, fs);
        ASSERT_EQ (chain.size(), 9u);
        EXPECT_EQ (means, chainBandMeans (fs, chain));
        for (std::size_t b = 0; b < 9; ++b)
            EXPECT_NEAR (db (means[b]), tiltDb[b], 0.01) << "band " << b;
    }
}

TEST (LateEqFit, UnitTargetsStayCloseToPassThrough)
{
    BandTargets means {};
    fitLateEq (filled (1.0), &means, 48000.0);
    for (const double m : means)
        EXPECT_NEAR (db (m), 0.0, 0.01);
    const auto flat = lateEqSections (48000.0, filled (0.0));
    for (const double m : chainBandMeans (48000.0, flat))
        EXPECT_NEAR (m, 1.0, 1e-12);
}

TEST (LateEqFit, GainsStayWithinTheirLimits)
{
    // A target of 0 reads as -120 dB and a huge one is capped at +40 dB: the band means show both.
    BandTargets targets = filled (1.0);
    targets[3] = 0.0;
    targets[6] = 1e8;
    BandTargets means {};
    fitLateEq (targets, &means, 48000.0);
    EXPECT_LT (db (means[3]), -20.0);
    EXPECT_GT (db (means[3]), -150.0 - 1.0);
    EXPECT_LT (db (means[6]), 40.0 + 1.0);
}

TEST (LateEqFit, ZeroGainShelfIsIdentity)
{
    for (const bool low : { true, false })
    {
        const auto s = designShelfBiquad (low, 1000.0, 0.0, 48000.0);
        EXPECT_NEAR (s.b0, 1.0, 1e-15);
        EXPECT_NEAR (s.b1, s.a1, 1e-15);
        EXPECT_NEAR (s.b2, s.a2, 1e-15);
    }
}
// Below 25.2 kHz the top sections sit at or past 0.45 x the rate. The cookbook formulas there give
// poles outside the unit circle (past Nyquist) or on it (at Nyquist): at 22.05 kHz the old chain's
// high shelf alone made the late input run away.
TEST (LateEqFit, ASectionPastTheRateWouldRunAway)
{
    EXPECT_FALSE (sectionsAreStable ({ designShelfBiquad (false, 11313.70849898476, 20.0, 22050.0) }));
    EXPECT_TRUE (sectionsAreStable ({ designShelfBiquad (false, 11313.70849898476, 20.0, 48000.0) }));
}

TEST (LateEqFit, BandsWithASectionAtTheRate)
{
    struct Row { double fs; std::vector<int> unfitted; };
    const Row rows[] { { 8000.0, { 5, 6, 8 } }, { 11025.0, { 6, 8 } }, { 16000.0, { 6, 8 } },
                       { 22050.0, { 8 } },      { 24000.0, { 8 } },       { 25200.0, {} },
                       { 48000.0, {} },         { 384000.0, {} } };
    for (const auto& row : rows)
        for (int b = 0; b < kAnalysisBands; ++b)
        {
            const bool unfitted = std::find (row.unfitted.begin(), row.unfitted.end(), b) != row.unfitted.end();
            EXPECT_EQ (lateEqBandFitted (b, row.fs), ! unfitted) << row.fs << " Hz, band " << b;
        }
}

// Whatever the targets ask, a chain at a low rate is nine stable sections: a band without a section
// of its own gets a pass-through at 0 dB and its target (here +80 dB) is not pursued, the other
// bands meet their targets on their frequencies below Nyquist, and a band with none of those has a
// band mean of 0.
TEST (LateEqFit, LowRatesGiveStableChainsThatMeetTheBandsTheyReach)
{
    const double tiltDb[9] { 2.0, 1.0, 0.0, -1.0, -3.0, -6.0, -9.0, 3.0, -12.0 };
    for (const double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 28000.0, 32000.0 })
    {
        SCOPED_TRACE (fs);
        BandTargets targets {};
        for (int b = 0; b < kAnalysisBands; ++b)
            targets[(std::size_t) b] = std::pow (10.0, (lateEqBandFitted (b, fs) ? tiltDb[b] : 80.0) / 10.0);
        BandTargets means {};
        const auto chain = fitLateEq (targets, &means, fs);
        ASSERT_EQ (chain.size(), 9u);
        EXPECT_TRUE (sectionsAreStable (chain));
        for (int b = 0; b < kAnalysisBands; ++b)
        {
            const auto bi = (std::size_t) b;
            const std::size_t section = b == 7 ? 0 : (b == 8 ? 8 : bi + 1);
            const double lowestHz = b == 8 ? 11515.0 : 125.0 * std::pow (2.0, b) / std::sqrt (2.0);
            if (lateEqBandFitted (b, fs))
            {
                EXPECT_NEAR (db (means[bi]), tiltDb[b], 0.01) << "band " << b;
                continue;
            }
            EXPECT_EQ (chain[section].b0, 1.0) << "band " << b;
            EXPECT_EQ (chain[section].b1, 0.0) << "band " << b;
            EXPECT_EQ (chain[section].a1, 0.0) << "band " << b;
            EXPECT_EQ (chain[section].a2, 0.0) << "band " << b;
            EXPECT_LT (db (means[bi]), 10.0) << "band " << b;
            if (lowestHz >= 0.5 * fs)
            {
                EXPECT_EQ (means[bi], 0.0) << "band " << b;
            }
        }
    }
}
} // namespace

// The band means take four evaluation points at a time where the processor allows: every build
// gives the same bits, for fitted chains and for sections whose division takes either branch,
// overflows, divides by zero or meets a denominator that is not finite.
TEST (LateEqFit, BandMeansOfEveryBuildAreTheSame)
{
    using qv::rvb::room::design::SimdIsa;
    using qv::rvb::room::design::setSimdIsa;
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> gain (-30.0, 20.0), coefficient (-2.0, 2.0);
    auto randomGains = [&] {
        BandTargets g;
        for (double& v : g)
            v = gain (rng);
        return g;
    };
    auto randomSections = [&] (int count) {
        BandSections chain;
        for (int k = 0; k < count; ++k)
            chain.push_back ({ coefficient (rng), coefficient (rng), coefficient (rng), coefficient (rng), coefficient (rng) });
        return chain;
    };
    const std::vector<std::pair<std::string, BandSections>> cases {
        { "fitted", lateEqSections (48000.0, randomGains()) },
        { "fitted at 44.1 kHz", lateEqSections (44100.0, randomGains()) },
        { "random sections", randomSections (9) },
        { "a silent section", { BandSection { 0.0, 0.0, 0.0, 0.0, 0.0 } } },
        { "an overflowing section", { BandSection { 1.0, 0.0, 0.0, 1e308, 1e308 } } },
        { "an infinite denominator", { BandSection {}, BandSection { 1.0, 0.5, 0.0, HUGE_VAL, 0.0 } } },
        { "a NaN coefficient", { BandSection { 1.0, 0.0, 0.0, std::nan (""), 0.0 } } },
        { "no sections", {} },
    };
    const auto bits = [] (double v) { return std::bit_cast<std::uint64_t> (v); };
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const auto& [name, chain] : cases)
        {
            SCOPED_TRACE (name + " at " + std::to_string (fs));
            ASSERT_TRUE (setSimdIsa (SimdIsa::best));
            const auto wide = chainBandMeans (fs, chain);
            ASSERT_TRUE (setSimdIsa (SimdIsa::baseline));
            const auto narrow = chainBandMeans (fs, chain);
            ASSERT_TRUE (setSimdIsa (SimdIsa::best));
            for (std::size_t b = 0; b < wide.size(); ++b)
                EXPECT_EQ (bits (wide[b]), bits (narrow[b])) << "band " << b;
        }
}
