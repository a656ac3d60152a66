#include "design/DesignRoom.h"

#include "design/AirAbsorption.h"
#include "design/BridgeDesign.h"
#include "design/DesignC.h"
#include "design/DesignEarlyField.h"
#include "design/DesignLimits.h"
#include "design/DesignPlan.h"
#include "design/DesignThreadPool.h"
#include "design/FdnC.h"
#include "design/LineFit.h"
#include "design/RoomAcoustics.h"
#include "design/S1Cache.h"
#include "design/SceneGeometry.h"
#include "design/SceneModel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace qv::rvb::room
{
namespace
{
using design::cp::S1Plan;

constexpr const char* kUnsupportedRateMessage = "design: unsupported sample rate";

// Below 8 kHz the bridge's 2.83 kHz band split and the stereo stage's crossovers would lie at or
// past Nyquist, where their filters run away: such rates get no design and pass dry.
constexpr double kMinDesignRateHz = 8000.0;

bool supportedRate (double fs)
{
    return std::isfinite (fs) && fs >= kMinDesignRateHz;
}

// The 48 kHz plan, then (at other rates) the plan at fs with the 48 kHz tap weights, so that every
// rate shares the 48 kHz gains. With a cache the 48 kHz plan was started beside the scene, and the
// second rate's inputs are fetched beside its finish.
S1Plan planAtRate (const design::sb::SceneModel& scene, const design::cp::CaseDef& c, double fs,
                   design::cp::S1Cache* cache, design::cp::SteppedPlan* started48)
{
    using namespace design::cp;
    if (fs == 48000.0)
        return started48 != nullptr ? started48->finish (scene) : planForCase (scene, c, 48000.0, kCaseModel, cache, nullptr);

    // A predelay on the 48 kHz grid need not be whole samples at every rate: round it there.
    CaseDef atRate = c;
    atRate.params.predelayMs = predelayForRateMs (c.params.predelayMs, fs);

    std::optional<S1Plan> plan48;
    if (cache == nullptr || started48 == nullptr)
        plan48 = planForCase (scene, c, 48000.0, kCaseModel, cache, nullptr);
    else
        design::DesignThreadPool::instance().parallelFor (2, [&] (int job) {
            if (job == 0)
                plan48 = started48->finish (scene);
            else
                prefetchS1 (scene, atRate, fs, *cache);
        });
    return planForCase (scene, atRate, fs, kCaseModel, cache, plan48->tapWeight.data());
}

// The late network's configuration depends on the room's size and decay only, not on the scene:
// with a cache it is built beside the scene, for every rate the plans will ask for (side by side),
// and the plans then find it there. The cache key is the plans' own, so they get the same configuration.
void prefetchDesignCs (const design::cp::CaseDef& c, double fs, design::cp::S1Cache& cache)
{
    using namespace design::cp;
    const design::DecayFunction decayS = [&c] (double hz) { return design::decayAt (hz, c.params.decayS, c.lowDecayX, c.materialOffset); };
    const double rates[] { 48000.0, fs };
    design::runParallel (fs != 48000.0 ? 2 : 1, [&] (int i) { cachedDesignC (cache, c, rates[i], decayS); });
}

// The 48 kHz plan's unit responses read only the network's delays, not its fits; their length
// depends on the scene only when the early window ends after 3 x maxDelayMs + 610 ms (the band
// ends lie at most 300 ms past it), a rare room. So with a cache they are measured beside the scene
// and the fits, at the length the plan will ask for, and the plan finds them there.
void prefetchUnitResponses (const design::cp::CaseDef& c, design::cp::S1Cache& cache)
{
    using namespace design::cp;
    const auto delays = design::makeFdnDelays (c.params, 48000.0, kPlanFdnSeed);
    if (delays.delays.size() == (std::size_t) kFdnLines) // the cache keeps full networks only
        cachedUnitResponse (cache, delays, unitResponseLengthMs ({}, delays));
}

// With a cache, the network's configurations and the unit responses are fetched beside the
// scene's diffuse field, and the 48 kHz plan starts as soon as they and the field are there,
// beside the early responses' energies. started48 is set whenever cache is.
design::sb::SceneModel sceneFor (const design::cp::CaseDef& c, double fs, design::cp::S1Cache* cache,
                                 design::cp::SteppedPlan* started48)
{
    if (cache == nullptr)
        return design::sb::buildSceneT (c);
    const auto prefetch = [&] (int job) {
        if (job == 0)
            prefetchDesignCs (c, fs, *cache);
        else
            prefetchUnitResponses (c, *cache);
    };
    const auto startPlan = [&] (const design::sb::SceneModel& field) {
        started48->start (field, c, design::cp::makeS1Opts (c, 48000.0, design::cp::kCaseModel, cache, nullptr));
    };
    const design::IndexBody besideField (prefetch);
    const design::BodyRef<const design::sb::SceneModel&> afterField (startPlan);
    return design::sb::buildSceneT (c, { 2, &besideField, &afterField });
}

bool writeLateTaps (LateDesign& late, const S1Plan& plan, std::string* message)
{
    if (plan.tapCount > kMaxLateTaps)
        return failDesign (message, limitMessage::kLateTaps);
    late.lateTapCount = std::max (0, plan.tapCount);
    for (int t = 0; t < late.lateTapCount; ++t)
    {
        const auto i = (std::size_t) t;
        setLateTap (late, t, plan.tapPosition[i], plan.tapSign[i] * plan.tapGain[i]);
    }
    late.lateBufferNeed = lateBufferNeedFor (late);
    return true;
}

void writeEqChain (std::array<SvfStage, kMaxEqStages>& stages, std::int32_t& count, const design::cp::BandSections& chain)
{
    count = (std::int32_t) chain.size();
    for (std::size_t i = 0; i < chain.size(); ++i)
    {
        const auto& s = chain[i];
        stages[i] = toSvfStage (BiquadSection { s.b0, s.b1, s.b2, s.a1, s.a2 });
    }
}

// The late network in the full mode of the coefficient builder, written straight into the record.
void writeFdn (LateDesign& late, const design::cp::DesignC& core, const S1Plan& plan)
{
    const bool fitted = core.lineFits.size() >= (std::size_t) kFdnLines;
    late.fdnSectionCount = fitted ? std::clamp (core.hfChoice + 1, 0, kMaxFdnSections) : 0;
    setFdnSigns (late, (std::uint32_t) core.seed);
    setFdnOutputWeights (late);
    for (std::size_t i = 0; i < (std::size_t) kFdnLines; ++i)
    {
        late.fdnDelay[i] = core.delays[i];
        late.fdnGain[i] = fitted ? (float) std::pow (10.0, -core.lineFits[i].baseDb / 20.0) : 1.0f;
        for (std::size_t s = 0; s < (std::size_t) kMaxFdnSections; ++s)
        {
            late.fdnC0[s][i] = 1.0f;
            late.fdnC1[s][i] = late.fdnC2[s][i] = late.fdnC3[s][i] = 0.0f;
        }
        if (! fitted)
            continue;
        const auto& fit = core.lineFits[i];
        const auto count = (std::size_t) late.fdnSectionCount;
        for (std::size_t s = 0; s < count; ++s)
        {
            const bool low = s + 1 == count;
            const auto shelf = design::att::designDampingShelf (low ? fit.lowShelf : fit.highShelves[s], low, core.fs);
            const double w = std::sqrt (std::max (0.0, 1.0 - shelf.a * shelf.a));
            const double root = std::sqrt (std::abs (shelf.k1));
            late.fdnC0[s][i] = (float) (shelf.k0 - shelf.k1 * shelf.a);
            late.fdnC1[s][i] = (float) ((shelf.k1 < 0.0 ? -root : (shelf.k1 > 0.0 ? root : 0.0)) * w);
            late.fdnC2[s][i] = (float) (root * w);
            late.fdnC3[s][i] = (float) shelf.a;
        }
    }
    for (std::size_t t = 0; t < (std::size_t) kMaxLateTaps; ++t)
    {
        late.injectMid[t] = plan.tapLineMid[t];
        late.injectSide[t] = plan.tapLineSide[t];
    }
}

template <typename Range>
bool finiteRange (const Range& values)
{
    for (const auto v : values)
        if (! std::isfinite (v))
            return false;
    return true;
}

bool finiteSvf (const std::array<SvfStage, kMaxEqStages>& stages)
{
    for (const auto& s : stages)
        if (! finiteRange (std::array<float, 10> { s.g, s.k, s.m0, s.m1, s.m2, s.a1, s.a2, s.a3, s.s1, s.s2 }))
            return false;
    return true;
}

bool finiteBridge (const std::array<BridgeStage, kMaxEqStages>& stages)
{
    for (const auto& s : stages)
        if (! finiteRange (std::array<float, 7> { s.b0, s.b1, s.b2, s.a1, s.a2, s.s1, s.s2 }))
            return false;
    return true;
}

} // namespace

// Every number the renderers read, so that a NaN never reaches the audio thread as a valid design.
bool designIsFinite (const RoomDesignRT& d) noexcept
{
    for (const auto& lane : d.early.lanes)
        if (! finiteRange (std::array<double, 5> { lane.delay, lane.b0, lane.pole, lane.specularGain, lane.scatteredGain }))
            return false;
    for (const auto& tap : d.direct.taps)
        if (! finiteRange (std::array<double, 4> { tap.delay, tap.gain, tap.b0, tap.pole }))
            return false;
    const auto& l = d.late;
    bool ok = std::isfinite (d.early.historySeconds) && std::isfinite (l.longestDecayS) && std::isfinite (l.decayBucket)
              && finiteRange (l.lateTapGain) && finiteSvf (l.lateEqMid) && finiteSvf (l.lateEqSide)
              && finiteBridge (l.bridgeEqMid) && finiteBridge (l.bridgeEqSide) && finiteRange (l.fdnGain)
              && finiteRange (l.coherenceEdgeHz) && finiteRange (l.coherenceCos) && finiteRange (l.coherenceSin);
    for (const auto& w : l.lateTapInterp)
        ok = ok && finiteRange (w);
    for (std::size_t s = 0; s < (std::size_t) kMaxFdnSections; ++s)
        ok = ok && finiteRange (l.fdnC0[s]) && finiteRange (l.fdnC1[s]) && finiteRange (l.fdnC2[s]) && finiteRange (l.fdnC3[s]);
    for (const auto& list : l.pulseGain)
        for (const auto& g : list)
            ok = ok && finiteRange (g);
    return ok;
}

bool sectionsAreStable (const design::cp::BandSections& sections) noexcept
{
    // Poles of z^2 + a1 z + a2 inside the unit circle: the stability triangle, strictly.
    for (const auto& s : sections)
        if (! (s.a2 < 1.0 && 1.0 + s.a1 + s.a2 > 0.0 && 1.0 - s.a1 + s.a2 > 0.0))
            return false;
    return true;
}

double roundPredelayMs (double predelayMs) noexcept
{
    return std::round (predelayMs * 48.0) / 48.0;
}

bool designRoom (const design::cp::CaseDef& caseDef, double fs, std::span<const std::uint32_t> previousLaneIds,
                 RoomDesignRT& out, std::string* message, design::cp::S1Cache* cache)
{
    out = RoomDesignRT {};
    if (! supportedRate (fs))
        return failDesign (message, kUnsupportedRateMessage);
    auto c = caseDef;
    c.params.predelayMs = roundPredelayMs (c.params.predelayMs);

    // Only a cached design starts its 48 kHz plan beside the scene.
    std::optional<design::cp::SteppedPlan> started48;
    if (cache != nullptr)
        started48.emplace();
    design::cp::SteppedPlan* const stepped = started48 ? &*started48 : nullptr;
    const auto scene = sceneFor (c, fs, cache, stepped);
    const S1Plan plan = planAtRate (scene, c, fs, cache, stepped);

    auto early = std::make_unique<EarlyDesignRT>();
    if (! designEarlyField (scene.geometry, c.params.predelayMs, fs, previousLaneIds, *early, message))
        return false;
    out.early = early->early;
    out.direct = early->direct;
    out.earlyHash = early->earlyHash;
    out.laneIdCount = early->laneIdCount;
    for (std::size_t i = 0; i < (std::size_t) std::clamp (early->laneIdCount, 0, kMaxEarlyLanes); ++i)
        out.laneIds[i] = early->laneIds[i];

    auto& late = out.late;
    if (! writeLateTaps (late, plan, message))
        return false;

    for (int k = 0; k < 7; ++k)
        late.longestDecayS = std::max (late.longestDecayS, design::decayAt (design::octaveCentre (k), c.params.decayS,
                                                                            c.lowDecayX, c.materialOffset));
    late.decayBucket = decayBucketFor (c.params.decayS);

    if (plan.eqMid.size() > (std::size_t) kMaxEqStages || plan.eqSide.size() > (std::size_t) kMaxEqStages)
        return failDesign (message, limitMessage::kLateEq);
    if (! sectionsAreStable (plan.eqMid) || ! sectionsAreStable (plan.eqSide)
        || (plan.bridgeWanted && (! sectionsAreStable (plan.bridgeSectionsMid) || ! sectionsAreStable (plan.bridgeSectionsSide))))
        return failDesign (message, kUnstableDesignMessage);
    writeEqChain (late.lateEqMid, late.lateEqMidCount, plan.eqMid);
    writeEqChain (late.lateEqSide, late.lateEqSideCount, plan.eqSide);

    setLateDiffusers (late, fs);

    if (plan.core.delays.size() != (std::size_t) kFdnLines
        || (! plan.core.lineFits.empty() && plan.core.lineFits.size() != (std::size_t) kFdnLines))
        return failDesign (message, limitMessage::kFdnLines);
    writeFdn (late, plan.core, plan);

    late.bridgeOn = plan.bridgeWanted;
    if (plan.bridgeWanted && ! design::cp::writeBridge (late, plan, fs, message))
        return false;
    if (! design::cp::writeCoherence (late, plan.coherenceTarget, message))
        return false;

    if (! designIsFinite (out))
        return failDesign (message, kNonFiniteDesignMessage);
    out.fs = fs;
    out.valid = true;
    return true;
}

bool designEarly (const design::cp::CaseDef& caseDef, double fs, std::span<const std::uint32_t> previousLaneIds,
                  EarlyDesignRT& out, std::string* message)
{
    out = EarlyDesignRT {};
    if (! supportedRate (fs))
        return failDesign (message, kUnsupportedRateMessage);
    auto c = caseDef;
    c.params.predelayMs = roundPredelayMs (c.params.predelayMs);
    const auto geometry = design::sb::makeSceneGeometry (c.params);
    return designEarlyField (geometry, c.params.predelayMs, fs, previousLaneIds, out, message);
}
} // namespace qv::rvb::room
