/*
 * Holds the design's limit checks and small helpers that fill the realtime late-design record.
 * They cover biquad-to-SVF conversion, fractional late taps with cubic Lagrange weights, the input
 * history the taps need, the decay bucket, the allpass diffuser delays, the FDN line signs drawn
 * from mulberry32, and the output weights. Each helper works on its own arguments alone.
 */
#include "design/DesignLimits.h"

#include "rt/Lagrange3.h"
#include "rt/RealtimeLimits.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qv::rvb::room
{
bool failDesign (std::string* message, const std::string& text)
{
    // Skipping the write when message points at text avoids a self-assignment when a caller passes
    // its own string back.
    if (message != nullptr && message != &text)
        *message = text;
    return false;
}

// The order of the tests decides which message a design that breaks several limits gets: the first
// one listed.
bool checkDesignLimits (const DesignCounts& c, std::string* message)
{
    if (c.earlyLanes > kMaxEarlyLanes)
        return failDesign (message, limitMessage::kEarlyLanes);
    if (c.directTaps > kMaxDirectTaps)
        return failDesign (message, limitMessage::kDirectTaps);
    if (c.lateTaps > kMaxLateTaps)
        return failDesign (message, limitMessage::kLateTaps);
    if (c.lateEqMidStages > kMaxEqStages || c.lateEqSideStages > kMaxEqStages)
        return failDesign (message, limitMessage::kLateEq);
    if (c.fdnLines != kFdnLines)
        return failDesign (message, limitMessage::kFdnLines);
    if (c.bridgeEqMidStages > kMaxEqStages || c.bridgeEqSideStages > kMaxEqStages)
        return failDesign (message, limitMessage::kBridgeEq);
    if (c.largestPulseList > kMaxPulses)
        return failDesign (message, limitMessage::kBridgePulses);
    if (c.coherenceEdges > kMaxCoherenceEdges)
        return failDesign (message, limitMessage::kCoherence);
    return true;
}

SvfStage toSvfStage (const BiquadSection& s) noexcept
{
    // Biquad re-expressed as an SVF (trapezoidal integrators); computed in double, stored as float.
    const double q = 1.0 - s.a1 + s.a2;
    const double m0 = (s.b0 - s.b1 + s.b2) / q;
    // The floor at 1e-30 keeps g and 1/r finite when 1 + a1 + a2 is zero or negative.
    const double r = std::max (1e-30, (1.0 + s.a1 + s.a2) / q);
    const double g = std::sqrt (r);
    const double k = (2.0 - 2.0 * s.a2) / q / g;
    const double m1 = (2.0 * s.b0 - 2.0 * s.b2) / q / g - m0 * k;
    const double m2 = (s.b0 + s.b1 + s.b2) / q / r - m0;

    SvfStage out;
    out.g = static_cast<float> (g);
    out.k = static_cast<float> (k);
    out.m0 = static_cast<float> (m0);
    out.m1 = static_cast<float> (m1);
    out.m2 = static_cast<float> (m2);
    // The renderer's coefficients come from the stored single-precision g and k.
    out.a1 = 1.0f / ((out.g + out.k) * out.g + 1.0f);
    out.a2 = out.a1 * out.g;
    out.a3 = out.a2 * out.g;
    out.s1 = 0.0f;
    out.s2 = 0.0f;
    return out;
}

void setLateTap (LateDesign& late, int t, double d, double signedGain) noexcept
{
    // For d = 100.3 the tap stores delay 100 and the weights for fraction 0.3.
    const double n = std::floor (d);
    const double r = d - n;
    late.lateTapDelay[static_cast<std::size_t> (t)] = static_cast<std::int32_t> (n);
    auto& w = late.lateTapInterp[static_cast<std::size_t> (t)];
    const auto weights = rt::lagrange3Weights (r);
    for (std::size_t k = 0; k < 4; ++k)
        w[k] = static_cast<float> (weights[k]);
    late.lateTapGain[static_cast<std::size_t> (t)] = static_cast<float> (signedGain);
}

std::int32_t lateBufferNeedFor (const LateDesign& late) noexcept
{
    std::int32_t need = rt::kHistoryMargin;
    for (int t = 0; t < std::clamp (late.lateTapCount, 0, kMaxLateTaps); ++t)
        need = std::max (need, rt::kHistoryMargin + late.lateTapDelay[static_cast<std::size_t> (t)] + 3);
    return need;
}

double decayBucketFor (double decayS) noexcept
{
    // For example, 1.5 s falls in bucket 2, and the top bound 8.000000001 puts exactly 8.0 s in
    // the last bucket. Anything longer also returns 8.
    for (const double bucket : { 0.5, 1.0, 2.0, 4.0, 8.000000001 })
        if (bucket > decayS)
            return bucket;
    return 8.0;
}

void setLateDiffusers (LateDesign& late, double fs) noexcept
{
    static constexpr double kMidMs[4] { 0.33, 0.51, 0.79, 1.2 };
    static constexpr double kSideMs[4] { 0.36, 0.57, 0.85, 1.28 };
    for (std::size_t i = 0; i < 4; ++i)
    {
        // At 48 kHz the first mid delay is 0.33 ms: 15.84 rounds to 16 samples. Every delay is at
        // least one sample.
        late.diffuserDelay[0][i] = static_cast<std::int32_t> (std::max (1.0, std::round (fs * kMidMs[i] / 1000.0)));
        late.diffuserDelay[1][i] = static_cast<std::int32_t> (std::max (1.0, std::round (fs * kSideMs[i] / 1000.0)));
    }
    late.diffuserGain = 0.6f;
}

double mulberry32Next (std::uint32_t& state) noexcept
{
    state += 0x6D2B79F5u;
    std::uint32_t z = (state ^ (state >> 15)) * (state | 1u);
    z ^= z + (z ^ (z >> 7)) * (z | 61u);
    return static_cast<double> (z ^ (z >> 14)) / 4294967296.0;
}

void setFdnSigns (LateDesign& late, std::uint32_t seed) noexcept
{
    auto state = seed;
    for (auto& sign : late.fdnSign)
        sign = mulberry32Next (state) < 0.5 ? -1.0f : 1.0f;
}

void setFdnOutputWeights (LateDesign& late) noexcept
{
    for (unsigned i = 0; i < static_cast<unsigned> (kFdnLines); ++i)
    {
        late.fdnOutLeft[i] = (std::popcount (i & 5u) % 2 == 1) ? -0.25f : 0.25f;
        late.fdnOutRight[i] = (std::popcount (i & 10u) % 2 == 1) ? -0.25f : 0.25f;
    }
}
} // namespace qv::rvb::room
