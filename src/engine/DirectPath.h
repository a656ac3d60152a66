#pragma once

#include "design/RoomDesignRT.h"

#include <cstdint>
#include <vector>

namespace qv::room
{
// Renders the direct sound: up to 8 taps, each a delay read from one input channel, a one-pole
// filter and a gain, routed to one output channel.
// This version reads each tap at its delay rounded to whole samples and switches designs at once.
class DirectPath
{
public:
    // [preparing thread] Allocates the input history for `capacitySeconds` at the rate.
    void prepare (double sampleRate, double capacitySeconds);

    // [any] Whether a direct part can be played: at most 8 taps, delays within 1..capacity,
    // capsule and end 0 or 1.
    bool accepts (const rvb::room::DirectPathDesign& design) const noexcept;

    // [preparing thread] Plays the design at once from cleared buffers; false when not accepted.
    bool loadFirst (const rvb::room::DirectPathDesign& design) noexcept;

    // [audio] Offers a new design at a control boundary; one that is not accepted is ignored.
    void install (const rvb::room::DirectPathDesign& design) noexcept;

    // [audio] Renders n <= 128 samples; the taps always run, the output is written only when
    // `active`.
    void process (const float* inL, const float* inR, float* outL, float* outR, int n,
                  bool flushDenormals, bool active) noexcept;

    double capacitySamples() const noexcept { return capacity; }

private:
    struct Tap
    {
        int capsule = 0;
        int end = 0;
        std::int32_t delay = 1;
        float gain = 0.0f, b0 = 1.0f, pole = 0.0f, state = 0.0f;
    };

    void load (const rvb::room::DirectPathDesign& design) noexcept;

    double sampleRate = 48000.0;
    double capacity = 0.0;
    std::int32_t bufferLength = 0;
    std::int32_t mask = 0;
    std::int32_t writePos = 0;
    std::vector<float> history[2];
    Tap taps[rvb::room::kMaxDirectTaps] {};
    int tapCount = 0;
};
} // namespace qv::room
