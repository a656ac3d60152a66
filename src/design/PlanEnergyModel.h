#pragma once

#include "design/BandAnalysis.h"
#include "design/S1Plan.h"

#include <array>
#include <complex>
#include <vector>

// How much energy each late tap puts into each band and when: from the FDN's unit responses,
// its decay per frequency, the input diffusers, the coherence stage and the scene's envelopes.
// Energies (squared amplitudes) on the shared frequency grid and in 1 ms bins. Design threads.

namespace qv::rvb::room::design::sb
{
struct SceneModel;
}

namespace qv::rvb::room::design::cp
{
struct UnitResp;
class S1Cache;

using TapBandValues = std::array<std::array<double, kAnalysisBands>, kPlanMaxTaps>; // [tap][band]

/** The working quantities of the energy model that the tap fit and the calibration reuse. */
struct PlanModel
{
    std::vector<double> rate;          // FDN energy decay rate per grid point, 1/s
    std::vector<double> lineGain;      // mean per-pass power gain of the sixteen lines
    std::vector<std::complex<double>> zInverse; // 1 / z[k], z the damped unit-circle point
    std::vector<double> diffuserPower;
    std::vector<double> stereoGain;
    std::vector<double> tailSum;
    std::array<std::vector<double>, kAnalysisBands> bandWeight;      // normalised per band
    std::array<std::vector<std::size_t>, kAnalysisBands> bandPoints; // grid points with weight > 0
    TapBandValues unitMid {};
    TapBandValues unitSide {};
    TapBandValues tapEnergy {};
    std::array<std::array<std::vector<double>, kAnalysisBands>, kPlanMaxTaps> tapEnvelope; // per 1 ms bin

    /** sum over the band's points of f(k) x bandWeight x lineGain x diffuserPower x stereoGain x
        tailSum, the common factor of the tail predictions. */
    template <typename PerPoint>
    double tailWeighted (int band, PerPoint&& f) const
    {
        double sum = 0.0;
        const auto& w = bandWeight[(std::size_t) band];
        for (const std::size_t k : bandPoints[(std::size_t) band])
            sum += f (k) * w[k] * lineGain[k] * diffuserPower[k] * stereoGain[k] * tailSum[k];
        return sum;
    }
};

/** The share of analysis band b's power (its squared weight over the frequency grid, 5 Hz to
    24 kHz) that lies at or below hz: 1 for every band at 24 kHz, 0 for a band wholly above hz. [any] */
double bandPowerShareBelow (int band, double hz);

/** The late input's diffuser delays at fs: mid (0) and side (1), max (1, lround (fs x ms / 1000)). [any] */
std::array<std::vector<int>, 2> planDiffuserDelays (double fs);

/** What a design cache keeps of the energy model's pieces that do not depend on the source and
    listener (decay templates per network and envelope length, tap convolutions), and its
    convolution lookups so far. For inspection. [any] */
struct PlanTimeStoreStats
{
    std::size_t models = 0, convolutions = 0, hits = 0, misses = 0;
};
PlanTimeStoreStats planTimeStoreStats (S1Cache& cache);

/** Stages 7 (tap energies), 8 (frequency model) and 9 (time model) of a plan whose core, windows
    and taps are set: fills `model` and the plan's coherenceTarget, sceneTailEnergy and tapBandTail.
    Reads the scene's geometry, gains and diffuse field, none of its early energy. A unit response
    lacking an injection line throws std::out_of_range. [worker] */
void modelPlanEnergy (S1Plan& plan, PlanModel& model, const sb::SceneModel& scene, const UnitResp& units,
                      S1Cache* cache);

/** Whether the scene's early energy alone carries the 1 kHz band until the diffuse field has died
    away (plan.earlyCovers), over the plan's envelope. [any] */
void decideEarlyCovers (S1Plan& plan, const sb::SceneModel& scene);
} // namespace qv::rvb::room::design::cp
