#pragma once

#include "design/RoomDesignRT.h"

#include <cstdint>

namespace qv::room
{
// Renders the early reflections of the installed design into the early buffers.
// This version checks and keeps the design (capacities sized in prepare) but renders no lanes:
// the early field adds nothing to the wet signal yet.
class EarlyFieldRenderer
{
public:
    // [preparing thread] Sizes the history for `historySeconds` and the allpasses for
    // `allpassSeconds` at the rate.
    void prepare (double sampleRate, double historySeconds, double allpassSeconds);

    // [any] Whether the design fits the capacities sized in prepare.
    bool fitsCapacity (const rvb::room::EarlyFieldDesign& design) const noexcept;

    // [preparing thread] Starts the design at once, without a cross-fade; false when it does not fit.
    bool loadFirst (const rvb::room::EarlyFieldDesign& design) noexcept;

    // [audio] Offers a new design at a control boundary; one that does not fit is ignored.
    void install (const rvb::room::EarlyFieldDesign& design) noexcept;

    // [audio] Adds n <= 128 samples of early field to earlyL/earlyR.
    void process (const float* inL, const float* inR, float* earlyL, float* earlyR, int n, bool flushDenormals) noexcept;

    // [audio] The lane count of the design playing, for tests and diagnostics.
    int playingLaneCount() const noexcept { return laneCount; }

private:
    double sampleRate = 48000.0;
    std::int32_t bufferLength = 0;
    std::int32_t predelayCapacity = 1;
    std::int32_t allpassCapacity = 1;
    int laneCount = 0;
};
} // namespace qv::room
