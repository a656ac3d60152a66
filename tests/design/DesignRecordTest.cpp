/*
 * Tests for the flat real-time design record and the limit checks and helpers that fill it. The
 * record must be trivially copyable so it can be moved with memcpy, and a value-initialised one
 * must carry unity, pass-through defaults. checkDesignLimits is driven row by row from one
 * baseline of counts, and the rows pin the order in which broken limits are reported. The rest
 * checks the helpers one by one: fractional late taps, biquad-to-SVF conversion (confirmed by
 * running the SVF recursion on sines), decay buckets, diffuser delays, seeded FDN signs with
 * parity-based output weights, and predelay rounding.
 */
#include "design/DesignLimits.h"
#include "design/DesignRoom.h"
#include "design/RoomDesignRT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <type_traits>

namespace
{
using namespace qv::rvb::room;

TEST (DesignRecord, IsAFlatCopyableBlockWithItsDefaults)
{
    // These assertions make the memcpy below well-defined; adding a member with a non-trivial copy
    // would stop compilation here.
    static_assert (std::is_trivially_copyable_v<RoomDesignRT>);
    static_assert (std::is_trivially_copyable_v<EarlyDesignRT>);

    auto a = std::make_unique<RoomDesignRT>();
    a->late.lateTapCount = 3;
    // Lane 191 is the last of the 192 lanes the limit check accepts.
    a->early.lanes[191].delay = 12.5;
    a->requestId = 42;
    auto b = std::make_unique<RoomDesignRT>();
    std::memcpy (b.get(), a.get(), sizeof (RoomDesignRT));
    EXPECT_EQ (b->late.lateTapCount, 3);
    EXPECT_EQ (b->early.lanes[191].delay, 12.5);
    EXPECT_EQ (b->requestId, 42);

    // A value-initialised record must already be inert: not valid, no rate, and unity pass-through
    // stages everywhere.
    const RoomDesignRT d {};
    EXPECT_EQ (d.fs, 0.0);
    EXPECT_FALSE (d.valid);
    EXPECT_EQ (d.late.coherenceBandCount, 1);
    EXPECT_EQ (d.late.diffuserGain, 0.6f);
    EXPECT_EQ (d.early.diffusionGain, 0.6f);
    EXPECT_EQ (d.direct.taps[7].delay, 1.0);
    EXPECT_EQ (d.direct.taps[7].b0, 1.0f);
    // These default injection lines are the same ones placeLateTaps gives for four taps.
    EXPECT_EQ (d.late.injectMid, (std::array<std::int32_t, 4> { 3, 7, 9, 13 }));
    EXPECT_EQ (d.late.injectSide, (std::array<std::int32_t, 4> { 6, 11, 12, 14 }));
    for (int s = 0; s < kMaxFdnSections; ++s)
        for (int i = 0; i < kFdnLines; ++i)
        {
            EXPECT_EQ (d.late.fdnC0[s][i], 1.0f);
            EXPECT_EQ (d.late.fdnC1[s][i], 0.0f);
        }
    // Index 9 is the tenth and last stage the ten-stage EQ limit allows, and its defaults equal
    // the pass-through SVF that toSvfStage gives for a default BiquadSection.
    const SvfStage& svf = d.late.lateEqSide[9];
    EXPECT_EQ (svf.g, 1.0f);
    EXPECT_EQ (svf.k, 2.0f);
    EXPECT_EQ (svf.m0, 1.0f);
    EXPECT_EQ (svf.a3, 0.25f);
    EXPECT_EQ (d.late.bridgeEqMid[0].b0, 1.0f);
    EXPECT_EQ (d.late.bridgeEqMid[0].a1, 0.0f);
}

TEST (DesignLimits, EachLimitFailsWithItsMessageAndTheFirstBrokenOneWins)
{
    struct Row
    {
        const char* name;
        DesignCounts counts;
        const char* message; // nullptr: passes
    };
    // Each row starts from a default DesignCounts and changes only what its lambda sets. The
    // all-at-capacity row never sets fdnLines and still passes, so the default line count must
    // already be 16.
    auto with = [] (auto change) {
        DesignCounts c;
        change (c);
        return c;
    };
    const Row rows[] {
        { "all at capacity", with ([] (DesignCounts& c) {
              c.earlyLanes = 192; c.directTaps = 8; c.lateTaps = 4; c.lateEqMidStages = 10; c.lateEqSideStages = 10;
              c.bridgeEqMidStages = 10; c.bridgeEqSideStages = 10; c.largestPulseList = 256; c.coherenceEdges = 6; }),
          nullptr },
        { "193 lanes", with ([] (DesignCounts& c) { c.earlyLanes = 193; }), "early field: too many lanes" },
        { "9 direct taps", with ([] (DesignCounts& c) { c.directTaps = 9; }), "direct: too many taps" },
        { "5 late taps", with ([] (DesignCounts& c) { c.lateTaps = 5; }), "late: more than 4 taps" },
        { "11 side stages", with ([] (DesignCounts& c) { c.lateEqSideStages = 11; }), "late: too many EQ stages" },
        { "11 mid stages", with ([] (DesignCounts& c) { c.lateEqMidStages = 11; }), "late: too many EQ stages" },
        { "15 lines", with ([] (DesignCounts& c) { c.fdnLines = 15; }), "late: the FDN is not 16 lines" },
        { "17 lines", with ([] (DesignCounts& c) { c.fdnLines = 17; }), "late: the FDN is not 16 lines" },
        { "11 bridge stages", with ([] (DesignCounts& c) { c.bridgeEqSideStages = 11; }), "bridge: too many EQ stages" },
        { "257 pulses", with ([] (DesignCounts& c) { c.largestPulseList = 257; }), "bridge: too many pulses" },
        { "7 edges", with ([] (DesignCounts& c) { c.coherenceEdges = 7; }), "coherence: too many bands" },
        // Several broken at once: the earliest in the design's order is reported.
        { "taps and lines and edges", with ([] (DesignCounts& c) { c.directTaps = 9; c.fdnLines = 3; c.coherenceEdges = 9; }),
          "direct: too many taps" },
        { "late eq and pulses", with ([] (DesignCounts& c) { c.lateEqMidStages = 12; c.largestPulseList = 999; }),
          "late: too many EQ stages" },
        { "pulses and edges", with ([] (DesignCounts& c) { c.largestPulseList = 257; c.coherenceEdges = 7; }),
          "bridge: too many pulses" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Presetting the text shows that a passing check leaves the caller's string untouched.
        std::string message = "untouched";
        const bool ok = checkDesignLimits (row.counts, &message);
        EXPECT_EQ (ok, row.message == nullptr);
        EXPECT_EQ (message, row.message != nullptr ? row.message : "untouched");
        // A null message pointer must not change the verdict, only drop the text.
        EXPECT_EQ (checkDesignLimits (row.counts, nullptr), ok); // no string: only no text
    }
}

TEST (DesignLimits, FailDesignStoresTheMessageOnlyWhereItCan)
{
    std::string message;
    // failDesign always returns false, so a design step can return its result directly.
    EXPECT_FALSE (failDesign (&message, "late: more than 4 taps"));
    EXPECT_EQ (message, "late: more than 4 taps");
    EXPECT_FALSE (failDesign (nullptr, "x"));
    std::string self = "kept";
    // Passing the target string as its own message must leave it intact rather than clearing it
    // first.
    EXPECT_FALSE (failDesign (&self, self));
    EXPECT_EQ (self, "kept");
}

TEST (DesignLimits, LateTapAtAQuarterSampleGivesLagrangeWeightsAndBufferNeed)
{
    LateDesign late;
    late.lateTapCount = 1;
    // The position 100.25 splits into the whole delay 100 and the fraction 0.25. The four weights
    // are cubic Lagrange weights for nodes at -1, 0, 1 and 2 around the whole delay. For example,
    // the first is -0.25·(-0.75)·(-1.75)/6 = -0.0546875, and the four sum to 1. All are exact in
    // float.
    setLateTap (late, 0, 100.25, -0.5);
    EXPECT_EQ (late.lateTapDelay[0], 100);
    EXPECT_EQ (late.lateTapInterp[0][0], -0.0546875f);
    EXPECT_EQ (late.lateTapInterp[0][1], 0.8203125f);
    EXPECT_EQ (late.lateTapInterp[0][2], 0.2734375f);
    EXPECT_EQ (late.lateTapInterp[0][3], -0.0390625f);
    EXPECT_EQ (late.lateTapGain[0], -0.5f);
    EXPECT_EQ (lateBufferNeedFor (late), 239);

    LateDesign none;
    EXPECT_EQ (lateBufferNeedFor (none), 136);

    // A whole-sample position reads one sample only.
    setLateTap (late, 0, 7.0, 1.0);
    // With a zero fraction the Lagrange weights collapse to the node at the whole delay.
    EXPECT_EQ (late.lateTapInterp[0][0], 0.0f);
    EXPECT_EQ (late.lateTapInterp[0][1], 1.0f);
    EXPECT_EQ (late.lateTapInterp[0][2], 0.0f);
    EXPECT_EQ (late.lateTapInterp[0][3], 0.0f);
}

TEST (DesignLimits, PassThroughBiquadConvertsToThePassThroughSvf)
{
    // With m0 = 1 and m1 = m2 = 0, the output y = m0 v + m1 u1 + m2 u2 is the input itself.
    const auto s = toSvfStage (BiquadSection {});
    EXPECT_EQ (s.g, 1.0f);
    EXPECT_EQ (s.k, 2.0f);
    EXPECT_EQ (s.m0, 1.0f);
    EXPECT_EQ (s.m1, 0.0f);
    EXPECT_EQ (s.m2, 0.0f);
    EXPECT_EQ (s.a1, 0.25f);
    EXPECT_EQ (s.a2, 0.25f);
    EXPECT_EQ (s.a3, 0.25f);
    EXPECT_EQ (s.s1, 0.0f);
    EXPECT_EQ (s.s2, 0.0f);
}

TEST (DesignLimits, SvfOfABiquadHasTheSameDcAndNyquistGain)
{
    // A low shelf-like section: b = (1.2, -1.5, 0.5), a = (-1.6, 0.7).
    const BiquadSection b { 1.2, -1.5, 0.5, -1.6, 0.7 };
    // For these numbers, DC is z = 1, giving (1.2 - 1.5 + 0.5) / (1 - 1.6 + 0.7) = 0.2 / 0.1 = 2.
    // Nyquist is z = -1, giving 3.2 / 3.3 ≈ 0.97.
    const auto s = toSvfStage (b);
    // At DC the SVF gives m0 + m2 (band-pass and high-pass parts vanish); at Nyquist m0.
    const double dc = (b.b0 + b.b1 + b.b2) / (1.0 + b.a1 + b.a2);
    const double nyquist = (b.b0 - b.b1 + b.b2) / (1.0 - b.a1 + b.a2);
    EXPECT_NEAR (s.m0 + s.m2, dc, 1e-5 * std::abs (dc));
    EXPECT_NEAR (s.m0, nyquist, 1e-6 * std::abs (nyquist));
}

// The level in dB of a stage's steady response to a sine of `hz` (DC and Nyquist included), found by
// running the stage sample by sample as the renderer does:
//   u1 = a1 s1 + a2 (v - s2), u2 = s2 + a2 s1 + a3 (v - s2), y = m0 v + m1 u1 + m2 u2,
//   s1 = 2 u1 - s1, s2 = 2 u2 - s2.
double measuredGainDb (const SvfStage& st, double hz, double fs)
{
    // w is in radians per sample; at Nyquist it is π, so the input cos(πn) alternates between +1
    // and -1.
    const double w = 2.0 * std::numbers::pi * hz / fs;
    double s1 = 0.0, s2 = 0.0, re = 0.0, im = 0.0;
    // At 48 kHz, 48000 samples is one second, so every whole-hertz test tone completes whole
    // periods. The cross terms in the correlation sums then cancel instead of leaving a
    // partial-period residue.
    const int settle = 48000, measure = 48000; // measure: a whole number of periods of every case
    for (int n = 0; n < settle + measure; ++n)
    {
        const double v = std::cos (w * n);
        const double u1 = st.a1 * s1 + st.a2 * (v - s2);
        const double u2 = s2 + st.a2 * s1 + st.a3 * (v - s2);
        const double y = st.m0 * v + st.m1 * u1 + st.m2 * u2;
        s1 = 2.0 * u1 - s1;
        s2 = 2.0 * u2 - s2;
        if (n >= settle)
        {
            // Correlating the output with cosine and sine of the input phase gives the real and
            // imaginary parts of the stage's response, times the window length.
            re += y * std::cos (w * n);
            im += y * std::sin (w * n);
        }
    }
    // For a mid-band tone, cos² averages to one half, so a response of amplitude A sums to
    // A·measure/2 and the factor 2 restores A. At DC and Nyquist the sine term is zero and cos² is
    // 1, so no factor is needed.
    const double scale = (hz == 0.0 || 2.0 * hz == fs) ? 1.0 : 2.0; // a real sine's power splits in two
    return 20.0 * std::log10 (scale * std::hypot (re, im) / measure);
}

TEST (DesignLimits, SvfStageHasItsFiltersTextbookGainsAtKnownFrequencies)
{
    // Textbook (bilinear) filters at 48 kHz with gains known in closed form: a peaking stage's gain
    // at its centre is its boost and 0 dB at DC and Nyquist; a low or high pass of quality Q reads Q
    // at its corner, 0 dB in its pass band; a shelf reaches its gain at the far end.
    constexpr double fs = 48000.0;
    const auto peaking = [] (double hz, double gainDb, double q) {
        // a is 10^(gain/40), the square root of the linear gain, as the bilinear peaking form uses
        // it; +6 dB gives a ≈ 1.41.
        const double a = std::pow (10.0, gainDb / 40.0), w = 2.0 * std::numbers::pi * hz / fs;
        const double alpha = std::sin (w) / (2.0 * q), a0 = 1.0 + alpha / a;
        return BiquadSection { (1.0 + alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * a) / a0,
                               -2.0 * std::cos (w) / a0, (1.0 - alpha / a) / a0 };
    };
    // One builder serves both passes: they share the denominator, and the numerator is (1 ∓ cos w)
    // / 2, with the middle coefficient's sign flipped for the high pass.
    const auto pass = [] (double hz, double q, bool high) {
        const double w = 2.0 * std::numbers::pi * hz / fs, alpha = std::sin (w) / (2.0 * q);
        const double c = std::cos (w), a0 = 1.0 + alpha, b = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        return BiquadSection { b / a0, (high ? -2.0 : 2.0) * b / a0, b / a0, -2.0 * c / a0, (1.0 - alpha) / a0 };
    };
    const auto highShelf = [] (double hz, double gainDb) { // shelf slope 1
        const double a = std::pow (10.0, gainDb / 40.0), w = 2.0 * std::numbers::pi * hz / fs;
        // With shelf slope 1, the shelf's alpha reduces to sin(w)/2 · √2.
        const double alpha = std::sin (w) / 2.0 * std::sqrt (2.0), c = std::cos (w), sa = 2.0 * std::sqrt (a) * alpha;
        const double a0 = (a + 1.0) - (a - 1.0) * c + sa;
        return BiquadSection { a * ((a + 1.0) + (a - 1.0) * c + sa) / a0, -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0,
                               a * ((a + 1.0) + (a - 1.0) * c - sa) / a0, 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0,
                               ((a + 1.0) - (a - 1.0) * c - sa) / a0 };
    };
    const double qDb = 20.0 * std::log10 (0.7071067811865476); // -3.0103 dB

    struct Case
    {
        const char* name;
        BiquadSection section;
        double hz, expectedDb;
    };
    // At its corner frequency a slope-1 shelf gives half its dB gain, so the +4 dB shelf reads 2
    // dB at 3 kHz.
    const Case cases[] {
        { "peak +6 dB at 1 kHz, centre", peaking (1000.0, 6.0, 1.0), 1000.0, 6.0 },
        { "peak +6 dB at 1 kHz, DC", peaking (1000.0, 6.0, 1.0), 0.0, 0.0 },
        { "peak +6 dB at 1 kHz, Nyquist", peaking (1000.0, 6.0, 1.0), 24000.0, 0.0 },
        { "peak -9 dB at 150 Hz Q 4, centre", peaking (150.0, -9.0, 4.0), 150.0, -9.0 },
        { "peak -9 dB at 150 Hz Q 4, 12 kHz", peaking (150.0, -9.0, 4.0), 12000.0, 0.0 },
        { "low pass 2 kHz Q 0.7071, corner", pass (2000.0, 0.7071067811865476, false), 2000.0, qDb },
        { "low pass 2 kHz Q 0.7071, DC", pass (2000.0, 0.7071067811865476, false), 0.0, 0.0 },
        { "low pass 500 Hz Q 2, corner", pass (500.0, 2.0, false), 500.0, 20.0 * std::log10 (2.0) },
        { "high pass 300 Hz Q 0.7071, corner", pass (300.0, 0.7071067811865476, true), 300.0, qDb },
        { "high pass 300 Hz Q 0.7071, Nyquist", pass (300.0, 0.7071067811865476, true), 24000.0, 0.0 },
        { "high shelf +4 dB at 3 kHz, Nyquist", highShelf (3000.0, 4.0), 24000.0, 4.0 },
        { "high shelf +4 dB at 3 kHz, centre", highShelf (3000.0, 4.0), 3000.0, 2.0 },
        { "high shelf +4 dB at 3 kHz, DC", highShelf (3000.0, 4.0), 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Single-precision coefficients: a few thousandths of a dB at most.
        EXPECT_NEAR (measuredGainDb (toSvfStage (c.section), c.hz, fs), c.expectedDb, 0.005);
    }
}

TEST (DesignLimits, DecayBucketsAndDiffusers)
{
    // Strictly above: a decay on a bucket's edge takes the next bucket; past the last edge, 8 s.
    const std::pair<double, double> buckets[] { { 0.1, 0.5 },         { 0.2, 0.5 },         { 0.5, 1.0 },
                                                { 1.99, 2.0 },        { 2.0, 4.0 },         { 4.0, 8.000000001 },
                                                { 7.5, 8.000000001 }, { 7.9, 8.000000001 }, { 8.0, 8.000000001 },
                                                { 8.000000001, 8.0 }, { 8.5, 8.0 },         { 12.0, 8.0 },
                                                { std::nan (""), 8.0 } };
    // Each pair is a decay in seconds and the bucket it must map to. The 2.0 → 4.0 and 8.0 →
    // 8.000000001 pairs show that a value on an edge belongs to the next bucket. A NaN decay must
    // land on the 8 s result rather than in any bucket.
    for (const auto& [decay, bucket] : buckets)
    {
        SCOPED_TRACE (decay);
        EXPECT_EQ (decayBucketFor (decay), bucket);
    }

    LateDesign late;
    setLateDiffusers (late, 48000.0);
    // These are the same delays planDiffuserDelays gives at 48 kHz, so the record and the energy
    // model agree.
    EXPECT_EQ (late.diffuserDelay[0], (std::array<std::int32_t, 4> { 16, 24, 38, 58 }));
    EXPECT_EQ (late.diffuserDelay[1], (std::array<std::int32_t, 4> { 17, 27, 41, 61 }));
    // At 100 Hz the scaled delays would fall below one sample, and each is clamped to one.
    setLateDiffusers (late, 100.0); // very low rates still give at least one sample
    EXPECT_EQ (late.diffuserDelay[0][0], 1);
}

TEST (DesignLimits, FdnSignsAreSeededAndOutputWeightsFollowBitParity)
{
    LateDesign a, b, c;
    setFdnSigns (a, 20261019u);
    setFdnSigns (b, 20261019u);
    setFdnSigns (c, 7u);
    // Signs depend only on the seed: equal seeds give identical vectors, and a different seed
    // gives a different one.
    EXPECT_EQ (a.fdnSign, b.fdnSign);
    EXPECT_NE (a.fdnSign, c.fdnSign);
    for (const float s : a.fdnSign)
        EXPECT_TRUE (s == 1.0f || s == -1.0f);

    setFdnOutputWeights (a);
    // Each checked weight is ±0.25; with 16 lines, 16 · 0.25² = 1. The sign is negative when line
    // & mask has an odd bit count, with mask 5 for left and 10 for right. For example, 2 & 10 = 2
    // has one bit, giving -0.25 on the right.
    EXPECT_EQ (a.fdnOutLeft[0], 0.25f);
    EXPECT_EQ (a.fdnOutRight[0], 0.25f);
    EXPECT_EQ (a.fdnOutLeft[1], -0.25f);  // 1 & 5 = 1
    EXPECT_EQ (a.fdnOutRight[1], 0.25f);  // 1 & 10 = 0
    EXPECT_EQ (a.fdnOutLeft[5], 0.25f);   // 5 & 5 has two bits
    EXPECT_EQ (a.fdnOutRight[10], 0.25f); // 10 & 10 has two bits
    EXPECT_EQ (a.fdnOutRight[2], -0.25f);
}

TEST (DesignRoomEntry, PredelayRoundsToWholeSamplesAt48kHz)
{
    // Steps are 1/48 ms, one sample at 48 kHz. For example, 0.01 ms is 0.48 samples and rounds to
    // 0, while 0.03 ms is 1.44 samples and rounds to one sample.
    EXPECT_EQ (roundPredelayMs (10.0), 10.0);
    EXPECT_EQ (roundPredelayMs (0.01), 0.0);
    EXPECT_EQ (roundPredelayMs (1.0 / 96.0), 1.0 / 48.0); // half a sample rounds away from zero
    EXPECT_EQ (roundPredelayMs (0.03), 1.0 / 48.0);
}
} // namespace
