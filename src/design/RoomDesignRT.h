#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace qv::rvb::room
{
// Capacities of the compiled design. A design that needs more fails; nothing is truncated.
inline constexpr int kMaxEarlyLanes = 192;
inline constexpr int kMaxDirectTaps = 8;
inline constexpr int kMaxLateTaps = 4;
inline constexpr int kMaxEqStages = 10;
inline constexpr int kFdnLines = 16;
inline constexpr int kMaxFdnSections = 4;
inline constexpr int kPulseLists = 4;
inline constexpr int kMaxPulses = 256;
inline constexpr int kMaxCoherenceEdges = 6;

namespace detail
{
template <typename T, std::size_t N>
constexpr std::array<T, N> filled (T value) noexcept
{
    std::array<T, N> a {};
    for (auto& v : a)
        v = value;
    return a;
}
} // namespace detail

// One early-reflection lane: a fractional delay read from one source end into one capsule,
// through the one-pole low-pass y[n] = b0 x[n] + pole y[n-1].
struct EarlyLane
{
    std::int32_t capsule = 0; // 0 or 1
    std::int32_t end = 0;     // source end feeding it, 0 or 1
    double delay = 0.0;       // samples at the design's rate, fractional
    float b0 = 0.0f;
    float pole = 0.0f;
    float specularGain = 0.0f;
    float scatteredGain = 0.0f;
    std::uint32_t id = 0;
};

struct EarlyFieldDesign
{
    std::int32_t laneCount = 0;
    std::array<EarlyLane, kMaxEarlyLanes> lanes {};
    // Per capsule the four allpass delays of the scattered part, samples, each at least 1.
    std::array<std::array<std::int32_t, 4>, 2> decorrelationDelay {};
    std::int32_t diffusionStart = 0; // samples before the allpasses
    float diffusionGain = 0.6f;
    double historySeconds = 0.0; // input history the early renderer must keep
};

struct DirectTap
{
    std::int32_t capsule = 0;
    std::int32_t end = 0;
    double delay = 1.0; // samples at the design's rate
    float gain = 0.0f;
    float b0 = 1.0f;
    float pole = 0.0f;
};

struct DirectPathDesign
{
    std::int32_t tapCount = 0;
    std::array<DirectTap, kMaxDirectTaps> taps {};
};

// One state-variable-filter section; s1 and s2 are its states, zero in a design.
struct SvfStage
{
    float g = 1.0f, k = 2.0f;
    float m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
    float a1 = 0.25f, a2 = 0.25f, a3 = 0.25f;
    float s1 = 0.0f, s2 = 0.0f;
};

// One biquad in transposed direct form II; s1 and s2 are its states.
struct BridgeStage
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};

// Everything the late renderer copies from a design.
struct LateDesign
{
    std::int32_t lateTapCount = 0;
    std::array<std::int32_t, kMaxLateTaps> lateTapDelay {};
    // Cubic Lagrange weights for the samples at delay - 1, delay, delay + 1, delay + 2.
    std::array<std::array<float, 4>, kMaxLateTaps> lateTapInterp {};
    std::array<float, kMaxLateTaps> lateTapGain {};
    std::int32_t lateBufferNeed = 0; // samples of input history the taps need

    std::array<SvfStage, kMaxEqStages> lateEqMid {};
    std::array<SvfStage, kMaxEqStages> lateEqSide {};
    std::int32_t lateEqMidCount = 0;
    std::int32_t lateEqSideCount = 0;

    std::array<std::array<std::int32_t, 4>, 2> diffuserDelay {}; // [0] mid, [1] side, samples
    float diffuserGain = 0.6f;

    std::array<std::int32_t, kFdnLines> fdnDelay {};
    std::int32_t fdnSectionCount = 0;
    std::array<float, kFdnLines> fdnSign {};
    std::array<float, kFdnLines> fdnGain {};
    std::array<float, kFdnLines> fdnOutLeft {};
    std::array<float, kFdnLines> fdnOutRight {};
    // Damping sections c0 + c1 c2 z^-1 / (1 - c3 z^-1), index [section][line].
    std::array<std::array<float, kFdnLines>, kMaxFdnSections> fdnC0 =
        detail::filled<std::array<float, kFdnLines>, kMaxFdnSections> (detail::filled<float, kFdnLines> (1.0f));
    std::array<std::array<float, kFdnLines>, kMaxFdnSections> fdnC1 {};
    std::array<std::array<float, kFdnLines>, kMaxFdnSections> fdnC2 {};
    std::array<std::array<float, kFdnLines>, kMaxFdnSections> fdnC3 {};
    std::array<std::int32_t, kMaxLateTaps> injectMid { 3, 7, 9, 13 };
    std::array<std::int32_t, kMaxLateTaps> injectSide { 6, 11, 12, 14 };

    bool bridgeOn = false;
    std::array<BridgeStage, kMaxEqStages> bridgeEqMid {};
    std::array<BridgeStage, kMaxEqStages> bridgeEqSide {};
    std::int32_t bridgeEqMidCount = 0;
    std::int32_t bridgeEqSideCount = 0;
    std::array<double, 2> bridgeSplitHz {};
    std::int32_t bridgeBufferNeed = 0; // samples
    std::array<std::int32_t, kPulseLists> pulseCount {};
    std::array<std::array<std::int32_t, kMaxPulses>, kPulseLists> pulseDelay {};
    std::array<std::array<std::array<float, 3>, kMaxPulses>, kPulseLists> pulseGain {};

    std::int32_t coherenceEdgeCount = 0;
    std::int32_t coherenceBandCount = 1;
    std::array<double, kMaxCoherenceEdges> coherenceEdgeHz {};
    std::array<float, kMaxCoherenceEdges + 1> coherenceCos {};
    std::array<float, kMaxCoherenceEdges + 1> coherenceSin {};

    double longestDecayS = 0.0;
    double decayBucket = 0.0;
};

// The compiled real-time design: plain numbers only, no pointers or owned memory, so that it is
// copied whole between threads and installed by the audio thread without allocating.
struct RoomDesignRT
{
    double fs = 0.0;    // the rate the design is for; set last
    bool valid = false; // the whole design succeeded; set last
    EarlyFieldDesign early {};
    DirectPathDesign direct {};
    LateDesign late {};
    std::uint64_t earlyHash = 0; // content hash of early + direct; a new early part installs only when it differs
    std::int32_t laneIdCount = 0;
    std::array<std::uint32_t, kMaxEarlyLanes> laneIds {};
    std::int64_t requestId = 0;  // stamped by the engine's job
    std::int32_t generation = 0; // stamped by the engine's job
};

// The early worker's smaller record: the early field and the direct path only.
struct EarlyDesignRT
{
    double fs = 0.0;
    bool valid = false;
    EarlyFieldDesign early {};
    DirectPathDesign direct {};
    std::uint64_t earlyHash = 0;
    std::int32_t laneIdCount = 0;
    std::array<std::uint32_t, kMaxEarlyLanes> laneIds {};
    std::int64_t requestId = 0;
    std::int32_t generation = 0;
};

static_assert (std::is_trivially_copyable_v<RoomDesignRT>);
static_assert (std::is_trivially_copyable_v<EarlyDesignRT>);
static_assert (std::is_standard_layout_v<RoomDesignRT>);
static_assert (std::is_standard_layout_v<EarlyDesignRT>);
} // namespace qv::rvb::room
