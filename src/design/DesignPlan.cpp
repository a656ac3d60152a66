/*
 * Builds a late-field plan for one case in two steps. startPlan reads only the scene's geometry,
 * gains and diffuse field: it gets the FDN configuration (through the cache when one is given),
 * the windows and taps, the unit responses and the energy model. finishPlan also reads the early
 * energy: it runs tap weights, band envelopes and late EQ as one job beside two jobs for the
 * bridge equalisers, then computes the bridge's residual energy. designPlan runs both steps at
 * once. SteppedPlan runs them as two calls and keeps the options and model between them.
 */
#include "design/DesignPlan.h"

#include "design/AirAbsorption.h"
#include "design/BandCalibration.h"
#include "design/CaseDef.h"
#include "design/DesignThreadPool.h"
#include "design/FdnC.h"
#include "design/LateEqFit.h"
#include "design/PlanEnergyModel.h"
#include "design/S1Cache.h"
#include "design/SceneModel.h"
#include "design/TapGainFit.h"
#include "design/UnitResponse.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kTapFractions[4] { 0.0, 0.283, 0.617, 1.0 };
constexpr int kTapSigns[4] { 1, -1, 1, 1 };
constexpr int kMidLines[4] { 3, 7, 9, 13 };
constexpr int kSideLines[4] { 6, 11, 12, 14 };
// Analysis bands 0 and 1 and the low band 7 feed bridge band 0, bands 2..4 feed bridge band 1, and
// bands 5 and 6 and the high band 8 feed bridge band 2.
constexpr int kBridgeBandOf[kAnalysisBands] { 0, 0, 1, 1, 1, 2, 2, 0, 2 }; // bands 0..6, 7 low, 8 high

bool wholeKiloHertz (double fs)
{
    // True for 48000 and false for 44100.
    return std::llround (fs) % 1000 == 0;
}

double at (const std::vector<double>& v, int t)
{
    // Bins outside a curve read as zero, so shorter curves add nothing there.
    return t >= 0 && (std::size_t) t < v.size() ? v[(std::size_t) t] : 0.0;
}

// The plan's last step: residual energy the early field and the late envelope leave in the gap, per bridge band.
void planBridgeEnergy (S1Plan& plan, const sb::SceneModel& scene)
{
    // decideBridge has to run first, because it sets the start and end bins the loop reads. Each
    // bridge band's curve is reset to the envelope length.
    decideBridge (plan);
    for (auto& e : plan.bridgeEnergy)
        e.assign ((std::size_t) std::max (0, plan.envelopeLength), 0.0);
    for (int t = std::max (0, plan.bridgeStartBin); t < plan.bridgeEndBin; ++t)
        for (std::size_t b = 0; b < (std::size_t) kAnalysisBands; ++b)
        {
            // Only positive remainders count: diffuse energy the early field and the late envelope
            // do not already account for.
            const double r = at (scene.diffuseEnergy[b], t) - at (scene.earlyEnergy[b], t) - at (plan.bandEnvelope[b], t);
            if (r > 0.0)
                plan.bridgeEnergy[(std::size_t) kBridgeBandOf[b]][(std::size_t) t] += r;
        }
}

// The bridge's equalisers follow the scene's band gains alone.
BandSections bridgeSections (const sb::SceneModel& scene, bool side, double fs)
{
    BandTargets targets {};
    for (std::size_t b = 0; b < (std::size_t) kAnalysisBands; ++b)
    {
        const double g = side ? scene.bandSideGain[b] : scene.bandMidGain[b];
        // The gains are squared into energy targets.
        targets[b] = g * g;
    }
    return fitLateEq (targets, nullptr, fs);
}
} // namespace

int planPredelaySamples (double predelayMs, double fs)
{
    // At 48 kHz, 10 ms gives 480 samples plus 1 = 481, and 10.01 ms (480.48 samples) throws. At
    // 44.1 kHz fractions are allowed and rounded: 10.01 ms gives 441.44, rounded to 441, plus 1 =
    // 442.
    const double x = fs * predelayMs / 1000.0;
    if (wholeKiloHertz (fs) && std::abs (x - std::round (x)) > 1e-9)
        throw std::runtime_error (kNonIntegerPredelayMessage);
    return (int) std::lround (x) + 1;
}

double predelayForRateMs (double predelayMs, double fs)
{
    // Only whole-kHz rates with a fractional sample count change the value. At 48 kHz, 10.01 ms
    // rounds to 480 samples and returns 10.0 ms.
    const double x = fs * predelayMs / 1000.0;
    if (! wholeKiloHertz (fs) || std::abs (x - std::round (x)) <= 1e-9)
        return predelayMs;
    return std::round (x) * 1000.0 / fs;
}

void decideBridge (S1Plan& plan)
{
    // The gap is the shortest FDN delay in ms plus the window start minus the window end. A 20 ms
    // delay with a window from 8 to 20 ms leaves 8 ms, above 5, so a bridge is wanted. The bridge
    // covers at most 50 bins.
    plan.bridgeGapMs = plan.core.minDelay * 1000.0 / plan.fs + plan.windowStartMs - plan.windowEndMs;
    plan.bridgeWanted = plan.bridgeGapMs > 5.0;
    // Subtracting 1e-12 keeps a whole-millisecond start from being pushed up a bin by rounding
    // noise.
    plan.bridgeStartBin = (int) std::ceil (plan.windowStartMs - 1e-12);
    plan.bridgeEndBin = std::min (plan.bridgeStartBin + 50, plan.envelopeLength);
}

void placeLateTaps (S1Plan& plan)
{
    const double span = plan.windowEndMs - plan.windowStartMs;
    plan.tapCount = 0;
    double lastMs = 0.0;
    for (std::size_t c = 0; c < 4; ++c)
    {
        const double timeMs = plan.windowStartMs + kTapFractions[c] * span;
        // A candidate less than 1 ms after the last kept tap is skipped, and the negated test
        // skips NaN too. With a 2 ms window the candidates fall at 0, 0.566, 1.234 and 2 ms, and
        // only the ones at 0 and 1.234 ms are kept. Signs follow the candidate index, lines the
        // kept index.
        if (c > 0 && ! (timeMs - lastMs >= 1.0))
            continue;
        const auto k = (std::size_t) plan.tapCount++;
        plan.tapTimeMs[k] = timeMs;
        plan.tapSign[k] = kTapSigns[c];
        // The position counts the predelay plus one sample.
        plan.tapPosition[k] = 1.0 + plan.fs * (timeMs + plan.predelayMs) / 1000.0;
        plan.tapLineMid[k] = kMidLines[k];
        plan.tapLineSide[k] = kSideLines[k];
        lastMs = timeMs;
    }
}

namespace
{
// The plan's steps that read the scene's geometry, gains and diffuse field only: the FDN
// configuration, windows and taps, unit responses and energy model.
void startPlan (S1Plan& plan, PlanModel& model, const sb::SceneModel& scene, const CaseDef& caseDef, const S1Opts& opts)
{
    plan.fs = opts.fs;
    plan.predelayMs = caseDef.params.predelayMs;

    // The FDN configuration.
    const CaseDef c = caseDef;
    // The lambda captures its own copy of the case, so the decay function does not depend on the
    // caller's reference staying alive.
    const DecayFunction decayS = [c] (double hz) { return decayAt (hz, c.params.decayS, c.lowDecayX, c.materialOffset); };
    if (opts.cache != nullptr)
        plan.core = *cachedDesignC (*opts.cache, caseDef, plan.fs, decayS);
    else
        plan.core = makeFdnConfig (caseDef.params, plan.fs, decayS, kPlanFdnSeed);

    const auto& g = scene.geometry;
    plan.windowStartMs = g.firstOrder2DelayMs;
    plan.windowEndMs = g.lastReflectionDelayMs;
    plan.envelopeStart = scene.firstOrder2Ms;
    plan.envelopeLength = scene.tEndMs;
    plan.windowEndBin = (int) std::ceil (plan.windowEndMs - 1e-12);
    plan.predelaySamples = planPredelaySamples (plan.predelayMs, plan.fs);
    // The tail starts after three of the longest delays past the window end, but never before bin
    // 50. A 40 ms longest delay with a window ending at 30 ms gives bin 150.
    plan.tailStartBin = std::max (50, (int) std::ceil (3.0 * plan.core.maxDelayMs + plan.windowEndMs - 1e-12));
    placeLateTaps (plan);

    // The unit responses of the injection lines, long enough for every band's decay.
    plan.bandEndBin = unitResponseBandEnds (scene);
    const int lengthMs = unitResponseLengthMs (plan.bandEndBin, plan.core);
    const std::shared_ptr<const UnitResp> units =
        opts.cache != nullptr ? cachedUnitResponse (*opts.cache, plan.core, lengthMs)
                              : std::make_shared<const UnitResp> (measureUnit (plan.core, kInjectionLines, lengthMs));

    modelPlanEnergy (plan, model, scene, *units, opts.cache);
}

// The rest, which reads the scene's early energy too.
void finishPlan (S1Plan& plan, const PlanModel& model, const sb::SceneModel& scene, const S1Opts& opts)
{
    decideEarlyCovers (plan, scene);
    // The bridge's equalisers need none of the fits: they are made beside them.
    runParallel (3, [&] (int job) {
        if (job == 0)
        {
            fitTapWeights (plan, model, scene, opts.tapWeightsRef);
            calibrateBandEnvelopes (plan, model, scene, opts.modelDb);
            calibrateLateEq (plan, model, scene);
        }
        else
            (job == 1 ? plan.bridgeSectionsMid : plan.bridgeSectionsSide) = bridgeSections (scene, job == 2, plan.fs);
    });
    // This reads the band envelopes calibrated by job 0, after runParallel has finished with all
    // three jobs.
    planBridgeEnergy (plan, scene);
}
} // namespace

S1Plan designPlan (const sb::SceneModel& scene, const CaseDef& caseDef, const S1Opts& opts)
{
    S1Plan plan;
    PlanModel model;
    startPlan (plan, model, scene, caseDef, opts);
    finishPlan (plan, model, scene, opts);
    return plan;
}

SteppedPlan::SteppedPlan() : model (std::make_unique<PlanModel>()) {}
SteppedPlan::~SteppedPlan() = default;

void SteppedPlan::start (const sb::SceneModel& scene, const CaseDef& caseDef, const S1Opts& options)
{
    opts = options;
    startPlan (plan, *model, scene, caseDef, opts);
}

S1Plan SteppedPlan::finish (const sb::SceneModel& scene)
{
    finishPlan (plan, *model, scene, opts);
    // The plan is moved out, so each finish needs its own preceding start.
    return std::move (plan);
}

S1Plan planForCase (const sb::SceneModel& scene, const CaseDef& caseDef, double fs, const CaseModel& model,
                    S1Cache* cache, const double* tapWeightsRef)
{
    return designPlan (scene, caseDef, makeS1Opts (caseDef, fs, model, cache, tapWeightsRef));
}
} // namespace qv::rvb::room::design::cp
