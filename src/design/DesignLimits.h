#pragma once

#include "design/RoomDesignRT.h"

#include <cstdint>
#include <string>

namespace qv::rvb::room
{
// The limit messages, in the order the design tests them.
namespace limitMessage
{
inline constexpr const char* kEarlyLanes = "early field: too many lanes";
inline constexpr const char* kDirectTaps = "direct: too many taps";
inline constexpr const char* kLateTaps = "late: more than 4 taps";
inline constexpr const char* kLateEq = "late: too many EQ stages";
inline constexpr const char* kFdnLines = "late: the FDN is not 16 lines";
inline constexpr const char* kBridgeEq = "bridge: too many EQ stages";
inline constexpr const char* kBridgePulses = "bridge: too many pulses";
inline constexpr const char* kCoherence = "coherence: too many bands";
} // namespace limitMessage

// [any] Stores the message when a string is given (and it is not the message itself) and
// returns false, so that a limit failure reads `return failDesign (msg, "...");`.
bool failDesign (std::string* message, const std::string& text);

// The sizes a design asks for, gathered to test every limit in the design's order.
struct DesignCounts
{
    int earlyLanes = 0;
    int directTaps = 0;
    int lateTaps = 0;
    int lateEqMidStages = 0;
    int lateEqSideStages = 0;
    int fdnLines = kFdnLines;
    int bridgeEqMidStages = 0;
    int bridgeEqSideStages = 0;
    int largestPulseList = 0;
    int coherenceEdges = 0;
};

// [any] Tests the limits in the design's order; the first broken one fails with its message.
bool checkDesignLimits (const DesignCounts& counts, std::string* message);

// One biquad section normalised to a0 = 1.
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// [any] The same section as a state-variable filter (states zero).
SvfStage toSvfStage (const BiquadSection& section) noexcept;

// [any] Writes late tap t read at the fractional position `positionSamples`: its whole-sample
// delay and the cubic Lagrange weights for the samples at delay - 1 .. delay + 2.
void setLateTap (LateDesign& late, int t, double positionSamples, double signedGain) noexcept;

// [any] The input history the late taps need: the history margin + the largest floor(position) + 3
// (the margin alone when there is no tap).
std::int32_t lateBufferNeedFor (const LateDesign& late) noexcept;

// [any] The decay class: the first of 0.5, 1, 2, 4, 8.000000001 above the decay time, else 8.
double decayBucketFor (double decayS) noexcept;

// [any] The late input's allpass diffuser delays at the rate, and their gain.
void setLateDiffusers (LateDesign& late, double fs) noexcept;

// [any] FDN line signs from the mulberry32 generator seeded with `seed`, one step per line.
void setFdnSigns (LateDesign& late, std::uint32_t seed) noexcept;

// [any] FDN output weights: +-0.25 by the parity of the line index's bits (5 left, 10 right).
void setFdnOutputWeights (LateDesign& late) noexcept;

// [any] One step of mulberry32: advances `state` and returns a value in [0, 1).
double mulberry32Next (std::uint32_t& state) noexcept;
} // namespace qv::rvb::room
