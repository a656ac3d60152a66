#pragma once

#include <array>

// Options of a design plan: the per-octave level corrections of the case model and the record
// that carries them, the cache and the 48 kHz tap weights into the plan. Pure; any thread.

namespace qv::rvb::room::design::cp
{
struct CaseDef;
class S1Cache;

using CaseFeatures = std::array<double, 9>;
using CaseModelMatrix = std::array<std::array<double, 9>, 7>; // [octave 125 Hz..8 kHz][feature]

struct CaseModel
{
    CaseModelMatrix at48k;      // for exactly 48000 Hz
    CaseModelMatrix otherRates; // for every other rate
};

/** The fitted coefficients of the case model. */
extern const CaseModel kCaseModel;

/** Options of one plan. */
struct S1Opts
{
    double fs = 48000.0;
    std::array<double, 7> modelDb {};        // level correction per octave, dB
    S1Cache* cache = nullptr;                // may be null
    const double* tapWeightsRef = nullptr;   // four 48 kHz tap weights, or null
};

/** f0 = 1, then the decay class, size class, low-decay ratio and material offset in effect coding
    (first class (1, 0), second (0, 1), third (-1, -1)). [any] */
CaseFeatures caseFeatures (const CaseDef& caseDef);

/** modelDb of a case at fs: the 48 kHz matrix when fs is exactly 48000, else the other one. [any] */
std::array<double, 7> caseModelDb (const CaseDef& caseDef, double fs, const CaseModel& model);

/** The options planForCase hands to the plan. [any] */
S1Opts makeS1Opts (const CaseDef& caseDef, double fs, const CaseModel& model, S1Cache* cache,
                   const double* tapWeightsRef);
} // namespace qv::rvb::room::design::cp
