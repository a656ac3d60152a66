#pragma once

#include "design/RoomDesignRT.h"
#include "engine/CoherenceStage.h"
#include "engine/CrossoverBank.h"
#include "engine/Fdn16.h"
#include "engine/LateInputEq.h"
#include "rt/RealtimeLimits.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qv::room
{
// One complete late-reverb instance: mid/side, input equaliser, four allpass diffusers per
// channel, up to four interpolated late taps, the sixteen-line network, the bridge of sparse
// pulses and the per-band coherence stage. Loaded fresh when a slot starts and changed in place
// (equaliser change-over, tap cross-fade, coefficient and coherence glides) while it plays.
// Everything but prepare runs on the audio thread; prepare is the only call that allocates.
class LateSlot
{
public:
    static constexpr int kMaxTaps = rvb::room::kMaxLateTaps;

    // [preparing thread] Allocates and zeroes every buffer: tap history, FDN lines and bridge
    // history in seconds at the rate; fixes the fade and glide lengths.
    void prepare (double sampleRate, double tapSeconds, double fdnSeconds, double bridgeSeconds);

    // [audio] Renders n <= rt::kChunk samples (the outputs are overwritten).
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, bool flushDenormals) noexcept;

    // [audio] Whether the design fits the capacities fixed at prepare (with the FDN delays
    // checked only when `checkFdnDelays`).
    bool fits (const rvb::room::LateDesign& design, bool checkFdnDelays = true) const noexcept;

    // [audio] 0 identical, 1 only the input equaliser differs, 2 same structure with new values,
    // 3 a new slot is needed.
    int compatibility (const rvb::room::LateDesign& design, bool ignoreDelays) const noexcept;

    // [audio] Starts a design from silence; false (slot unchanged) when it does not fit.
    bool loadFresh (const rvb::room::LateDesign& design) noexcept;

    // [audio] Changes the playing design smoothly; false (nothing changed) when it needs a new slot.
    bool load (const rvb::room::LateDesign& design, bool allowDelayChange) noexcept;

    // [audio] Zeroes up to `count` more floats of delay memory; returns `clean`.
    bool preclear (std::int64_t count) noexcept;

    // [audio] Zeroes all delay memory at once.
    void clearAll() noexcept;

    // [audio] Silences the slot after a non-finite output: every memory and filter state to zero;
    // the loaded design and its change-overs stay.
    void recover() noexcept;

    // [audio] Starts the bridge's fade-out: it waits for 50 ms of quiet, then fades over 10 ms.
    void armBridgeFade() noexcept;

    // Change-overs and state the late renderer reads.
    bool settled() const noexcept;
    bool clean() const noexcept { return isClean; }
    void markDirty() noexcept { isClean = false; clearProgress = 0; }
    bool bridgeRunning() const noexcept { return bridgeOn && bridgeIsRunning; }
    bool bridgeFading() const noexcept { return bridgeIsFading; }
    int bridgeBufferNeed() const noexcept { return bridgeNeed; }
    double decayBucket() const noexcept { return bucket; }
    Fdn16& fdn() noexcept { return network; }
    const Fdn16& fdn() const noexcept { return network; }

    // Capacities fixed by prepare.
    int tapBufferLength() const noexcept { return tapLength; }
    int diffuserCapacity() const noexcept { return diffuserCap; }
    int bridgeBufferLength() const noexcept { return bridgeLength; }
    std::int64_t memoryFloats() const noexcept;

private:
    struct TapSet
    {
        int count = 0;
        std::array<int, kMaxTaps> delay {};
        std::array<std::array<float, 4>, kMaxTaps> interp {};
        std::array<float, kMaxTaps> gain {};
    };
    struct Allpass
    {
        float* buffer = nullptr;
        int position = 0;
        int delay = 1;
        float gain = 0.6f;
    };
    struct Pulse
    {
        int delay = 0;
        std::array<float, 3> gain {};
    };

    static TapSet tapSetOf (const rvb::room::LateDesign& design) noexcept;
    static bool sameTaps (const TapSet& a, const TapSet& b) noexcept;
    const TapSet& latestTaps() const noexcept;
    void startTapFade() noexcept;
    void resetRunningState() noexcept;

    // Every tap this chunk reads (the current set, and the next while they cross-fade) lies
    // more than `samples` behind the chunk's newest sample.
    bool tapsReachPast (int samples) const noexcept;
    void readTaps (float (*tapMid)[rt::kChunk], float (*tapSide)[rt::kChunk], int& tapCount, int n) noexcept;
    // readTaps' steady set (no cross-fade) in one AVX call: the same reads and values.
    void readSteadyTapsAvx (float (*tapMid)[rt::kChunk], float (*tapSide)[rt::kChunk], int n) noexcept;
    // The eight diffusers, mid 0..3 then side 4..7, in place over m samples, eight samples to a
    // register (the plain run's bits); for delays of eight or more. Each diffuser's memory is a
    // straight run here: sample i is written at position + i and reads position + i - delay, and
    // the last delay's worth moves back to the start when a chunk would run past the end.
    void diffuseAvx (float* mid, float* side, int m) noexcept;
    void runBridge (const float* rawMid, const float* rawSide, float* lateL, float* lateR, int n) noexcept;
    void flushBridge() noexcept;

    double sampleRate = 48000.0;
    bool useAvx = false; // the taps' reads eight samples at a time (the same bits)
    LateInputEq inputEq;

    std::vector<float> diffuserMemory;
    int diffuserCap = 1; // the longest delay
    static constexpr int kDiffuserRunRoom = 4 * rt::kChunk; // >= the longest chunk diffused
    int diffuserStride = 1; // floats per diffuser
    std::array<Allpass, 8> diffusers {}; // mid 0..3, side 4..7
    bool diffuseWide = false; // AVX, and every diffuser delay eight or more: diffuseAvx

    std::vector<float> tapHistory[2];
    int tapLength = 1;
    int tapWritePosition = 0;
    TapSet taps[3] {}; // current, next, queued
    int tapFadeRemaining = 0;
    int tapFadeLength = 1;
    bool tapFadeLinear = false;
    bool queuedSet = false;
    double tapFadeExponent = 1.0;

    Fdn16 network;

    bool bridgeOn = false;
    bool bridgeIsRunning = false;
    bool bridgeIsFading = false;
    std::array<std::array<rvb::room::BridgeStage, rvb::room::kMaxEqStages>, 2> bridgeChain {};
    std::array<std::array<rvb::room::BridgeStage, rvb::room::kMaxEqStages>, 2> bridgeChainDesign {};
    std::array<int, 2> bridgeChainCount {};
    std::array<double, 2> bridgeSplitHz {};
    BridgeBandSplit bridgeSplit {}; // mid and side
    std::vector<float> bridgeMemory;
    std::array<float*, 6> bridgeBands {}; // mid low/middle/high, side low/middle/high
    int bridgeLength = 1;
    int bridgeWritePosition = 0;
    std::array<int, rvb::room::kPulseLists> pulseCount {};
    std::array<std::array<Pulse, rvb::room::kMaxPulses>, rvb::room::kPulseLists> pulses {};
    int bridgeFadePosition = -1;
    int bridgeFadeLength = 1;
    std::int64_t bridgeQuietCount = 0;
    std::int64_t bridgeQuietLimit = 0;
    int bridgeNeed = 0;

    CoherenceStage coherence;
    int glideLength = 1;

    double bucket = 0.0;
    bool isClean = true;
    std::int64_t clearProgress = 0;
};
} // namespace qv::room
