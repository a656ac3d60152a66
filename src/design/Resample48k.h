#pragma once

#include <vector>

// A response at the design rate as a 48 kHz signal, for the solver's 48 kHz band systems. Design
// threads; the filter tables are shared read-only once built.

namespace qv::rvb::room::design::cp
{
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
