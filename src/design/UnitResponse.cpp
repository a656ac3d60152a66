/*
 * Measures every requested line of the network in parallel, then merges the per-line records
 * serially into one UnitResp keyed by line, keeping the earliest onset.
 */
#include "design/UnitResponse.h"

#include "design/DesignC.h"
#include "design/DesignThreadPool.h"
#include "design/PlanSignal.h"

#include <cmath>
#include <stdexcept>

namespace qv::rvb::room::design::cp
{
int minimumUnitLengthMs (const DesignC& designC)
{
    // tailStartMs (3 x maxDelayMs + 100) plus the 1000 bins the tail mean covers.
    return 3 * designC.maxDelayMs + 1100;
}

UnitResp measureUnit (const DesignC& designC, const std::vector<int>& lines, int lengthMs)
{
    UnitResp u;
    u.lengthMs = lengthMs;
    u.tailStartMs = 3 * designC.maxDelayMs + 100;
    if (lengthMs < minimumUnitLengthMs (designC))
        throw std::runtime_error ("unit-response length too short");

    // The 1e-9 keeps a product that lands a hair above a whole number from rounding up one extra
    // sample.
    const auto samples = static_cast<long long> (std::ceil (lengthMs * designC.fs / 1000.0 - 1e-9));
    std::vector<LineMeasurement> records (lines.size());
    // Each task writes only its own slot of records.
    runParallel (static_cast<int> (lines.size()), [&] (int j)
                 { records[(size_t) j] = measureLine (designC, lines[(size_t) j], samples, lengthMs, u.tailStartMs); });

    for (size_t j = 0; j < lines.size(); ++j)
    {
        auto& r = records[j];
        // An onset of -1 marks a silent line and never becomes firstOnset.
        if (r.onset >= 0 && (u.firstOnset < 0 || r.onset < u.firstOnset))
            u.firstOnset = r.onset;
        u.envelopes[lines[j]] = std::move (r.envelopes);
        u.tailEnergy[lines[j]] = r.tailEnergy;
    }
    return u;
}
} // namespace qv::rvb::room::design::cp
