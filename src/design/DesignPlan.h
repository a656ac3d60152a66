#pragma once

#include "design/CaseModel.h"
#include "design/S1Plan.h"

#include <memory>

// The design plan: everything the late part of a real-time design is compiled from, in seven
// stages (FDN configuration, unit response and tap placement, energy model, envelopes, tap gains,
// band calibration and late equaliser, bridge). Design threads; no state between calls except
// through the cache in the options.

namespace qv::rvb::room::design::sb
{
struct SceneModel;
}

namespace qv::rvb::room::design::cp
{
struct CaseDef;

inline constexpr const char* kNonIntegerPredelayMessage = "non-integer predelay at fs";

/** lround (fs x predelayMs / 1000) + 1. At rates that are whole kHz the predelay must be a whole
    number of samples: otherwise throws std::runtime_error "non-integer predelay at fs". [any] */
int planPredelaySamples (double predelayMs, double fs);

/** The predelay a plan at fs can take: unchanged when it is a whole number of samples there or
    the rate is not a whole kHz, else rounded to the nearest whole sample (halves away from zero).
    Leaves 48 kHz and 44.1 kHz designs as they are; a 1/48 ms grid is not whole samples at, say,
    32 kHz. [any] */
double predelayForRateMs (double predelayMs, double fs);

/** Places the late taps in the plan's window [windowStartMs, windowEndMs]: the start always, then
    0.283, 0.617 and 1 of the window (signs -, +, +) when at least 1 ms after the last taken tap;
    read positions at fs after the predelay, injection lines by the tap's index. [any] */
void placeLateTaps (S1Plan& plan);

/** The bridge decision: the gap between the end of the late-tap window and the FDN's first
    return (core.minDelay), wanted above 5 ms, and the bins of its 50 ms window. [any] */
void decideBridge (S1Plan& plan);

/** The plan of the scene's room at opts.fs. Throws "non-integer predelay at fs"; errors of the
    stages propagate. [worker] */
S1Plan designPlan (const sb::SceneModel& scene, const CaseDef& caseDef, const S1Opts& opts);

struct PlanModel;

/** designPlan in two steps, for a caller that makes the scene's early energies in between: start
    reads the scene's geometry, gains and diffuse field only, so they may be made beside it;
    finish reads the whole scene (the same one) and gives the plan designPlan gives. [worker] */
class SteppedPlan
{
public:
    SteppedPlan();
    ~SteppedPlan();
    SteppedPlan (const SteppedPlan&) = delete;
    SteppedPlan& operator= (const SteppedPlan&) = delete;

    void start (const sb::SceneModel& scene, const CaseDef& caseDef, const S1Opts& opts);
    S1Plan finish (const sb::SceneModel& scene);

private:
    S1Opts opts;
    S1Plan plan;
    std::unique_ptr<PlanModel> model;
};

/** The options of the case at fs under the case model, then its plan. [worker] */
S1Plan planForCase (const sb::SceneModel& scene, const CaseDef& caseDef, double fs, const CaseModel& model,
                    S1Cache* cache, const double* tapWeightsRef);
} // namespace qv::rvb::room::design::cp
