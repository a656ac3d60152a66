#pragma once

#include "design/BandSections.h"

#include <vector>

// The solver's eight measurement band-pass filters at 48 kHz with their 1 ms energy kernels. Design
// threads; the shared tables are built once under a one-time initialisation and read-only
// afterwards.

namespace qv::rvb::room::design::cp
{
inline constexpr int kMeasurementBands = 8; // 0..6 octaves 125 Hz..8 kHz, 7 third octave at 8 kHz
inline constexpr int kBandEnergyKernelBins = 2000;

/** Two Butterworth high-pass sections at fc x 2^-h, then two low-pass sections at fc x 2^h. [any] */
BandSections measurementBandFilter (double fcHz, double halfWidthOct, double fs);

/** Centre and half-width (octaves) of measurement band i. [any] */
double measurementBandCentre (int band);
double measurementBandHalfWidth (int band);

/** The eight measurement filters at 48 kHz and their 2000-bin energy kernels (each the filter's
    own spreading of energy over 1 ms bins, summing to almost 1). Built once. [any] */
const BandSections& measurementBands (int band);
const std::vector<double>& bandEnergyKernel (int band);

} // namespace qv::rvb::room::design::cp
