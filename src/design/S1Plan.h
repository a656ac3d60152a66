#pragma once

#include "design/BandAnalysis.h"
#include "design/BandSections.h"
#include "design/DesignC.h"

#include <array>
#include <vector>

// The late-reverberation plan of one room at one sample rate: FDN configuration, late taps,
// band calibration, late input equalisers, coherence targets and the bridge. A value built by
// designPlan on a design thread and compiled into the real-time record by designRoom.

namespace qv::rvb::room::design::cp
{
inline constexpr int kPlanMaxTaps = 4;
inline constexpr int kOctaveBands = 7; // 125 Hz .. 8 kHz

struct S1Plan
{
    double fs = 48000.0;
    double predelayMs = 0.0;
    DesignC core;

    int tapCount = 0;
    std::array<double, kPlanMaxTaps> tapTimeMs {};   // after the direct sound, predelay excluded
    std::array<double, kPlanMaxTaps> tapGain {};     // square roots of tapWeight
    std::array<double, kPlanMaxTaps> tapWeight {};   // power shares, >= 0, summing to 1
    std::array<double, kPlanMaxTaps> tapPosition {}; // read positions, fractional samples at fs
    std::array<int, kPlanMaxTaps> tapSign {};
    std::array<int, kPlanMaxTaps> tapLineMid {};
    std::array<int, kPlanMaxTaps> tapLineSide {};
    int predelaySamples = 0; // lround (fs x predelayMs / 1000) + 1

    double windowStartMs = 0.0;
    double windowEndMs = 0.0;
    int envelopeStart = 0;
    int windowEndBin = 0;
    int tailStartBin = 0;
    int envelopeLength = 0;
    std::array<int, kOctaveBands> bandEndBin {};
    bool earlyCovers = false;
    double lateScale = 1.0;

    double fitLambda = 0.0;
    double fitFloor = 0.0;
    double fitInfeasible = 0.0;
    int fitRowCount = 0;
    int fitIterations = 0;

    std::array<double, kAnalysisBands> bandCalibration {};
    std::array<double, kAnalysisBands> bandCorrection {};
    std::array<double, kAnalysisBands> sceneTailEnergy {};
    std::array<double, kAnalysisBands> predictedTail {};
    std::array<double, kAnalysisBands> eqResponseMid {};
    std::array<double, kAnalysisBands> eqResponseSide {};
    std::array<double, kAnalysisBands> eqTargetMid {};
    std::array<double, kAnalysisBands> eqTargetSide {};
    int calibrationPasses = 0;
    int silentBandsMid = 0;
    int silentBandsSide = 0;
    std::array<double, kOctaveBands> coherenceTarget {};
    double calibrationErrorDb = 0.0;
    BandSections eqMid;
    BandSections eqSide;
    std::array<std::vector<double>, kAnalysisBands> bandEnvelope;
    std::array<std::array<double, kPlanMaxTaps>, kAnalysisBands> tapBandTail {}; // [band][tap]

    double bridgeGapMs = 0.0;
    bool bridgeWanted = false;
    int bridgeStartBin = 0;
    int bridgeEndBin = 0;
    std::array<std::vector<double>, 3> bridgeEnergy;
    BandSections bridgeSectionsMid;
    BandSections bridgeSectionsSide;
};
} // namespace qv::rvb::room::design::cp
