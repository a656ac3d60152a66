#pragma once

#include "design/RoomDesignRT.h"

namespace qv::room
{
// Renders the late reverberation of the installed late design.
// This version accepts and keeps late designs but renders silence.
class LateRenderer
{
public:
    // [preparing thread] Sizes the slots for the rate and the capacity seconds.
    void prepare (double sampleRate, double bufferSeconds, double eqSeconds, double bridgeSeconds);

    // [preparing thread / audio] Every slot back to rest.
    void reset() noexcept;

    // [preparing thread] Loads the design into the first slot and plays it at once; false when it
    // does not fit.
    bool loadFirst (const rvb::room::LateDesign& late) noexcept;

    // [audio] Offers the late part of a new design at a control boundary.
    void install (const rvb::room::LateDesign& late) noexcept;

    // [audio] Writes n <= 128 samples of late sound (the outputs are overwritten).
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, bool flushDenormals) noexcept;

    // [audio] How many late designs were offered since the last reset (tests, diagnostics).
    int installCount() const noexcept { return installs; }

private:
    double sampleRate = 48000.0;
    int installs = 0;
};
} // namespace qv::room
