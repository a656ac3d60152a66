#pragma once

#include "design/DesignLimits.h"
#include "design/RoomDesignRT.h"

// Relative: the benchmarks include this header without the tests folder on their include path.
#include "../support/SeededRandom.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace qv::room::test
{
// A biquad (a0 = 1) re-expressed as a state-variable stage, as the design solver stores it (its
// responses are checked against textbook values in the design tests).
inline rvb::room::SvfStage svfFromBiquad (double b0, double b1, double b2, double a1, double a2)
{
    return rvb::room::toSvfStage (rvb::room::BiquadSection { b0, b1, b2, a1, a2 });
}

// A peaking stage of `gainDb` at `hz` (Q 1) at `fs`.
inline rvb::room::SvfStage peakStage (double hz, double gainDb, double fs)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * 3.14159265358979323846 * hz / fs;
    const double alpha = std::sin (w) / 2.0;
    const double a0 = 1.0 + alpha / a;
    return svfFromBiquad ((1.0 + alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * a) / a0,
                          -2.0 * std::cos (w) / a0, (1.0 - alpha / a) / a0);
}

// Makes d's equaliser a single silent stage on both channels, so the design plays nothing.
inline void silenceToOneStage (rvb::room::LateDesign& d)
{
    d.lateEqMidCount = d.lateEqSideCount = 1;
    d.lateEqMid[0].m0 = d.lateEqMid[0].m1 = d.lateEqMid[0].m2 = 0.0f;
    d.lateEqSide[0] = d.lateEqMid[0];
}

// A copy of d whose equaliser has nine sounding peaking stages on both channels.
inline std::unique_ptr<rvb::room::LateDesign> withNineStages (const rvb::room::LateDesign& d, double fs)
{
    auto nine = std::make_unique<rvb::room::LateDesign> (d);
    nine->lateEqMidCount = nine->lateEqSideCount = 9;
    for (std::size_t k = 0; k < 9; ++k)
    {
        nine->lateEqMid[k] = peakStage (100.0 * static_cast<double> (k + 1), -1.0, fs);
        nine->lateEqSide[k] = peakStage (150.0 * static_cast<double> (k + 1), 1.0, fs);
    }
    return nine;
}

// A sounding late design at `fs` for a room of about `decayS` seconds: four taps, a two-stage
// input equaliser, sixteen lines of mutually prime-ish delays scaled by `delayScale`, one
// damping section, three coherence bands and, when `bridge`, a bridge of a few pulses.
inline std::unique_ptr<rvb::room::LateDesign> makeLateDesign (double fs, double decayS = 1.2, double delayScale = 1.0,
                                                              bool bridge = false)
{
    auto d = std::make_unique<rvb::room::LateDesign>();
    const double rate = fs / 48000.0;
    d->lateTapCount = 4;
    const double tapPos[] { 310.25, 517.5, 803.75, 1190.0 };
    const float tapGain[] { 0.6f, -0.5f, 0.45f, -0.4f };
    int longest = 0;
    for (int t = 0; t < 4; ++t)
    {
        const double p = tapPos[t] * rate;
        const double n = std::floor (p), r = p - n;
        d->lateTapDelay[static_cast<std::size_t> (t)] = static_cast<std::int32_t> (n);
        d->lateTapInterp[static_cast<std::size_t> (t)] = { static_cast<float> (-r * (r - 1) * (r - 2) / 6),
                                                           static_cast<float> ((r + 1) * (r - 1) * (r - 2) / 2),
                                                           static_cast<float> (-(r + 1) * r * (r - 2) / 2),
                                                           static_cast<float> ((r + 1) * r * (r - 1) / 6) };
        d->lateTapGain[static_cast<std::size_t> (t)] = tapGain[t];
        longest = std::max (longest, static_cast<int> (n));
    }
    d->lateBufferNeed = 136 + longest + 3;
    d->lateEqMidCount = d->lateEqSideCount = 2;
    d->lateEqMid[0] = peakStage (300.0, -3.0, fs);
    d->lateEqMid[1] = peakStage (4000.0, -6.0, fs);
    d->lateEqSide[0] = peakStage (500.0, 2.0, fs);
    d->lateEqSide[1] = peakStage (6000.0, -4.0, fs);
    const double diffMs[2][4] { { 0.33, 0.51, 0.79, 1.2 }, { 0.36, 0.57, 0.85, 1.28 } };
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k)
            d->diffuserDelay[static_cast<std::size_t> (c)][static_cast<std::size_t> (k)] =
                std::max (1, static_cast<int> (std::lround (fs * diffMs[c][k] / 1000.0)));
    d->diffuserGain = 0.6f;

    const int baseDelays[16] { 1031, 1153, 1277, 1399, 1523, 1657, 1789, 1913,
                               2039, 2161, 2293, 2417, 2549, 2671, 2797, 2927 };
    std::uint32_t state = 12345u;
    for (int i = 0; i < 16; ++i)
    {
        const auto ii = static_cast<std::size_t> (i);
        const int delay = static_cast<int> (std::lround (baseDelays[i] * rate * delayScale));
        d->fdnDelay[ii] = delay;
        state = state * 1664525u + 1013904223u;
        d->fdnSign[ii] = (state >> 31) != 0u ? -1.0f : 1.0f;
        d->fdnGain[ii] = static_cast<float> (std::pow (10.0, -3.0 * delay / (decayS * fs)));
        d->fdnOutLeft[ii] = (__builtin_popcount (static_cast<unsigned> (i & 5)) % 2) != 0 ? -0.25f : 0.25f;
        d->fdnOutRight[ii] = (__builtin_popcount (static_cast<unsigned> (i & 10)) % 2) != 0 ? -0.25f : 0.25f;
        // One gentle high-frequency damping section: c0 + c1 c2 z^-1 / (1 - c3 z^-1).
        const float a = 0.3f;
        d->fdnC0[0][ii] = 0.8f;
        d->fdnC1[0][ii] = std::sqrt (0.2f * (1.0f - a)) * std::sqrt (1.0f - a * a);
        d->fdnC2[0][ii] = std::sqrt (0.2f * (1.0f - a)) * std::sqrt (1.0f - a * a) / (1.0f - a * a);
        d->fdnC3[0][ii] = a;
    }
    d->fdnSectionCount = 1;

    d->coherenceEdgeCount = 2;
    d->coherenceBandCount = 3;
    d->coherenceEdgeHz[0] = 353.5533905932738;
    d->coherenceEdgeHz[1] = 2828.42712474619;
    const double coh[3] { 0.8, 0.4, 0.1 };
    for (int b = 0; b < 3; ++b)
    {
        const double theta = std::asin (coh[b]);
        d->coherenceCos[static_cast<std::size_t> (b)] = static_cast<float> (std::cos (theta / 2));
        d->coherenceSin[static_cast<std::size_t> (b)] = static_cast<float> (std::sin (theta / 2));
    }

    if (bridge)
    {
        d->bridgeOn = true;
        d->bridgeSplitHz = { 353.5533905932738, 2828.42712474619 };
        d->bridgeEqMidCount = 1;
        d->bridgeEqMid[0] = { 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        const int start = static_cast<int> (std::lround (0.004 * fs)), end = static_cast<int> (std::lround (0.03 * fs));
        d->bridgeBufferNeed = end + 136;
        std::uint32_t s = 777u;
        for (int list = 0; list < 4; ++list)
        {
            int n = 0;
            for (int p = start; p < end && n < rvb::room::kMaxPulses; p += static_cast<int> (fs / 2000.0))
            {
                s = s * 1664525u + 1013904223u;
                const float sign = (s >> 31) != 0u ? -1.0f : 1.0f;
                const float g = sign * 0.05f * static_cast<float> (end - p) / static_cast<float> (end - start);
                d->pulseDelay[static_cast<std::size_t> (list)][static_cast<std::size_t> (n)] = p + static_cast<int> (s % 7u);
                d->pulseGain[static_cast<std::size_t> (list)][static_cast<std::size_t> (n)] = { g, 0.7f * g, 0.4f * g };
                ++n;
            }
            d->pulseCount[static_cast<std::size_t> (list)] = n;
        }
    }

    d->longestDecayS = decayS;
    d->decayBucket = rvb::room::decayBucketFor (decayS);
    return d;
}

// Reproducible white noise in -amplitude..amplitude.
inline std::vector<float> noise (std::size_t n, std::uint32_t seed, float amplitude = 0.5f)
{
    return qv::test::uniformNoise (n, seed, amplitude);
}
} // namespace qv::room::test
