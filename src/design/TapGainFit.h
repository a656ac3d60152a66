#pragma once

#include "design/MaximinWeights.h"
#include "design/S1Plan.h"

#include <array>
#include <vector>

// The plan's step after the energy model: the power share of each late tap, chosen so that in sliding windows of
// every octave band the predicted late field neither exceeds the scene's diffuse field nor falls
// short of what its early energy leaves uncovered, as far as possible. Design threads.

namespace qv::rvb::room::design::sb
{
struct SceneModel;
}

namespace qv::rvb::room::design::cp
{
struct PlanModel;

/** One time window of one octave band: the scene's diffuse and early energy and each tap's. */
struct FitCandidate
{
    int band = 0;
    double total = 0.0;
    double early = 0.0;
    std::array<double, kPlanMaxTaps> tap {};
};

/** The windows of every octave band between envelopeStart and the band's end bin, ordered by band
    then start; only windows whose diffuse energy is above 0. [worker] */
std::vector<FitCandidate> buildFitCandidates (const S1Plan& plan, const PlanModel& model, const sb::SceneModel& scene);

/** One or two constraint rows per candidate (over-fill always, under-fill with withFloorRows).
    A candidate whose band predicts no tail energy constrains nothing and gives no row. [any] */
std::vector<MaximinRow> buildFitRows (const std::vector<FitCandidate>& candidates, int tapCount,
                                               const S1Plan& plan, double lambda, bool withFloorRows, double floor);

/** buildFitRows into `rows`, reusing its storage. Four-tap rows are formed four values at a time
    where the processor has AVX2; allowAvx2 false (for tests) keeps them one value at a time, with
    the same results. [any] */
void fillFitRows (const std::vector<FitCandidate>& candidates, int tapCount, const S1Plan& plan, double lambda,
                  bool withFloorRows, double floor, std::vector<MaximinRow>& rows, bool allowAvx2 = true);

/** Sets the plan's tapWeight and tapGain (and the fit bookkeeping): copied from tapWeightsRef when
    given, all on the last tap when earlyCovers is set or there is one tap, else fitted. [worker] */
void fitTapWeights (S1Plan& plan, const PlanModel& model, const sb::SceneModel& scene, const double* tapWeightsRef);
} // namespace qv::rvb::room::design::cp
