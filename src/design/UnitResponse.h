#pragma once

#include "design/BandAnalysis.h"

#include <array>
#include <map>
#include <vector>

// Unit responses of a room's late network: the lossless sixteen-line FDN excited on one line at a
// time, analysed per output channel and analysis band on a 1 ms grid. Design threads; the result
// is shared read-only.

namespace qv::rvb::room::design::cp
{
struct DesignC;

using ChannelBandEnvelopes = std::array<std::array<std::vector<double>, kAnalysisBands>, 2>; // [channel][band]
using ChannelBandValues = std::array<std::array<double, kAnalysisBands>, 2>;

struct UnitResp
{
    int lengthMs = 0;     // 1 ms bins per envelope
    int tailStartMs = 0;  // first bin of the late window: 3 x maxDelayMs + 100
    int firstOnset = -1;  // earliest output sample of all lines at the design rate; -1 when silent
    std::map<int, ChannelBandEnvelopes> envelopes; // smoothed energy per bin, by injection line
    std::map<int, ChannelBandValues> tailEnergy;   // mean of the envelope over 1000 bins from tailStartMs
};

/** What one injection line's measurement yields. */
struct LineMeasurement
{
    int onset = -1;
    ChannelBandEnvelopes envelopes;
    ChannelBandValues tailEnergy {};
};

/** The lines the plan injects into and measures: 3, 6, 7, 9, 11, 12, 13, 14. */
inline const std::vector<int> kInjectionLines { 3, 6, 7, 9, 11, 12, 13, 14 };

/** The shortest length the late window fits into: 3 x maxDelayMs + 1100 ms. [any] */
int minimumUnitLengthMs (const DesignC& designC);

/** Measures the lossless network of designC for each line over lengthMs 1 ms bins. Throws
    std::runtime_error "unit-response length too short" below the minimum; FDN errors propagate.
    [worker] */
UnitResp measureUnit (const DesignC& designC, const std::vector<int>& lines, int lengthMs);
} // namespace qv::rvb::room::design::cp
