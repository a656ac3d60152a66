#include "design/BandCalibration.h"

#include "design/CaseDef.h"
#include "design/DesignThreadPool.h"
#include "design/LateEqFit.h"
#include "design/PlanEnergyModel.h"
#include "design/Resample48k.h"
#include "design/SceneModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <vector>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kSilentTarget = 1e-10;
constexpr double kStopDb = 0.02;
constexpr int kLastPass = 4;

// Power of a chain at the damped grid point u = 1 / z[k].
double chainPowerAt (const BandSections& chain, std::complex<double> u)
{
    double power = 1.0;
    for (const auto& s : chain)
        power *= std::norm ((s.b0 + s.b1 * u + s.b2 * u * u) / (1.0 + s.a1 * u + s.a2 * u * u));
    return power;
}

// The network's energy decay at each tap's time, exp (rate[k] x tapTime), one row of taps per grid
// point: every prediction of the calibration reads the same values, so they are computed once.
std::vector<double> tapDecayTable (const S1Plan& plan, const PlanModel& m)
{
    const auto taps = (std::size_t) std::max (0, plan.tapCount);
    std::vector<double> decay (m.rate.size() * taps);
    for (std::size_t k = 0; k < m.rate.size(); ++k)
        for (std::size_t ti = 0; ti < taps; ++ti)
            decay[k * taps + ti] = std::exp (m.rate[k] * plan.tapTimeMs[ti] / 1000.0);
    return decay;
}

// Predicted tail energy of band b when the mid and side channels have the power gains midGain(k)
// and sideGain(k) at grid point k; decay is the tapDecayTable.
template <typename MidGain, typename SideGain>
double predictedTail (const S1Plan& plan, const PlanModel& m, const std::vector<double>& decay, int b,
                      MidGain&& midGain, SideGain&& sideGain)
{
    const auto bi = (std::size_t) b;
    const auto taps = (std::size_t) std::max (0, plan.tapCount);
    return m.tailWeighted (b, [&] (std::size_t k) {
        const double* row = decay.data() + k * taps;
        double sum = 0.0;
        for (std::size_t ti = 0; ti < taps; ++ti)
            sum += row[ti] * plan.tapWeight[ti] * (midGain (k) * m.unitMid[ti][bi] + sideGain (k) * m.unitSide[ti][bi]);
        return sum;
    });
}

// The shares depend on the rate alone and take a pass over the whole frequency grid per band:
// each thread keeps those of the last rate it asked for.
const std::array<double, kAnalysisBands>& bandSharesBelow (double reach)
{
    struct Kept
    {
        bool made = false;
        double reach = 0.0;
        std::array<double, kAnalysisBands> share {};
    };
    thread_local Kept kept;
    if (! kept.made || std::bit_cast<std::uint64_t> (kept.reach) != std::bit_cast<std::uint64_t> (reach))
    {
        for (int b = 0; b < kAnalysisBands; ++b)
            kept.share[(std::size_t) b] = bandPowerShareBelow (b, reach);
        kept.reach = reach;
        kept.made = true;
    }
    return kept.share;
}

// The scene's tail energy of each band, in the part of the band that the unit responses at this
// rate carry. The scene is modelled to 24 kHz; a response at a lower rate reaches only up to its
// resampling cut-off, so its measured band energy covers that part alone, and matching it to the
// whole band's energy would raise a band cut by Nyquist by the inverse of what is left of it
// (without bound for a band that is nearly gone). At 48 kHz every share is 1.
std::array<double, kAnalysisBands> reachableTail (const S1Plan& plan)
{
    std::array<double, kAnalysisBands> tail {};
    const auto& share = bandSharesBelow (resampledReachHz (plan.fs));
    for (std::size_t b = 0; b < (std::size_t) kAnalysisBands; ++b)
        tail[b] = plan.sceneTailEnergy[b] * share[b];
    return tail;
}

void limitSilentTargets (BandTargets& targets, int& silentCount)
{
    silentCount = 0;
    bool allSilent = true;
    for (const double t : targets)
    {
        silentCount += t < kSilentTarget ? 1 : 0;
        allSilent = allSilent && t < kSilentTarget;
    }
    for (double& t : targets)
        if (t < kSilentTarget)
            t = allSilent ? 0.0 : kSilentTarget;
}
} // namespace

void calibrateBandEnvelopes (S1Plan& plan, const PlanModel& m, const sb::SceneModel& scene,
                             const std::array<double, 7>& modelDb)
{
    const int length = std::max (0, plan.envelopeLength);
    for (int b = 0; b < kAnalysisBands; ++b)
    {
        const auto bi = (std::size_t) b;
        double s = 0.0;
        for (int i = 0; i < plan.tapCount; ++i)
            s += plan.tapWeight[(std::size_t) i] * plan.tapBandTail[bi][(std::size_t) i];
        auto& env = plan.bandEnvelope[bi];
        env.assign ((std::size_t) length, 0.0);
        if (! (s > 0.0))
            continue;
        for (int t = 0; t < length; ++t)
        {
            double sum = 0.0;
            for (int i = 0; i < plan.tapCount; ++i)
                sum += plan.tapWeight[(std::size_t) i] * m.tapEnvelope[(std::size_t) i][bi][(std::size_t) t];
            env[(std::size_t) t] = sum * plan.sceneTailEnergy[bi] / s;
        }
    }

    for (std::size_t b = 0; b < (std::size_t) kAnalysisBands; ++b)
    {
        plan.bandCorrection[b] = b < 7 ? std::pow (10.0, -modelDb[b] / 10.0) : 1.0;
        for (double& v : plan.bandEnvelope[b])
            v *= plan.bandCorrection[b];
    }

    plan.lateScale = 1.0;
    if (plan.earlyCovers)
    {
        for (std::size_t b = 0; b < (std::size_t) kOctaveBands; ++b)
        {
            const auto& diffuse = scene.diffuseEnergy[b];
            for (int t = std::max (0, plan.envelopeStart); t < length; ++t)
            {
                const double late = plan.bandEnvelope[b][(std::size_t) t];
                if (late > 0.0)
                {
                    const double d = (std::size_t) t < diffuse.size() ? diffuse[(std::size_t) t] : 0.0;
                    plan.lateScale = std::min (plan.lateScale, 0.5 * kHalfDbTolerance * d / late);
                }
            }
        }
        for (auto& env : plan.bandEnvelope)
            for (double& v : env)
                v *= plan.lateScale;
    }
}

void calibrateLateEq (S1Plan& plan, const PlanModel& m, const sb::SceneModel& scene)
{
    // The bands' predictions side by side, each writing its own.
    std::array<double, kAnalysisBands> calibration {};
    const auto sceneTail = reachableTail (plan);
    const auto decay = tapDecayTable (plan, m);
    runParallel (kAnalysisBands, [&] (int b) {
        const auto bi = (std::size_t) b;
        const double gMid2 = scene.bandMidGain[bi] * scene.bandMidGain[bi];
        const double gSide2 = scene.bandSideGain[bi] * scene.bandSideGain[bi];
        const double p = predictedTail (plan, m, decay, b, [&] (std::size_t) { return gMid2; },
                                        [&] (std::size_t) { return gSide2; });
        plan.predictedTail[bi] = p;
        plan.bandCalibration[bi] = p > 0.0 ? sceneTail[bi] / p : 0.0;
        calibration[bi] = plan.bandCalibration[bi];
    });

    const std::size_t points = m.zInverse.size();
    std::vector<double> respMid (points), respSide (points);
    for (int pass = 0;; ++pass)
    {
        BandTargets mid {}, side {};
        for (std::size_t b = 0; b < (std::size_t) kAnalysisBands; ++b)
        {
            const double common = plan.lateScale * plan.bandCorrection[b] * calibration[b];
            mid[b] = common * scene.bandMidGain[b] * scene.bandMidGain[b];
            side[b] = common * scene.bandSideGain[b] * scene.bandSideGain[b];
        }
        const BandTargets rawMid = mid, rawSide = side;
        limitSilentTargets (mid, plan.silentBandsMid);
        limitSilentTargets (side, plan.silentBandsSide);
        plan.eqTargetMid = mid;
        plan.eqTargetSide = side;
        // The mid and side equalisers and their responses side by side: each writes its own.
        runParallel (2, [&] (int job) {
            const bool isSide = job == 1;
            auto& chain = isSide ? plan.eqSide : plan.eqMid;
            auto& resp = isSide ? respSide : respMid;
            chain = fitLateEq (isSide ? side : mid, isSide ? &plan.eqResponseSide : &plan.eqResponseMid, plan.fs);
            for (std::size_t k = 0; k < points; ++k)
                resp[k] = chainPowerAt (chain, m.zInverse[k]);
        });

        std::array<double, kAnalysisBands> predicted {};
        runParallel (kAnalysisBands, [&] (int b) {
            predicted[(std::size_t) b] = predictedTail (plan, m, decay, b, [&] (std::size_t k) { return respMid[k]; },
                                                        [&] (std::size_t k) { return respSide[k]; });
        });
        std::array<double, kAnalysisBands> gains {};
        double worstDb = 0.0;
        for (int b = 0; b < kAnalysisBands; ++b)
        {
            const auto bi = (std::size_t) b;
            const double a = predicted[bi];
            const double h = plan.lateScale * plan.bandCorrection[bi] * sceneTail[bi];
            gains[bi] = (h > 0.0 && a > 0.0) ? h / a : 1.0;
            // A band without a section of its own at this rate cannot be corrected.
            if ((rawMid[bi] < kSilentTarget && rawSide[bi] < kSilentTarget) || ! lateEqBandFitted (b, plan.fs))
                gains[bi] = 1.0;
            worstDb = std::max (worstDb, std::abs (10.0 * std::log10 (gains[bi])));
        }
        plan.calibrationPasses = pass;
        plan.calibrationErrorDb = worstDb;
        if (worstDb <= kStopDb || pass >= kLastPass)
            break;
        for (std::size_t b = 0; b < (std::size_t) kAnalysisBands; ++b)
            calibration[b] *= gains[b];
    }
}
} // namespace qv::rvb::room::design::cp
