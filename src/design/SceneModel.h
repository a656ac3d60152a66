#pragma once

#include "design/BandAnalysis.h"
#include "design/CaseDef.h"
#include "design/DesignThreadPool.h"
#include "design/EarlyResponses.h"
#include "design/MeasurementBands.h"
#include "design/SceneGeometry.h"

#include <array>
#include <functional>
#include <vector>

// The acoustic model of one room case, from which the late and bridge design is planned: the
// geometry, then a time-energy model on a 1 ms grid counted from the direct sound (sample indices
// at 48 kHz). Built whole on a design thread by buildSceneT, read-only afterwards.

namespace qv::rvb::room::design::sb
{
using DecayFunction = std::function<double (double)>; // seconds at a frequency in Hz

struct SceneModel
{
    SceneGeometry geometry;
    int originSample = 1;     // predelay x 48000 + 1: where the aligned direct sound begins
    int firstOrder2Ms = 0;
    int tEndMs = 0;           // envelope length: end of the audible tail plus 50 ms
    int candidateEndMs = 0;
    std::vector<int> candidateTimesMs; // ascending, unique
    int firstOrder2Sample = 0;
    int tEndSample = 0;
    EarlyResponseSet earlyResponses;   // [end][capsule] at 48 kHz
    std::array<std::vector<double>, cp::kMeasurementBands> diffuseDecay; // per 1 ms, measurement bands
    std::array<std::vector<double>, cp::kAnalysisBands> diffuseEnergy;   // per 1 ms, analysis bands
    std::array<std::vector<double>, cp::kAnalysisBands> earlyEnergy;     // per 1 ms, smoothed
    std::array<double, cp::kAnalysisBands> bandMidGain {};
    std::array<double, cp::kAnalysisBands> bandSideGain {};
};

/** 540 frequencies (Hz) with weights summing to 1 over 0..24 kHz; built once. [any] */
struct FrequencyGrid
{
    std::vector<double> hz;
    std::vector<double> weight;
};
const FrequencyGrid& frequencyGrid();
FrequencyGrid frequencyGridCopy();

/** A caller's work run inside a scene's build on the design threads: `besideField` (jobs
    0 .. besideFieldJobs - 1) beside the diffuse field's search, then `afterField` once the field,
    tEndMs and everything before them are in place, beside the early responses and their
    energies, which it must not read. */
struct SceneBuildSteps
{
    int besideFieldJobs = 0;
    const IndexBody* besideField = nullptr;
    const BodyRef<const SceneModel&>* afterField = nullptr;
};

/** The scene of a case, with T(f) = decayAt(f, decay, low ratio, material offset). [worker] */
SceneModel buildSceneT (const cp::CaseDef& caseDef, const SceneBuildSteps& steps = {});

/** The scene of a room with decay function T. Throws std::runtime_error "non-integer aligned
    origin", "t_end search ran out of length", "invalid room case" (sizes, decay or predelay not
    finite, not positive or out of range; a position outside 0..1) or "invalid decay time" (T not
    finite or outside 0..1000 s on the grid). [worker] */
SceneModel buildSceneTE (const a1::Params& params, const DecayFunction& decay, const SceneBuildSteps& steps = {});

/** start, then per diffuseDecay band: the -20 dB bin, the -60 dB bin, the -60 dB bin counted
    from firstOrder2Ms. [any] */
std::array<int, 25> decayMarks (const SceneModel& model, int startMs);

/** Statistical diffuse field: per grid frequency, n energies per 1 ms bin. [any] */
std::vector<std::vector<double>> diffuseEnvelopes (const SceneGeometry& geometry, int n, const DecayFunction& decay);

/** The per-frequency lists weighted by the power response of measurement band `band`. [any] */
std::vector<double> bandSum (const std::vector<std::vector<double>>& perFrequency, int band, int n);

/** x convolved with h, cut to x's length. [any] */
std::vector<double> convolveTruncated (const std::vector<double>& x, const std::vector<double>& h);
} // namespace qv::rvb::room::design::sb
