#pragma once

#include "dsp/EqBandSettings.h"

#include <array>
#include <complex>

namespace qv::room
{
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2); the default is the identity.
struct BiquadSection
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// A cascade of second-order sections applied in index order; count 0 is a unity filter.
struct SectionList
{
    static constexpr int kMaxSections = 32;

    std::array<BiquadSection, kMaxSections> sections {};
    int count = 0;
};

// Bands beyond this rate-relative limit would crowd the Nyquist frequency.
inline constexpr double kMaxBandFrequencyRatio = 0.475;
inline constexpr double kMinBandFrequencyHz = 10.0;

// [any] Fills `out` with the filter that realises `band` at `sampleRateHz`. The gain (clamped to
// +-30 dB) is multiplied by `gainScale` (clamped to 0..2). The wet equaliser calls this on the
// audio thread and the EQ overlay on the message thread: no allocation, no lock. Non-finite input
// gives non-finite coefficients, which the equaliser refuses. Unknown types give a unity list.
void designBand (const EqBandSettings& band, double sampleRateHz, double gainScale, SectionList& out) noexcept;

// [any] The one acceptance rule of a designed band, shared by the wet equaliser (which installs
// only such designs) and the EQ overlay (which draws any other band as not heard): a count within
// 0..32, every coefficient of the used sections finite and every pole strictly inside the unit
// circle, by the stability triangle |a2| < 1, |a1| < 1 + a2 (exact for a second-order
// denominator, no root to round). The sections run in double precision, which stays stable that
// close to the circle: every legal band setting passes at 44.1 to 192 kHz, the nearest pole lying
// about 1e-6 inside (a 10 Hz, Q 40 cut at 192 kHz).
bool isRealisableSection (const BiquadSection& section) noexcept;
bool isRealisable (const SectionList& list) noexcept;

// [any] The complex response of the cascade at `frequencyHz`; 1 for an empty list. A section
// whose denominator cannot be divided by yields NaN in both parts.
std::complex<double> responseAt (const SectionList& list, double frequencyHz, double sampleRateHz) noexcept;

// [any] The points e^-jw and e^-2jw of the unit circle at `frequencyHz`, as responseAt uses them.
struct UnitCirclePoint
{
    std::complex<double> z1 { 1.0, 0.0 };
    std::complex<double> z2 { 1.0, 0.0 };
};
UnitCirclePoint unitCirclePoint (double frequencyHz, double sampleRateHz) noexcept;

// [any] The same response at a precomputed point, bit for bit: a curve over a fixed frequency grid
// takes its points once instead of two sines and cosines per band and frequency.
std::complex<double> responseAt (const SectionList& list, const UnitCirclePoint& point) noexcept;

// [any] Matched peaking section: analogue-like bell up to the Nyquist frequency, exactly the
// gain at its centre.
BiquadSection designPeak (double frequencyHz, double gainDb, double q, double sampleRateHz) noexcept;

// [any] Matched second-order shelf; normFrequency = 2 f / fs (1 at Nyquist), linear gain.
BiquadSection designMatchedShelf (double normFrequency, double gainLinear, bool lowShelf) noexcept;
BiquadSection designLowShelf (double frequencyHz, double gainDb, double sampleRateHz) noexcept;
BiquadSection designHighShelf (double frequencyHz, double gainDb, double sampleRateHz) noexcept;

// [any] Butterworth cascades of order round(slope / 6) with the band's Q on the most resonant
// section (Q 0.7071 is plain Butterworth, -3.01 dB at the corner).
void designLowCut (double frequencyHz, double slopeDbPerOct, double q, double sampleRateHz, SectionList& out) noexcept;
void designHighCut (double frequencyHz, double slopeDbPerOct, double q, double sampleRateHz, SectionList& out) noexcept;

// [any] Section Qs of a Butterworth cascade of `order`, the last (most resonant) scaled by
// q / 0.7071; returns the number of second-order sections (0 when order < 2) and sets
// `needsFirstOrder` for odd orders. Orders above 16 are not supported (at most 8 sections).
int cutSectionQs (int order, double q, std::array<double, 8>& qs, bool& needsFirstOrder) noexcept;
} // namespace qv::room
