#pragma once

#include "design/RoomDesignRT.h"
#include "engine/CrossFade.h"

#include <cstdint>
#include <vector>

namespace qv::room
{
// Renders the direct sound: up to 8 taps, each a fractional delay read from one input channel
// (cubic Lagrange), a one-pole filter and a gain, routed to one output channel. A new design whose
// taps only move a little glides in place (delays slew at most 0.0044 samples per sample, gains and
// coefficients follow a 20 ms raised cosine); any other design cross-fades over 40 ms, linearly when
// every tap stays within 0.0002 x rate samples, else with the sine law whose midpoint is -4.5 dB.
class DirectPath
{
public:
    // [preparing thread] Allocates the input history for `capacitySeconds` at the rate and empties
    // both tap sets.
    void prepare (double sampleRate, double capacitySeconds);

    // [any] Whether a direct part can be played: 0..8 taps, delays within 1..capacity, capsule and
    // end 0 or 1.
    bool accepts (const rvb::room::DirectPathDesign& design) const noexcept;

    // [preparing thread] Plays the design at once from cleared buffers; false when not accepted.
    bool loadFirst (const rvb::room::DirectPathDesign& design) noexcept;

    // [audio] Offers a new design at a control boundary; one that is not accepted is ignored, one
    // that arrives during a cross-fade waits for its end (a later one replaces it).
    void install (const rvb::room::DirectPathDesign& design) noexcept;

    // [audio] Renders n <= 128 samples; the output is written only when `active`. Taps that are
    // neither heard, gliding nor cross-fading rest (their filter states are rebuilt when they are
    // next needed). `flushDenormals` marks a chunk that ends on the renderer's 128-sample grid.
    void process (const float* inL, const float* inR, float* outL, float* outR, int n,
                  bool flushDenormals, bool active) noexcept;

    // Read-only state for tests and diagnostics.
    double capacitySamples() const noexcept { return capacity; }
    int bufferSamples() const noexcept { return bufferLength; }
    bool isFading() const noexcept { return fading; }
    bool isLinearFade() const noexcept { return linearFade; }

private:
    struct TapState
    {
        std::int32_t capsule = 0, end = 0;
        double delay = 1.0, targetDelay = 1.0;
        float gain = 0.0f, targetGain = 0.0f, startGain = 0.0f;
        std::int32_t rampLeft = 0;
        float b0 = 1.0f, pole = 0.0f, filterState = 0.0f;
        float targetB0 = 1.0f, targetPole = 0.0f, startB0 = 0.0f, startPole = 0.0f;
    };

    struct TapSet
    {
        std::int32_t count = 0;
        TapState taps[rvb::room::kMaxDirectTaps] {};
    };

    static void load (TapSet& set, const rvb::room::DirectPathDesign& design) noexcept;
    void apply (const rvb::room::DirectPathDesign& design) noexcept;
    void renderTap (TapState& tap, std::int32_t pos, float weight, float acc[2]) noexcept;
    static bool steady (const TapSet& set) noexcept;
    void renderSteady (float* outL, float* outR, int n, bool active) noexcept;
    void rebuildStates() noexcept;

    // Samples of history that rebuild a resting tap's filter state (its pole's power over them
    // is far below a float's resolution at every rate); within the history a tap may reach.
    static constexpr std::int32_t kRebuild = 128;

    double sampleRate = 48000.0;
    double jumpThreshold = 96.0;
    double linearThreshold = 9.6;
    double fadeExponent = 1.4949;
    double capacity = 0.0;
    std::int32_t bufferLength = 0;
    std::int32_t mask = 0;
    std::int32_t writePos = 0;
    std::vector<float> buffers[2];
    std::vector<float> window;
    std::int32_t fadeLength = 1;
    CrossFadeTable sineFade; // the sine-law weights of every fade position
    std::int32_t windowLength = 1;
    std::int32_t fadePos = 0;
    bool fading = false, pending = false, linearFade = false;
    bool statesStale = false; // the taps rested unheard: their filter states are out of date
    TapSet current, next;
    rvb::room::DirectPathDesign pendingDesign {};
};
} // namespace qv::room
