#include "design/DesignPlan.h"

#include "design/CaseDef.h"
#include "design/LateEqFit.h"
#include "design/DesignRoom.h"
#include "design/DesignThreadPool.h"
#include "design/PlanEnergyModel.h"
#include "design/S1Cache.h"
#include "design/SceneModel.h"
#include "design/TapGainFit.h"
#include "RoomSizes.h"
#include "SamePlan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>

using namespace qv::rvb::room::design;
using namespace qv::rvb::room::design::cp;

namespace
{
TEST (DesignPlan, TapPlacementFollowsTheWindowLength)
{
    struct Case
    {
        std::string name;
        double startMs, endMs;
        std::vector<double> timesMs;
        std::vector<int> signs, midLines, sideLines;
    };
    const double d = 4.0;
    const Case cases[] {
        { "window below 1 ms", 12.0, 12.9, { 12.0 }, { 1 }, { 3 }, { 6 } },
        { "window of 1.2 ms", 12.0, 13.2, { 12.0, 13.2 }, { 1, 1 }, { 3, 7 }, { 6, 11 } },
        { "long window", 12.0, 12.0 + d, { 12.0, 12.0 + 0.283 * d, 12.0 + 0.617 * d, 12.0 + d }, { 1, -1, 1, 1 },
          { 3, 7, 9, 13 }, { 6, 11, 12, 14 } },
        { "empty window", 12.0, 12.0, { 12.0 }, { 1 }, { 3 }, { 6 } },
    };
    for (const double fs : { 48000.0, 44100.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name + " at " + std::to_string (fs));
            S1Plan plan;
            plan.fs = fs;
            plan.predelayMs = 5.0;
            plan.windowStartMs = c.startMs;
            plan.windowEndMs = c.endMs;
            placeLateTaps (plan);
            ASSERT_EQ (plan.tapCount, (int) c.timesMs.size());
            for (std::size_t k = 0; k < c.timesMs.size(); ++k)
            {
                EXPECT_NEAR (plan.tapTimeMs[k], c.timesMs[k], 1e-12);
                EXPECT_EQ (plan.tapSign[k], c.signs[k]);
                EXPECT_EQ (plan.tapLineMid[k], c.midLines[k]);
                EXPECT_EQ (plan.tapLineSide[k], c.sideLines[k]);
                EXPECT_NEAR (plan.tapPosition[k], 1.0 + fs * (c.timesMs[k] + 5.0) / 1000.0, 1e-9);
            }
        }
}

TEST (DesignPlan, PredelayMustBeWholeSamplesAtWholeKilohertzRates)
{
    struct Case
    {
        double predelayMs, fs;
        int samples; // -1: refused
    };
    const Case cases[] {
        { 10.01, 48000.0, -1 },          { 10.0 + 1.0 / 48.0, 48000.0, 482 }, { 10.01, 44100.0, 442 },
        { 10.0 + 1.0 / 48.0, 44100.0, 443 }, { 0.0, 48000.0, 1 },           { 10.0 + 1.0 / 48.0, 96000.0, 963 },
        { 10.0 + 1.0 / 48.0, 32000.0, -1 }, { 10.0 + 1.0 / 48.0, 88200.0, 885 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.predelayMs) + " ms at " + std::to_string (c.fs));
        if (c.samples < 0)
        {
            try
            {
                planPredelaySamples (c.predelayMs, c.fs);
                FAIL() << "accepted";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ (e.what(), "non-integer predelay at fs");
            }
        }
        else
            EXPECT_EQ (planPredelaySamples (c.predelayMs, c.fs), c.samples);
    }
}

TEST (DesignPlan, PredelayForARateIsWholeSamplesThere)
{
    // 48 kHz and 44.1 kHz keep the predelay; 32 kHz rounds 10 + 1/48 ms (320.67 samples) to 321.
    EXPECT_EQ (predelayForRateMs (10.0 + 1.0 / 48.0, 48000.0), 10.0 + 1.0 / 48.0);
    EXPECT_EQ (predelayForRateMs (10.01, 44100.0), 10.01);
    EXPECT_EQ (predelayForRateMs (10.0 + 1.0 / 48.0, 96000.0), 10.0 + 1.0 / 48.0);
    const double at32 = predelayForRateMs (10.0 + 1.0 / 48.0, 32000.0);
    EXPECT_DOUBLE_EQ (at32, 321.0 / 32.0);
    EXPECT_EQ (planPredelaySamples (at32, 32000.0), 322);
    for (const double fs : { 8000.0, 16000.0, 24000.0, 32000.0, 64000.0 })
        for (int k = 0; k < 500; ++k)
            EXPECT_NO_THROW (planPredelaySamples (predelayForRateMs (k / 48.0, fs), fs)) << k << " at " << fs;
}

TEST (DesignPlan, BridgeIsRequestedAboveAFiveMillisecondGap)
{
    struct Case
    {
        double windowEndMs;
        bool wanted;
    };
    // minDelay 480 samples at 48 kHz: the network's first return after 10 ms.
    for (const Case c : { Case { 5.0, false }, Case { 4.999, true }, Case { 12.0, false } })
    {
        SCOPED_TRACE (c.windowEndMs);
        S1Plan plan;
        plan.fs = 48000.0;
        plan.core.minDelay = 480;
        plan.windowStartMs = 0.0;
        plan.windowEndMs = c.windowEndMs;
        plan.envelopeLength = 30;
        decideBridge (plan);
        EXPECT_EQ (plan.bridgeWanted, c.wanted);
        EXPECT_EQ (plan.bridgeStartBin, 0);
        EXPECT_EQ (plan.bridgeEndBin, 30); // shortened to the envelope
    }
}

TEST (PlanEnergyModel, DiffuserDelaysFollowTheRate)
{
    const auto at48 = planDiffuserDelays (48000.0);
    EXPECT_EQ (at48[0], (std::vector<int> { 16, 24, 38, 58 }));
    EXPECT_EQ (at48[1], (std::vector<int> { 17, 27, 41, 61 }));
    const auto at8 = planDiffuserDelays (800.0);
    EXPECT_EQ (at8[0], (std::vector<int> { 1, 1, 1, 1 })); // never below one sample
}

TEST (TapGainFit, AnEmptyTailWindowGivesNoRows)
{
    // Nothing is predicted after the tail start: the rows would divide zero by zero.
    S1Plan plan;
    plan.tapCount = 2;
    std::vector<FitCandidate> candidates (3);
    for (auto& c : candidates)
    {
        c.band = 2;
        c.total = 1.0;
        c.tap = { 0.5, 0.25, 0.0, 0.0 };
    }
    EXPECT_TRUE (buildFitRows (candidates, 2, plan, 0.0, true, 0.0).empty());
    plan.tapBandTail[2] = { 1.0, 2.0, 0.0, 0.0 };
    plan.sceneTailEnergy[2] = 3.0;
    const auto rows = buildFitRows (candidates, 2, plan, 0.0, true, 0.0);
    ASSERT_EQ (rows.size(), 6u);
    for (const auto& r : rows)
        for (const double v : r)
            EXPECT_TRUE (std::isfinite (v));
}

TEST (TapGainFit, FourTapRowsAtATimeEqualTheValueByValueRows)
{
    // Candidates over every band, one band without a tail (no rows), varied magnitudes; the wide
    // form must give the same rows, bit for bit, with and without the floor rows.
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> u (0.0, 1.0);
    S1Plan plan;
    plan.tapCount = 4;
    for (std::size_t b = 0; b < (std::size_t) kAnalysisBands; ++b)
    {
        plan.tapBandTail[b] = { u (rng), 1e-3 * u (rng), 3.0 * u (rng), u (rng) };
        plan.sceneTailEnergy[b] = 10.0 * u (rng);
    }
    plan.tapBandTail[4] = {};
    std::vector<FitCandidate> candidates;
    for (int k = 0; k < 101; ++k)
    {
        FitCandidate c;
        c.band = k % kAnalysisBands;
        c.total = std::pow (10.0, 4.0 * u (rng) - 2.0);
        c.early = u (rng) * c.total;
        c.tap = { u (rng), u (rng), -0.0, u (rng) };
        candidates.push_back (c);
    }
    const auto bits = [] (double v) { return std::bit_cast<std::uint64_t> (v); };
    for (const auto& [lambda, floorRows, floor] : { std::tuple { 0.0, false, 0.0 }, std::tuple { 1.75, true, -0.25 },
                                                    std::tuple { 4.0, true, 0.0 } })
    {
        std::vector<MaximinRow> wide, narrow;
        fillFitRows (candidates, 4, plan, lambda, floorRows, floor, wide, true);
        fillFitRows (candidates, 4, plan, lambda, floorRows, floor, narrow, false);
        ASSERT_EQ (wide.size(), narrow.size());
        EXPECT_EQ (narrow.size(), (floorRows ? 2u : 1u) * (candidates.size() - 11u)); // band 4 gives none
        for (std::size_t r = 0; r < wide.size(); ++r)
            for (std::size_t j = 0; j < 4; ++j)
                EXPECT_EQ (bits (wide[r][j]), bits (narrow[r][j])) << "row " << r << " value " << j;
    }
}

// One scene and its plans, shared by the tests below (a plan takes a fraction of a second).
struct DefaultRoom
{
    CaseDef caseDef = makeCaseDef (a1::Params {}, 1.0);
    sb::SceneModel scene = sb::buildSceneT (caseDef);
    S1Cache cache;
    S1Plan plan48 = planForCase (scene, caseDef, 48000.0, kCaseModel, &cache, nullptr);
    S1Plan plan44 = planForCase (scene, caseDef, 44100.0, kCaseModel, &cache, plan48.tapWeight.data());
};

const DefaultRoom& defaultRoom()
{
    static const DefaultRoom room;
    return room;
}

TEST (DesignPlan, DefaultRoomPlanIsComplete)
{
    const auto& room = defaultRoom();
    for (const auto* plan : { &room.plan48, &room.plan44 })
    {
        SCOPED_TRACE (plan->fs);
        EXPECT_GE (plan->tapCount, 1);
        EXPECT_LE (plan->tapCount, 4);
        double sum = 0.0;
        for (int i = 0; i < plan->tapCount; ++i)
        {
            EXPECT_GE (plan->tapWeight[(std::size_t) i], 0.0);
            EXPECT_DOUBLE_EQ (plan->tapGain[(std::size_t) i] * plan->tapGain[(std::size_t) i],
                              plan->tapWeight[(std::size_t) i]);
            sum += plan->tapWeight[(std::size_t) i];
        }
        EXPECT_NEAR (sum, 1.0, 1e-12);
        EXPECT_GE (plan->tailStartBin, 50);
        EXPECT_EQ (plan->predelaySamples, 1);
        EXPECT_LE (plan->calibrationPasses, 4);
        EXPECT_TRUE (plan->calibrationErrorDb <= 0.02 || plan->calibrationPasses == 4);
        if (! plan->earlyCovers)
        {
            EXPECT_EQ (plan->lateScale, 1.0);
        }
        EXPECT_EQ (plan->eqMid.size(), 9u);
        EXPECT_EQ (plan->eqSide.size(), 9u);
        for (int b = 0; b < 9; ++b)
        {
            // The fitted equaliser meets its band targets.
            const auto bi = (std::size_t) b;
            EXPECT_NEAR (plan->eqResponseMid[bi] / plan->eqTargetMid[bi], 1.0, 1e-3) << b;
            EXPECT_EQ (plan->bandEnvelope[bi].size(), (std::size_t) plan->envelopeLength);
        }
        for (const double c : plan->coherenceTarget)
            EXPECT_LE (std::abs (c), 0.99);
        EXPECT_EQ (plan->bridgeEnergy[0].size(), (std::size_t) plan->envelopeLength);
    }
}

TEST (DesignPlan, OtherRatesUseTheFortyEightKilohertzTapWeights)
{
    const auto& room = defaultRoom();
    EXPECT_EQ (room.plan44.tapCount, room.plan48.tapCount);
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (room.plan44.tapWeight[i], room.plan48.tapWeight[i]); // bit for bit
        EXPECT_EQ (room.plan44.tapGain[i], room.plan48.tapGain[i]);
    }
    EXPECT_NE (room.plan44.tapPosition[0], room.plan48.tapPosition[0]);
}

TEST (DesignPlan, LateTailMatchesTheSceneInEveryBandAfterCalibration)
{
    // Calibrated envelopes carry the scene's tail energy (before the model's correction).
    const auto& plan = defaultRoom().plan48;
    for (std::size_t b = 0; b < 9; ++b)
    {
        double tail = 0.0;
        for (int t = plan.tailStartBin; t < plan.envelopeLength; ++t)
            tail += plan.bandEnvelope[b][(std::size_t) t];
        const double expected = plan.sceneTailEnergy[b] * plan.bandCorrection[b] * plan.lateScale;
        EXPECT_NEAR (tail, expected, 1e-9 * std::max (1.0, expected)) << b;
    }
}

TEST (DesignPlan, UnitResponseLengthCoversTheLateWindow)
{
    const auto& plan = defaultRoom().plan48;
    EXPECT_GE (unitResponseLengthMs (plan.bandEndBin, plan.core), 3 * plan.core.maxDelayMs + 1110);
}

TEST (DesignPlan, TheSameRoomGivesTheSamePlan)
{
    const auto& room = defaultRoom();
    const S1Plan again = planForCase (room.scene, room.caseDef, 48000.0, kCaseModel, nullptr, nullptr);
    EXPECT_EQ (again.tapWeight, room.plan48.tapWeight);
    EXPECT_EQ (again.bandCalibration, room.plan48.bandCalibration);
    EXPECT_EQ (again.eqTargetMid, room.plan48.eqTargetMid);
    EXPECT_EQ (again.coherenceTarget, room.plan48.coherenceTarget);
    EXPECT_EQ (again.bridgeEnergy, room.plan48.bridgeEnergy);
    EXPECT_EQ (again.fitIterations, room.plan48.fitIterations);
}
TEST (PlanEnergyModel, BandShareBelowAFrequency)
{
    for (int b = 0; b < kAnalysisBands; ++b)
    {
        EXPECT_EQ (bandPowerShareBelow (b, 24000.0), 1.0) << b; // 48 kHz designs keep their bands whole
        double previous = 0.0;
        for (const double hz : { 1000.0, 4000.0, 8000.0, 11025.0, 16000.0, 21000.0, 24000.0 })
        {
            const double share = bandPowerShareBelow (b, hz);
            EXPECT_GE (share, previous) << b << " at " << hz;
            EXPECT_LE (share, 1.0);
            previous = share;
        }
    }
    EXPECT_EQ (bandPowerShareBelow (8, 10000.0), 0.0); // the high band starts 1/6 octave below 11.3 kHz
    EXPECT_GT (bandPowerShareBelow (8, 11025.0), 0.0);
    EXPECT_LT (bandPowerShareBelow (8, 11025.0), 0.1);
    EXPECT_NEAR (bandPowerShareBelow (3, 8000.0), 1.0, 1e-12);
}

// At 22.05 kHz and below the scene's high bands lie partly or wholly above Nyquist, and the unit
// responses carry only what is below it. The band calibration divided the whole band's scene
// energy by that remnant (758 for the high band at 22.05 kHz, 3168 for the 8 kHz band at
// 11.025 kHz, against 2 to 6 at 48 kHz) and the late equaliser chased the result into sections past
// Nyquist: the runaway. Now each band is calibrated on the share it keeps, and the plan's
// equalisers stay stable and near the 48 kHz ones wherever they have a section.
TEST (DesignPlan, BandCalibrationStaysBoundedAtLowRates)
{
    const auto& room = defaultRoom();
    for (const double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0 })
    {
        SCOPED_TRACE (fs);
        S1Cache cache;
        const auto plan = planForCase (room.scene, room.caseDef, fs, kCaseModel, &cache, room.plan48.tapWeight.data());
        EXPECT_TRUE (qv::rvb::room::sectionsAreStable (plan.eqMid));
        EXPECT_TRUE (qv::rvb::room::sectionsAreStable (plan.eqSide));
        EXPECT_LE (plan.calibrationErrorDb, 0.1);
        for (int b = 0; b < kAnalysisBands; ++b)
        {
            const auto bi = (std::size_t) b;
            EXPECT_TRUE (std::isfinite (plan.bandCalibration[bi])) << b;
            EXPECT_GE (plan.bandCalibration[bi], 0.0) << b;
            if (! lateEqBandFitted (b, fs))
                continue;
            EXPECT_NEAR (10.0 * std::log10 (plan.eqTargetMid[bi] / room.plan48.eqTargetMid[bi]), 0.0, 3.0) << b;
            EXPECT_NEAR (plan.eqResponseMid[bi] / plan.eqTargetMid[bi], 1.0, 1e-2) << b;
        }
    }
}
} // namespace

// Offline, the plan's energy model spreads over threads (grid pieces, bands, band and tap pairs)
// and the tap fit tests the bisections' next midpoints side by side (from 3 threads on): the plan
// must come out the same on any count, down to the fit's pass count.
TEST (PlanEnergyModel, SpreadOverThreadsThePlanIsTheSame)
{
    const test::RoomSize rooms[] { { 6.0, 7.0, 3.0, 1.0 },               // both bisections of the fit
                                   { 12.6, 15.0, 7.5, 3.3, "treated", 1.5 }, // a long tail
                                   { 2.0, 2.0, 2.1, 0.1 } };                 // feasible without over-fill
    int bisectedLambda = 0, bisectedFloor = 0;
    for (const auto& r : rooms)
    {
        const auto c = r.caseDef();
        const auto scene = sb::buildSceneT (c);
        const auto one = planForCase (scene, c, 48000.0, kCaseModel, nullptr, nullptr);
        bisectedLambda += one.fitLambda > 0.0 && one.fitInfeasible == 0.0;
        bisectedFloor += one.fitFloor < 0.0;
        for (const int threads : { 2, 3, 8 })
        {
            SCOPED_TRACE (std::to_string (r.widthM) + " m wide, " + std::to_string (threads) + " threads");
            const ScopedDesignThreads spread (threads);
            const auto many = planForCase (scene, c, 48000.0, kCaseModel, nullptr, nullptr);
            test::expectSamePlan (many, one); // bit for bit
            EXPECT_EQ (many.fitLambda, one.fitLambda);
            EXPECT_EQ (many.fitFloor, one.fitFloor);
            EXPECT_EQ (many.fitIterations, one.fitIterations);
            EXPECT_EQ (many.fitRowCount, one.fitRowCount);
        }
    }
    EXPECT_GE (bisectedLambda, 1); // the table reaches both bisections of the fit
    EXPECT_GE (bisectedFloor, 1);
}
