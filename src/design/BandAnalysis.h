#pragma once

#include <array>
#include <span>
#include <vector>

// The solver's nine power-complementary analysis bands at 48 kHz, applied in the frequency domain.
// Design threads; the per-size transform tables are shared read-only once built.

namespace qv::rvb::room::design::cp
{
inline constexpr int kAnalysisBands = 9; // 0..6 octaves 125 Hz..8 kHz, 7 low (62.5 Hz), 8 high (16 kHz)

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

using BandEnvelopes = std::array<std::vector<double>, kAnalysisBands>;

/** bandEnergyEnvelopes of each signal into out[i], frames[i] values per band: the signals'
    transforms side by side, then every signal's band pairs side by side on the design threads.
    Each result is the one bandEnergyEnvelopes gives, whatever the thread count. [worker] */
void bandEnergyEnvelopesOfEach (std::span<const std::vector<double>* const> signals, double frameS, int offset,
                                std::span<const int> frames, std::span<BandEnvelopes> out);

/** bandEnergyEnvelopes of two signals of equal length at once (equal up to rounding): one forward
    transform and one inverse per band serve both. [any] */
std::array<std::array<std::vector<double>, kAnalysisBands>, 2> bandEnergyEnvelopesOfPair (const std::vector<double>& left,
                                                                                          const std::vector<double>& right,
                                                                                          double frameS, int offset,
                                                                                          int frames);

} // namespace qv::rvb::room::design::cp
