#pragma once

#include "design/BandAnalysis.h"
#include "design/BandSections.h"

#include <array>

// Nine-section equaliser chains (low shelf, seven octave peaks, high shelf) fitted so that their
// mean power in each of the nine solver bands meets a target, for the late input and the bridge.
// Pure functions; design threads.

namespace qv::rvb::room::design::cp
{
using BandTargets = std::array<double, kAnalysisBands>; // linear power, solver band order

/** The highest section frequency a chain realises, as a fraction of the rate: closer to Nyquist
    the cookbook sections crowd into a pole on the unit circle. */
inline constexpr double kMaxLateEqSectionRatio = 0.45;

/** Whether band b (solver order) has its own section at fs: its frequency (88.39 Hz, the octave
    centre, 11.31 kHz) at most kMaxLateEqSectionRatio x fs. From 25.2 kHz up every band has. [any] */
bool lateEqBandFitted (int band, double fs);

/** Cookbook shelf with slope 1, normalised to a0 = 1. [any] */
BandSection designShelfBiquad (bool isLow, double freqHz, double gainDb, double fs);

/** Low shelf at 88.39 Hz (gain G[7]), peaks at 125 Hz .. 8 kHz (G[0..6], Q sqrt 2), high shelf at
    11.31 kHz (G[8]); the section of a band that is not fitted at fs is a pass-through, so the
    chain always has nine stable sections. [any] */
BandSections lateEqSections (double fs, const BandTargets& gainsDb);

/** Mean power response of the chain over each band's sixteen evaluation frequencies, of those
    below Nyquist (NaN when a response is NaN; 0 for a band with none below Nyquist). [any] */
BandTargets chainBandMeans (double fs, const BandSections& chain);

/** The chain whose band means meet the targets: a damped fixed-point iteration on the nine gains
    (at most 80 passes, stopping below 1e-4 dB); one all-zero section when every target is below
    1e-10. The gains of bands not fitted at fs stay 0 dB and their targets are not pursued.
    bandMeansOut (may be null) receives the band means of the returned chain. [any] */
BandSections fitLateEq (const BandTargets& targets, BandTargets* bandMeansOut, double fs);
} // namespace qv::rvb::room::design::cp
