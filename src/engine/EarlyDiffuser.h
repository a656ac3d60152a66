#pragma once

#include "design/RoomDesignRT.h"
#include "rt/RealtimeLimits.h"

#include <cstdint>
#include <vector>

namespace qv::room
{
// The diffuser of the early field's scattered sums: per capsule a short plain delay, then four
// allpass stages y[n] = g y[n-L] + x[n-L] - g x[n]. Buffers are sized in prepare. Each line is a
// ring 128 samples longer than its longest delay, written at its position and read `length`
// behind it.
class EarlyDiffuser
{
public:
    // [preparing thread] Allocates the delay lines; the settings become "none" until configured.
    // `useAvx` runs both capsules side by side in one register (the same values as the plain form).
    void prepare (std::int32_t predelayCapacity, std::int32_t allpassCapacity, bool useAvx);

    // [audio] Whether the design asks for exactly these settings.
    bool matches (const rvb::room::EarlyFieldDesign& design) const noexcept;

    // [audio] Takes the design's settings (they must fit the capacities); states are kept.
    void configure (const rvb::room::EarlyFieldDesign& design) noexcept;

    // [audio] Zeroes every line and position.
    void reset() noexcept;

    // [audio] Keeps the positions, so that restore() can put the diffuser back to this point (every
    // line holds 128 samples more than its delay: the next 128 samples overwrite nothing it reads).
    void save() noexcept;

    // [audio] Back to the state at the last save(); valid while no more than 128 samples ran since.
    void restore() noexcept;

    // [audio] Diffuses n <= 128 samples of both capsules' scattered sums and adds the result to
    // out (or writes it when `replace`).
    void process (const float* in0, const float* in1, float* out0, float* out1, int n, bool replace) noexcept;

private:
    struct Stage
    {
        std::vector<float> line;
        std::int32_t pos = 0; // where the next sample is written
        std::int32_t length = 1;
    };

    void delay (int capsule, const float* in, float* x, int n) noexcept;
    void run (int capsule, const float* in, float* out, int n, bool replace) noexcept;
    void runBothAvx (const float* in0, const float* in1, float* out0, float* out1, int n, bool replace) noexcept;

    std::vector<float> predelay[2];
    std::int32_t predelayLength = 0;
    std::int32_t predelayPos = 0; // where the next sample is written
    std::int32_t predelaySize = 1; // the predelay rings' length
    std::int32_t ringSize = 1; // the allpass rings' length
    Stage stages[2][4];
    float gain = 0.6f;
    bool useAvx = false;

    std::int32_t savedPredelayPos = 0;
    std::int32_t savedPos[2][4] {};
};
} // namespace qv::room
