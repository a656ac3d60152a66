#pragma once

#include "dsp/EqBandSettings.h"
#include "dsp/EqEngine.h"
#include "engine/PostEqHook.h"
#include "engine/WetTap.h"
#include "rt/RealtimeLimits.h"
#include "settings/EngineParams.h"

#include <array>
#include <cstdint>

namespace qv::room
{
// The wet equaliser: a fixed three-band voicing that is always applied, then the user's eight
// bands, blended in and out along a 50 ms linear ramp passed through a 5 ms one-pole smoother.
// Hands the signal after the voicing (tap 0) and after the blend (tap 1) to the analyser.
class RoomPostEq final : public rvb::room::PostEqHook
{
public:
    // [message] Allocates the band engines; the user stage starts fully in.
    RoomPostEq();

    // [message, before prepare] The voicing bands; they take effect at the next prepare.
    void setToneBands (const EqBandSettings& band1, const EqBandSettings& band2, const EqBandSettings& band3) noexcept;

    // [message, before prepare] The analyser feed; null for none.
    void setWetTap (WetTap* newTap) noexcept { tap = newTap; }

    // [audio, during the engine's prepare] Resets both engines (every band back to an identity
    // design: nothing designed for an earlier rate survives), loads the voicing and the eight
    // bands, and puts the blend at rest on eqOn. No allocation.
    void prepare (double sampleRateHz, const PostEqParams& bands, bool eqOn) noexcept;

    // [audio] Once per host block: hands changed bands to the user stage (unchanged ones cost
    // nothing) and starts a ramp when eqOn changed.
    void pushParams (const PostEqParams& bands, bool eqOn) noexcept;

    // [audio] Filters one stereo block in place (any n).
    void process (float* left, float* right, int n) noexcept override;

    // [audio] False until the first prepare.
    bool isEnabled() const noexcept override { return enabled; }

    // [audio] For tests and diagnostics.
    const EqEngine& getUserEq() const noexcept { return userEq; }
    const EqEngine& getVoicing() const noexcept { return voicing; }

private:
    void blendStage (float* left, float* right, int n) noexcept;
    void writeUserBlock (const PostEqParams& bands) noexcept;

    EqEngine voicing;
    EqEngine userEq;
    std::array<EqBandSettings, 3> toneBands {};
    std::array<EqBandSettings, kNumPostEqBands> lastBands {};

    double rampValue = 1.0;
    double target = 1.0;
    double step = 0.0;
    int remaining = 0;
    int rampLength = 2400;
    double smoothed = 1.0;
    double smoothing = 0.0;
    bool lastEqOn = true;
    bool enabled = false;

    WetTap* tap = nullptr;
    std::array<float, rt::kChunk> scratchLeft {};
    std::array<float, rt::kChunk> scratchRight {};
};
} // namespace qv::room
