#pragma once

#include "rt/RealtimeLimits.h"

#include <cstdint>
#include <limits>

namespace qv::room
{
// The output settings handed to the stage (filled by the engine host from EngineParams).
struct OutputParams
{
    double earlyLateDb = 0.0;
    double width = 1.0;
    double directDb = -std::numeric_limits<double>::infinity(); // direct sound off
    double mix = 0.25;
    double outputDb = 0.0;
    bool bypass = false;
};

// One smoothed gain: a linear ramp of fixed length followed by a 5 ms one-pole smoother.
// Smoothed in double, applied in single precision.
struct GainSmoother
{
    double ramp = 1.0;
    double target = 1.0;
    double step = 0.0;
    double value = 1.0;
    double coefficient = 1.0;
    std::int32_t remaining = 0;

    bool settledAt (double v) const noexcept { return remaining == 0 && ramp == v && value == v; }
    bool settled() const noexcept { return remaining == 0 && value == ramp; }
    void setTarget (double t, std::int32_t rampLength) noexcept;
    void snap() noexcept;
    // Advances one sample and returns the gain to apply to it.
    float next() noexcept;
    // The gains of the next n samples (a settled smoother gives its value n times).
    void fill (float* gains, int n) noexcept;
};

// Balances early against late, sets the wet width, adds the direct sound, crossfades dry against
// wet with an equal-power law and applies the output level. Bypass is a mix of fully dry at unity.
// All calls but prepare run on the audio thread on chunks of at most 128 samples.
class OutputStage
{
public:
    // [preparing thread] Sets the ramp length (50 ms) and the smoothing, then snaps to the
    // defaults: balance 0 dB, width 1, direct off, mix 0.25, output 0 dB, no bypass.
    void prepare (double sampleRate) noexcept;

    // [audio] New targets; `snap` jumps every gain to its target, otherwise each ramps.
    void setParams (const OutputParams& params, bool snap) noexcept;

    // [audio] Scales the early and late chunks and sums the early field into the late buffers,
    // which then hold the wet signal.
    void smoothEarlyLate (float* earlyL, float* earlyR, float* lateL, float* lateR, int n) noexcept;

    // [audio] Produces the output chunk. `directL`/`directR` may be null (no direct sound); the
    // dry input and the output may be the same buffers.
    void mix (const float* dryL, const float* dryR, const float* wetL, const float* wetR,
              const float* directL, const float* directR, float* outL, float* outR, int n) noexcept;

    // [audio] False once the direct gain has settled at 0.
    bool directActive() const noexcept { return ! directGain.settledAt (0.0); }

    // [any thread that owns the stage] Read-only view for tests and meters.
    const GainSmoother& dry() const noexcept { return dryGain; }
    const GainSmoother& wet() const noexcept { return wetGain; }

private:
    // A stage settled at unity is skipped without a call.
    static void scale (GainSmoother& s, float* l, float* r, int n) noexcept
    {
        if (! s.settledAt (1.0))
            scaleMoving (s, l, r, n);
    }
    static void scaleMoving (GainSmoother& s, float* l, float* r, int n) noexcept;

    double sampleRate = 48000.0;
    std::int32_t rampLength = 2400;
    GainSmoother earlyGain, lateGain, widthGain, directGain, dryGain, wetGain, outputGain;
};
} // namespace qv::room
