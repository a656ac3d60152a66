#pragma once

#include <cstddef>
#include <vector>

// Small signal routines of the design plan and the unit-response measurement. Design threads
// only; each call works on caller-owned data except the decimator table, built once per process.

namespace qv::rvb::room::design::cp
{
/** Modified Bessel function of the first kind, order 0 (power series). [any] */
double besselI0 (double x);

/** The 511-tap low-pass that decimates 192 kHz to 48 kHz (cutoff 21 kHz, Kaiser beta 10, DC gain
    exactly 1); built on first call under a one-time initialisation. [any] */
const std::vector<double>& decimator192k();

/** A 192 kHz signal as 48 kHz: (size + offset + 3) / 4 samples; output n lines up with input
    4n - offset (the filter delay is removed). Samples outside `s` count as 0. [any] */
std::vector<double> decimateBy4 (const std::vector<double>& s, int offset);

/** First n samples of the impulse response of allpass sections (z^-d - g) / (1 - g z^-d) in
    series, one per entry of `delays` (each at least 1). [any] */
std::vector<double> allpassCascadeResponse (const std::vector<int>& delays, double g, int n);

/** Sum over i < count of weights[i] x signal[offset + i]; the caller keeps the range valid. [any] */
double dotAt (const std::vector<double>& weights, std::size_t count, const std::vector<double>& signal,
              std::size_t offset);

/** values[from] + ... + values[to - 1]; 0 when from >= to. [any] */
double rangeSum (const std::vector<double>& values, std::size_t from, std::size_t to);
} // namespace qv::rvb::room::design::cp
