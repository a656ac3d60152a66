/*
 * Tests the bridge design steps that fill a LateDesign. designCoherenceBands merges neighbouring
 * octave targets within a tolerance, and writeCoherence turns them into mixing cosines and sines.
 * splitBands and bridgeBandNorm cover the crossover. writeBridge turns an S1Plan's bridge energy
 * window into four pulse lists plus mid and side EQ counts, and is checked for slot placement,
 * random draws in silent bins, repeatability, exact 44.1 kHz timing and the EQ stage limit.
 */
#include "design/BridgeDesign.h"

#include "design/CaseDef.h"
#include "design/S1Plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace qv::rvb::room;
using namespace qv::rvb::room::design;
using namespace qv::rvb::room::design::cp;

namespace
{
// Edges lie at the geometric mean of neighbouring octave centres, for example 707.1 = sqrt(500 ×
// 1000). A group's value is its mean: the targets summing to 0.06 give 0.06/7. A spread of exactly
// the tolerance still forms one group.
TEST (CoherenceBands, GroupsNeighbouringOctavesWithinTheTolerance)
{
    struct Case
    {
        std::string name;
        std::array<double, 7> targets;
        std::vector<double> edgesHz;
        std::vector<double> values;
    };
    const Case cases[] {
        { "seven equal targets", { 0.4, 0.4, 0.4, 0.4, 0.4, 0.4, 0.4 }, {}, { 0.4 } },
        // The groups meet between the 500 Hz and 1 kHz octaves.
        { "two groups", { 0.9, 0.9, 0.9, 0.5, 0.5, 0.5, 0.5 }, { 707.1067811865476 }, { 0.9, 0.5 } },
        { "spread equal to the tolerance", { 0.0, 0.02, 0.01, 0.0, 0.02, 0.01, 0.0 }, {}, { 0.06 / 7.0 } },
        { "every octave its own band", { 0.9, 0.7, 0.5, 0.3, 0.1, -0.1, -0.3 },
          { 176.7766952966369, 353.5533905932738, 707.1067811865476, 1414.213562373095, 2828.42712474619,
            5656.85424949238 },
          { 0.9, 0.7, 0.5, 0.3, 0.1, -0.1, -0.3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bands = designCoherenceBands (c.targets, 0.02);
        ASSERT_EQ (bands.edgesHz.size(), c.edgesHz.size());
        ASSERT_EQ (bands.values.size(), c.values.size());
        for (std::size_t i = 0; i < c.edgesHz.size(); ++i)
            EXPECT_NEAR (bands.edgesHz[i], c.edgesHz[i], 1e-9);
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR (bands.values[i], c.values[i], 1e-12);
    }
}

TEST (CoherenceBands, MixingAnglesGiveTheTargetCorrelation)
{
    LateDesign late;
    // The same targets as the two-group case give one edge and two bands.
    ASSERT_TRUE (writeCoherence (late, { 0.9, 0.9, 0.9, 0.5, 0.5, 0.5, 0.5 }, nullptr));
    EXPECT_EQ (late.coherenceEdgeCount, 1);
    EXPECT_EQ (late.coherenceBandCount, 2);
    // Two uncorrelated channels mixed by (cos, sin) of half the angle correlate by sin (angle).
    for (const auto& [n, target] : { std::pair { 0, 0.9 }, std::pair { 1, 0.5 } })
    {
        const double c = late.coherenceCos[(std::size_t) n], s = late.coherenceSin[(std::size_t) n];
        // 2cs equals sin of the full angle, which must hit the target, and c² + s² = 1 checks that
        // the pair stays a rotation.
        EXPECT_NEAR (2.0 * c * s, target, 1e-6);
        EXPECT_NEAR (c * c + s * s, 1.0, 1e-6);
    }
}

TEST (Crossover, BandsSumToAnAllpassOfTheInput)
{
    // Linkwitz-Riley bands keep the total energy of an impulse (their sum is an allpass).
    std::vector<double> x (48000, 0.0);
    x[0] = 1.0;
    // Two split frequencies at order 4 give three bands. Over one second the impulse has decayed,
    // so the energy of the summed bands must be the impulse's energy, 1.
    const auto bands = splitBands (x, { kBridgeSplitLowHz, kBridgeSplitHighHz }, 4, 48000.0);
    ASSERT_EQ (bands.size(), 3u);
    double sumEnergy = 0.0;
    for (std::size_t t = 0; t < x.size(); ++t)
    {
        const double s = bands[0][t] + bands[1][t] + bands[2][t];
        sumEnergy += s * s;
    }
    EXPECT_NEAR (sumEnergy, 1.0, 1e-6);
    // A fourth-order low-pass comes out as two sections.
    EXPECT_EQ (designCrossoverSection (CrossoverKind::lowPass, 1000.0, 4, 48000.0).size(), 2u);
}

TEST (BridgeBandNorm, BandEnergiesOfTheCrossoverShareTheImpulse)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        double sum = 0.0;
        for (int b = 0; b < 3; ++b)
        {
            const double e = bridgeBandNorm (b, fs);
            // Each band must be above 0.001, and the three together between 0.5 and 1.5.
            EXPECT_GT (e, 0.001); // the low band holds about its share of the spectrum, 1.2 %
            sum += e;
        }
        EXPECT_GT (sum, 0.5);
        EXPECT_LT (sum, 1.5);
        // A second call must return exactly the first result.
        EXPECT_EQ (bridgeBandNorm (1, fs), bridgeBandNorm (1, fs)); // memo
    }
}

// A plan with a flat residual envelope over the bridge window.
S1Plan bridgePlan (double fs)
{
    // Bins are 1 ms (48 samples at 48 kHz). Energy is flat at 1e-4 in bins 10 to 59 of 200, with a
    // 1-sample predelay and one mid and two side EQ sections.
    S1Plan plan;
    plan.fs = fs;
    plan.predelaySamples = 1;
    plan.windowStartMs = 10.0;
    plan.bridgeStartBin = 10;
    plan.bridgeEndBin = 60;
    plan.envelopeLength = 200;
    for (auto& e : plan.bridgeEnergy)
        e.assign (200, 0.0);
    for (int t = 10; t < 60; ++t)
        for (auto& e : plan.bridgeEnergy)
            e[(std::size_t) t] = 1e-4;
    plan.bridgeSectionsMid = { BandSection {} };
    plan.bridgeSectionsSide = { BandSection {}, BandSection {} };
    return plan;
}

TEST (Bridge, AtFortyEightKilohertzEveryPulseLiesInItsOwnSlot)
{
    auto late = std::make_unique<LateDesign>();
    const auto plan = bridgePlan (48000.0);
    ASSERT_TRUE (writeBridge (*late, plan, 48000.0, nullptr));
    // start = 10 ms × 48 + 1 predelay = 481, and end = 1 + 60 bins × 48 = 2881. The buffer need is
    // end plus 136.
    const int start = 480 + 1, end = 1 + 60 * 48;
    EXPECT_EQ (late->bridgeBufferNeed, end + 136);
    EXPECT_EQ (late->bridgeEqMidCount, 1);
    EXPECT_EQ (late->bridgeEqSideCount, 2);
    for (std::size_t list = 0; list < 4; ++list)
    {
        SCOPED_TRACE (list);
        // 50 bins at two 24-sample slots per bin give 100 pulses. Pulse n must fall in [start +
        // 24n, start + 24(n + 1)).
        ASSERT_EQ (late->pulseCount[list], 100); // 50 ms, one pulse per 24-sample slot
        for (int n = 0; n < 100; ++n)
        {
            const int p = late->pulseDelay[list][(std::size_t) n];
            EXPECT_GE (p, start + 24 * n);
            EXPECT_LT (p, start + 24 * (n + 1));
            const auto& g = late->pulseGain[list][(std::size_t) n];
            EXPECT_TRUE (std::abs (g[0]) > 0.0f && std::abs (g[1]) > 0.0f && std::abs (g[2]) > 0.0f);
            // The first two gains share one sign, and all three are nonzero.
            EXPECT_EQ (g[0] > 0.0f, g[1] > 0.0f); // one sign per pulse
        }
    }
    EXPECT_NE (late->pulseDelay[0], late->pulseDelay[1]); // each list has its own seed
}

TEST (Bridge, SilentBinsDrawTheirRandomValuesAnyway)
{
    auto full = std::make_unique<LateDesign>();
    auto gappy = std::make_unique<LateDesign>();
    auto plan = bridgePlan (48000.0);
    ASSERT_TRUE (writeBridge (*full, plan, 48000.0, nullptr));
    // Zeroing bins 20 to 29 removes slots 20 to 39, leaving 80 pulses. Because the silent slots
    // still draw their random values, gappy pulse n from 20 on equals full pulse n + 20. The check
    // covers n from 40 to 79.
    for (auto& e : plan.bridgeEnergy)
        for (int t = 20; t < 30; ++t)
            e[(std::size_t) t] = 0.0;
    ASSERT_TRUE (writeBridge (*gappy, plan, 48000.0, nullptr));
    EXPECT_EQ (gappy->pulseCount[0], 80); // ten silent milliseconds, twenty slots
    // Pulses after the gap sit where they sat without it.
    for (int n = 40; n < 80; ++n)
        EXPECT_EQ (gappy->pulseDelay[0][(std::size_t) n], full->pulseDelay[0][(std::size_t) n + 20]);
}

TEST (Bridge, SameRoomAndRateGiveTheSamePulses)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        auto a = std::make_unique<LateDesign>();
        auto b = std::make_unique<LateDesign>();
        const auto plan = bridgePlan (fs);
        ASSERT_TRUE (writeBridge (*a, plan, fs, nullptr));
        ASSERT_TRUE (writeBridge (*b, plan, fs, nullptr));
        EXPECT_EQ (a->pulseCount, b->pulseCount);
        EXPECT_EQ (a->pulseDelay, b->pulseDelay);
        EXPECT_EQ (a->pulseGain, b->pulseGain);
    }
}

TEST (Bridge, AtFortyFourKilohertzTheWindowUsesTheExactRate)
{
    auto late = std::make_unique<LateDesign>();
    const auto plan = bridgePlan (44100.0);
    ASSERT_TRUE (writeBridge (*late, plan, 44100.0, nullptr));
    // At 44.1 kHz the window end uses ceil of 60 ms × 44.1 samples per ms. Pulses must start at or
    // after 10 ms × 44.1 + 1 = 442 and lie before that end.
    const int end = 1 + (int) std::ceil (60 * 44.1);
    EXPECT_EQ (late->bridgeBufferNeed, end + 136);
    for (std::size_t list = 0; list < 4; ++list)
        for (int n = 0; n < late->pulseCount[list]; ++n)
        {
            const int p = late->pulseDelay[list][(std::size_t) n];
            EXPECT_GE (p, 441 + 1);
            EXPECT_LT (p, end);
        }
    EXPECT_GE (late->pulseCount[0], 99);
}

TEST (Bridge, ChainLimits)
{
    struct Case
    {
        std::string name;
        std::size_t mid, side;
        bool ok;
    };
    // Up to ten sections each are accepted with an empty message. Eleven in either chain fails
    // with the given message.
    const Case cases[] { { "ten each", 10, 10, true }, { "eleven mid", 11, 1, false }, { "eleven side", 1, 11, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto late = std::make_unique<LateDesign>();
        auto plan = bridgePlan (48000.0);
        plan.bridgeSectionsMid.assign (c.mid, BandSection {});
        plan.bridgeSectionsSide.assign (c.side, BandSection {});
        std::string message;
        EXPECT_EQ (writeBridge (*late, plan, 48000.0, &message), c.ok);
        EXPECT_EQ (message, c.ok ? "" : "bridge: too many EQ stages");
    }
}
} // namespace
