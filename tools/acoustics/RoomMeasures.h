#pragma once

// Room-acoustic measures of an impulse response: octave-band filtering, the backward-integrated
// energy decay curve, decay times from line fits, the direct sound and the direct-to-reverberant
// ratio, and the inter-channel correlation of the tail. Plain functions on sample vectors; pure,
// [any] thread.

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace qv::measure
{
// Octave centres 125 Hz .. 8 kHz.
inline constexpr std::array<double, 7> kOctaveCentresHz { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0 };

// Octave band of the signal: 4th-order Butterworth high-pass at centre / sqrt 2 and low-pass at
// centre x sqrt 2 (bilinear, pre-warped). The filter runs over the time-reversed signal and the
// result is reversed back, so the filter's own ringing lies before each event instead of
// lengthening the measured decay. A band edge at or above Nyquist is left out.
std::vector<double> octaveBand (std::span<const double> signal, double centreHz, double sampleRate);

// The signal through a 4th-order Butterworth high-pass at cutoffHz (bilinear, pre-warped), forward
// in time: what lies above the cutoff, where a click stands out over a smooth signal.
std::vector<double> highPass (std::span<const double> signal, double cutoffHz, double sampleRate);

// Energy decay curve in dB: 10 log10 of the energy from each sample to the end, over the total
// energy (0 dB at the first sample). Silence gives -inf everywhere.
std::vector<double> energyDecayDb (std::span<const double> signal);

// Decay time (s) for 60 dB from a least-squares line through the curve between startDb and endDb
// (both negative, startDb > endDb), from the first sample at or below startDb to the last sample
// above endDb. Empty when the curve does not fall 10 dB below endDb before the last tenth of the
// signal (a response cut short, whose curve only plunges at its end).
std::optional<double> decayTimeS (std::span<const double> edcDb, double sampleRate, double startDb, double endDb);

inline std::optional<double> t20S (std::span<const double> edcDb, double fs) { return decayTimeS (edcDb, fs, -5.0, -25.0); }
inline std::optional<double> t30S (std::span<const double> edcDb, double fs) { return decayTimeS (edcDb, fs, -5.0, -35.0); }
// Early decay time: the fit from 0 to -10 dB.
inline std::optional<double> edtS (std::span<const double> edcDb, double fs) { return decayTimeS (edcDb, fs, 0.0, -10.0); }

struct DirectSound
{
    double arrivalSamples = 0.0; // sub-sample position of the first peak (parabolic fit)
    double levelDb = -300.0;     // dB of that peak's magnitude (full scale 0 dB)
};

// The first peak of the response: the first sample reaching `fraction` of the largest magnitude,
// then the local maximum of the magnitude that follows it. Empty for silence.
std::optional<DirectSound> findDirectSound (std::span<const double> signal, double fraction = 0.5);

// Direct-to-reverberant ratio in dB: energy within +-windowS of the arrival over the energy after it.
double directToReverberantDb (std::span<const double> signal, double arrivalSamples, double sampleRate,
                              double windowS = 0.0025);

// Zero-lag correlation coefficient of two channels over [startSample, endSample); 0 when either is
// silent there.
double correlation (std::span<const double> a, std::span<const double> b, std::size_t startSample, std::size_t endSample);

// First sample at which the curve falls to levelDb or below; the curve's length when it never does.
std::size_t firstBelow (std::span<const double> edcDb, double levelDb);
} // namespace qv::measure
