#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

// The solver's two band systems, both at 48 kHz: nine power-complementary analysis bands applied
// in the frequency domain, and eight measurement band-pass filters with their 1 ms energy kernels;
// plus the resampling of a response at the design rate to 48 kHz. Design threads; the shared
// tables are built once under a one-time initialisation and read-only afterwards.

namespace qv::rvb::room::design::cp
{
inline constexpr int kAnalysisBands = 9;    // 0..6 octaves 125 Hz..8 kHz, 7 low (62.5 Hz), 8 high (16 kHz)
inline constexpr int kMeasurementBands = 8; // 0..6 octaves 125 Hz..8 kHz, 7 third octave at 8 kHz
inline constexpr int kBandEnergyKernelBins = 2000;

/** One second-order section with a0 normalised to 1. */
struct BandSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};
using BandSections = std::vector<BandSection>;

/** Smallest power of two >= n (1 for n <= 1). [any] */
std::size_t nextPowerOfTwo (std::size_t n);

/** In-place iterative radix-2 transform of a power-of-two number of values; the inverse divides
    by the size. Throws std::invalid_argument for a size that is not a power of two. [any] */
void fft (std::vector<std::complex<double>>& data, bool inverse);

/** Analysis band edges e_k = 125 / sqrt(2) x 2^k Hz, k = 0..7. [any] */
double analysisBandEdge (int k);

/** Rising weight at an edge: 0 up to 1/6 octave below it, 1 from 1/6 octave above, a sine
    quarter between (0 for f <= 0). [any] */
double bandEdgeWeight (double edgeHz, double f);

/** Weight of analysis band b at f; the squares of the nine weights sum to 1. [any] */
double analysisBandWeight (int band, double f);

/** 62.5 Hz for band 7, 16 kHz for band 8, 125 x 2^b otherwise. [any] */
double analysisBandCentre (int band);

/** Energy per frame of a 48 kHz signal in each analysis band: frames of lround(frameS x 48000)
    samples counted from `offset`, `frames` values per band. [any] */
std::array<std::vector<double>, kAnalysisBands> bandEnergyEnvelopes (const std::vector<double>& x, double frameS,
                                                                    int offset, int frames);

/** bandEnergyEnvelopes of two signals of equal length at once (equal up to rounding): one forward
    transform and one inverse per band serve both. [any] */
std::array<std::array<std::vector<double>, kAnalysisBands>, 2> bandEnergyEnvelopesOfPair (const std::vector<double>& left,
                                                                                          const std::vector<double>& right,
                                                                                          double frameS, int offset,
                                                                                          int frames);

/** Two Butterworth high-pass sections at fc x 2^-h, then two low-pass sections at fc x 2^h. [any] */
BandSections measurementBandFilter (double fcHz, double halfWidthOct, double fs);

/** Centre and half-width (octaves) of measurement band i. [any] */
double measurementBandCentre (int band);
double measurementBandHalfWidth (int band);

/** The eight measurement filters at 48 kHz and their 2000-bin energy kernels (each the filter's
    own spreading of energy over 1 ms bins, summing to almost 1). Built once. [any] */
const BandSections& measurementBands (int band);
const std::vector<double>& bandEnergyKernel (int band);

/** |H(f)|^2 of a section cascade at rate fs; NaN when a denominator is not finite; 1 for an empty
    list. [any] */
double sectionCascadePower (const BandSections& sections, double f, double fs);

/** The same power with z^-1 and z^-2 given, for callers that evaluate many cascades at fixed
    frequencies. [any] */
double sectionCascadePowerAt (const BandSections& sections, std::complex<double> z1, std::complex<double> z2);

/** x filtered by the sections in series (transposed direct form II, zero initial state). [any] */
std::vector<double> filterSections (const BandSections& sections, const std::vector<double>& x);

/** The highest frequency of a response at fs that resampleTo48k keeps (its cut-off): all of it to
    24 kHz at 48 kHz, 21 kHz from 44.1 kHz up, 0.476 fs below. [any] */
double resampledReachHz (double fs);

/** A response sampled at fs as a 48 kHz signal: a copy at 48 kHz, the fixed decimator at 192 kHz,
    otherwise a polyphase windowed-sinc conversion by the exact ratio (cut-off 21 kHz; below
    44.1 kHz the 44.1 kHz filter scaled to the rate, so that it stays below the input's Nyquist
    frequency); scaled by fs / 48000 when converted. Throws std::runtime_error "unsupported sample
    rate" for a rate that is not finite, below 1 Hz, or whose exact ratio needs an unreasonably
    large filter table. [any] */
std::vector<double> resampleTo48k (const std::vector<double>& x, double fs, int offset);
} // namespace qv::rvb::room::design::cp
