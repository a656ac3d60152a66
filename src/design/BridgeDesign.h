#pragma once

#include "design/BandSections.h"
#include "design/RoomDesignRT.h"

#include <array>
#include <string>
#include <vector>

// The bridge between the early field and the late network (sparse signed pulses in three bands
// with two equaliser chains) and the per-band interchannel coherence stage, compiled from a plan
// into the real-time record. Design threads; the bridge band memo is process-wide.

namespace qv::rvb::room::design::cp
{
struct S1Plan;

enum class CrossoverKind
{
    lowPass,
    highPass
};

/** One Linkwitz-Riley branch: order / 2 identical Butterworth sections (two for order 4). [any] */
BandSections designCrossoverSection (CrossoverKind kind, double edgeHz, int order, double fs);

/** x split at the ascending edges into edges + 1 bands (lowest first), each earlier band passed
    through the all-pass sum of every later split so that the bands stay in phase. [any] */
std::vector<std::vector<double>> splitBands (const std::vector<double>& x, const std::vector<double>& edgesHz,
                                             int order, double fs);

/** Energy of bridge band `band` (0..2) of the crossover's impulse response at fs, resampled to
    48 kHz; computed once per whole-Hz rate under the memo's mutex. Throws what the resampler
    throws for an unsupported rate. [worker] */
double bridgeBandNorm (int band, double fs);

struct CoherenceBands
{
    std::vector<double> edgesHz; // at most 6
    std::vector<double> values;  // one mean target per band, edges + 1 of them
};

/** Maximal runs of neighbouring octaves (125 Hz .. 8 kHz) whose targets lie within `tolerance` of
    each other, each one band with its mean target; edges at the octaves' geometric midpoints. [any] */
CoherenceBands designCoherenceBands (const std::array<double, 7>& targets, double tolerance);

/** Writes the bridge chains, split edges, buffer need and the four pulse lists of the plan at fs
    into `late`. False (with the limit's message) on more than 10 stages in a chain or 256 pulses in
    a list. [worker] */
bool writeBridge (LateDesign& late, const S1Plan& plan, double fs, std::string* message);

/** Writes the coherence bands of the seven targets (tolerance 0.02) into `late`; false with the
    limit's message for more than 6 edges. [any] */
bool writeCoherence (LateDesign& late, const std::array<double, 7>& targets, std::string* message);
} // namespace qv::rvb::room::design::cp
