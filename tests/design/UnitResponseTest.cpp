/*
 * Tests the unit-response measurement of a 16-line feedback delay network: the minimum length and
 * its tail window, the first onset, repeatability, the single measurement step and line advance,
 * and a block-wise measurement that must match a step-by-step simulation bit for bit. It also
 * checks mostViolated from PlanSignal. smallNetwork supplies one fixed network that the tests
 * share.
 */
#include "design/BandAnalysis.h"
#include "design/UnitResponse.h"

#include "design/DesignC.h"
#include "design/FdnC.h"
#include "design/PlanSignal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <stdexcept>

using namespace qv::rvb::room::design;
using namespace qv::rvb::room::design::cp;

namespace
{
DesignC smallNetwork()
{
    DesignC d;
    // The 16 delays run from 202 to 607 samples. 607 / 48 ≈ 12.6, which rounds up to maxDelayMs
    // 13.
    d.delays = { 202, 217, 233, 251, 271, 291, 313, 337, 361, 391, 421, 451, 487, 523, 563, 607 };
    d.seed = kPlanFdnSeed;
    d.minDelay = 202;
    d.maxDelay = 607;
    d.maxDelayMs = 13;
    return d;
}
} // namespace

TEST (UnitResponse, LengthMustHoldTheLateWindow)
{
    const DesignC d = smallNetwork();
    // For this network the minimum is 3 × 13 + 1100 = 1139 ms.
    const int minimum = 3 * d.maxDelayMs + 1100;
    EXPECT_EQ (minimumUnitLengthMs (d), minimum);
    try
    {
        // One millisecond below the minimum must throw, with the message compared exactly.
        measureUnit (d, { 3 }, minimum - 1);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "unit-response length too short");
    }

    const UnitResp u = measureUnit (d, { 3, 12 }, minimum);
    EXPECT_EQ (u.lengthMs, minimum);
    // The tail starts at 3 × 13 + 100 = 139 ms, and its 1000 ms window ends exactly at the 1139 ms
    // length.
    EXPECT_EQ (u.tailStartMs, 3 * d.maxDelayMs + 100);
    EXPECT_EQ (u.tailStartMs + 1000, u.lengthMs); // the window ends at the last bin
    ASSERT_EQ (u.envelopes.size(), 2u);
    // Envelopes are keyed by injection line, then indexed by two channels and by analysis band.
    // Each envelope holds one bin per millisecond.
    for (const auto& [line, channels] : u.envelopes)
        for (int ch = 0; ch < 2; ++ch)
            for (int b = 0; b < kAnalysisBands; ++b)
            {
                SCOPED_TRACE (testing::Message() << "line " << line << " channel " << ch << " band " << b);
                EXPECT_EQ ((int) channels[(size_t) ch][(size_t) b].size(), minimum);
                const double tail = u.tailEnergy.at (line)[(size_t) ch][(size_t) b];
                EXPECT_TRUE (std::isfinite (tail));
                EXPECT_GT (tail, 0.0);
            }
}

TEST (UnitResponse, FirstSoundArrivesAfterTheShortestLine)
{
    const DesignC d = smallNetwork();
    const UnitResp u = measureUnit (d, kInjectionLines, minimumUnitLengthMs (d));
    // Nothing can reach the outputs before the shortest line, so the onset is sample 202.
    EXPECT_EQ (u.firstOnset, d.minDelay);
    EXPECT_EQ (u.envelopes.size(), 8u);

    // Lossless network: every line keeps sounding; the tail of a mid band holds a similar energy
    // in both channels and for every injection line.
    const double reference = u.tailEnergy.at (3)[0][3];
    for (const auto& [line, tails] : u.tailEnergy)
        for (int ch = 0; ch < 2; ++ch)
        {
            const double ratio = tails[(size_t) ch][3] / reference;
            EXPECT_GT (ratio, 0.5) << "line " << line;
            EXPECT_LT (ratio, 2.0) << "line " << line;
        }
}

TEST (UnitResponse, SameConfigurationMeasuresTheSame)
{
    const DesignC d = smallNetwork();
    // A repeated line is measured once, and its results equal those of a single-line request.
    const UnitResp a = measureUnit (d, { 6, 6 }, minimumUnitLengthMs (d));
    const UnitResp b = measureUnit (d, { 6 }, minimumUnitLengthMs (d));
    EXPECT_EQ (a.envelopes.size(), 1u);
    EXPECT_EQ (a.envelopes, b.envelopes);
    EXPECT_EQ (a.tailEnergy, b.tailEnergy);
}

TEST (UnitResponse, NoSoundBeforeTheShortestDelayGivesNoOnset)
{
    DesignC d = smallNetwork();
    // 60001 samples is far past the 1200 samples simulated below (25 ms), so no sound reaches the
    // outputs.
    d.delays[0] = 60001; // beyond the simulated span
    for (int i = 1; i < 16; ++i)
        d.delays[(size_t) i] = 60001 + 2 * i; // odd, co-primeness does not matter here
    // With maxDelayMs set to 0, the minimum length is 1100 ms, so the measureUnit call below is
    // accepted.
    d.maxDelayMs = 0;
    const LineMeasurement m = measureLine (d, 3, 1200, 1100, 100);
    EXPECT_EQ (m.onset, -1);
    const UnitResp u = measureUnit (d, { 3 }, 1100);
    EXPECT_EQ (u.firstOnset, -1);
}

TEST (UnitResponse, MeasurementStepKeepsEnergy)
{
    FdnC f;
    buildFdnC (f, smallNetwork(), true);
    double before = 0.0;
    // Each line holds one value at its own read position k; before is the sum of their squares.
    for (size_t k = 0; k < 16; ++k)
    {
        f.pos[k] = (int) k;
        const float v = std::sin (1.0f + 0.37f * (float) k);
        f.lines[k][(size_t) f.pos[k]] = v;
        before += (double) v * v;
    }
    std::array<float, 16> feedback {};
    float left = 0.0f, right = 0.0f;
    // The feedback's squared sum must equal the input energy within 1e-5 relative, and the left
    // output must equal the line values weighted by outL.
    fdnMeasureStep (f, feedback, left, right);
    double after = 0.0;
    double wantLeft = 0.0;
    for (size_t k = 0; k < 16; ++k)
    {
        after += (double) feedback[k] * feedback[k];
        wantLeft += (double) f.lines[k][(size_t) f.pos[k]] * f.outL[k];
    }
    EXPECT_NEAR (after, before, 1e-5 * before);
    EXPECT_NEAR (left, wantLeft, 1e-6);

    advanceLines (f);
    EXPECT_EQ (f.pos[0], 1);
    // At the last position, advancing wraps back to 0.
    f.pos[0] = f.len[0] - 1;
    advanceLines (f);
    EXPECT_EQ (f.pos[0], 0);
}

// The measurement runs the network in blocks of samples; its outputs must be the step-by-step
// network's, bit for bit, whatever the block tail (the onset at 202 falls inside a block).
TEST (UnitResponse, MeasuredLineIsTheStepByStepNetwork)
{
    const DesignC d = smallNetwork();
    const int line = 6, lengthMs = 30, tailStartMs = 5;
    // The sample counts include 203, one sample past the 202-sample onset, so the onset falls
    // inside a block.
    for (const long long samples : { 1LL, 9LL, 203LL, 1447LL })
    {
        SCOPED_TRACE (samples);
        FdnC f;
        buildFdnC (f, d, true);
        std::array<float, 16> injection {};
        for (size_t k = 0; k < 16; ++k)
            injection[k] = std::popcount ((unsigned) (line & f.perm[k])) % 2 == 0 ? 0.25f : -0.25f;
        std::array<std::vector<double>, 2> out;
        int onset = -1;
        std::array<float, 16> feedback {};
        for (long long t = 0; t < samples; ++t)
        {
            float left = 0.0f, right = 0.0f;
            fdnMeasureStep (f, feedback, left, right);
            for (size_t k = 0; k < 16; ++k)
            {
                const auto dst = (size_t) f.perm[k];
                // The feedback is written into the permuted destination line, with the impulse
                // added only at t = 0.
                f.lines[dst][(size_t) f.pos[dst]] = feedback[k] + injection[k] * (t == 0 ? 1.0f : 0.0f);
            }
            advanceLines (f);
            out[0].push_back (left);
            out[1].push_back (right);
            if (onset < 0 && (left != 0.0f || right != 0.0f))
                onset = (int) t;
        }
        // Energy envelopes of the two outputs in 1 ms bins from sample 0, over lengthMs bins.
        const auto bands = bandEnergyEnvelopesOfPair (out[0], out[1], 0.001, 0, lengthMs);

        const LineMeasurement m = measureLine (d, line, samples, lengthMs, tailStartMs);
        EXPECT_EQ (m.onset, onset);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t b = 0; b < (size_t) kAnalysisBands; ++b)
            {
                const auto& e = bands[ch][b];
                ASSERT_EQ (m.envelopes[ch][b].size(), e.size());
                for (size_t i = 0; i < e.size(); ++i)
                {
                    // The expected envelope applies the 0.25 / 0.5 / 0.25 smoothing with zeros
                    // beyond each end, and must match exactly.
                    const double smoothed = 0.25 * (i > 0 ? e[i - 1] : 0.0) + 0.5 * e[i]
                                            + 0.25 * (i + 1 < e.size() ? e[i + 1] : 0.0);
                    ASSERT_EQ (m.envelopes[ch][b][i], smoothed) << "channel " << ch << " band " << b << " bin " << i;
                }
            }
    }
}

TEST (PlanSignal, MostViolatedMarksEachColumnOnce)
{
    const std::vector<std::vector<double>> columns { { 1.0, 0.0 }, { 0.0, 1.0 }, { -1.0, 0.5 }, { -1.0, 0.5 } };
    std::vector<char> marks;
    std::vector<std::pair<int, double>> active;
    // With weights {1, 1}, the column values are 1, 1, -0.5 and -0.5. The most negative are the
    // tied columns 2 and 3, and the earlier one, 2, is returned and recorded with -0.5.
    EXPECT_EQ (mostViolated (columns, { 1.0, 1.0 }, marks, active), 2); // the earliest of equals
    // Asking again returns 2 but does not add a second active entry, as the size check below
    // shows.
    EXPECT_EQ (mostViolated (columns, { 1.0, 1.0 }, marks, active), 2);
    ASSERT_EQ (active.size(), 1u);
    EXPECT_EQ (active[0], (std::pair<int, double> { 2, -0.5 }));
    // With weights {0, -1}, column 1 scores -1, the lowest, and becomes the second active entry.
    EXPECT_EQ (mostViolated (columns, { 0.0, -1.0 }, marks, active), 1);
    EXPECT_EQ (active.size(), 2u);
    // With no columns, mostViolated returns -1.
    EXPECT_EQ (mostViolated ({}, { 1.0 }, marks, active), -1);
}
