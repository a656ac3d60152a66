#pragma once

#include <cstddef>
#include <array>
#include <utility>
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

namespace qv::rvb::room::design
{
struct FdnC;
}

namespace qv::rvb::room::design::cp
{
struct DesignC;
struct LineMeasurement;

/** One sample of the measurement network: reads every line at its position, gives the outputs
    (before the sections) and the feedback rows (sections, gains, Walsh-Hadamard mix, scale and
    signs). The caller writes row k plus its injection into line perm[k], then advances. [any] */
void fdnMeasureStep (FdnC& state, std::array<float, 16>& feedback, float& left, float& right);

/** Moves every line's position on by one, wrapping at its length. [any] */
void advanceLines (FdnC& state);

/** Measures the lossless network of designC excited on `line` for `samples` samples: onset, the
    nine smoothed band envelopes of both outputs over lengthMs bins and their means over 1000 bins
    from tailStartMs. Throws the FDN's errors. [worker] */
LineMeasurement measureLine (const DesignC& designC, int line, long long samples, int lengthMs, int tailStartMs);

/** Among the rows of `columns`, the one with the smallest dot product with `point` (the first on
    ties); marks it and appends it with its value to `active` when it was not marked yet. Returns
    its index, -1 when there are no rows. [any] */
int mostViolated (const std::vector<std::vector<double>>& columns, const std::vector<double>& point,
                  std::vector<char>& marks, std::vector<std::pair<int, double>>& active);
} // namespace qv::rvb::room::design::cp
