/*
 * Tests the stage that mixes dry, wet and direct signals into the output, set through setParams
 * and run through mix or smoothEarlyLate after prepare. The second argument of setParams decides
 * the move: true snaps the gains straight to the new targets, false ramps toward them over many
 * blocks. The checks read a settled last sample to pin exact gains, or sample points along a ramp
 * to time it.
 */
#include "engine/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using qv::room::OutputParams;
using qv::room::OutputStage;

// Every timing below is measured in samples at this rate, for example 0.06 s is 2880 samples.
constexpr double kRate = 48000.0;

// Runs the stage over `total` samples in 128-sample chunks with constant dry, wet and direct
// signals and returns the left output.
std::vector<float> run (OutputStage& stage, int total, float dry, float wetL, float wetR, float direct,
                        std::vector<float>* right = nullptr)
{
    std::vector<float> outL (static_cast<std::size_t> (total)), outR (outL.size());
    float d[128], wl[128], wr[128], di[128];
    for (int i = 0; i < 128; ++i)
    {
        d[i] = dry;
        wl[i] = wetL;
        wr[i] = wetR;
        di[i] = direct;
    }
    // The last chunk is shorter when `total` is not a multiple of 128; a total of 1 makes a single
    // call with m = 1.
    for (int done = 0; done < total; done += 128)
    {
        const int m = std::min (128, total - done);
        // Direct buffers go in only while the stage reports the direct path active; otherwise mix
        // gets null direct pointers, so a direct input is ignored once the path is off.
        const bool active = stage.directActive();
        stage.mix (d, d, wl, wr, active ? di : nullptr, active ? di : nullptr, outL.data() + done, outR.data() + done, m);
    }
    if (right != nullptr)
        *right = outR;
    return outL;
}

OutputParams params (double mix, double outputDb = 0.0)
{
    OutputParams p;
    p.mix = mix;
    p.outputDb = outputDb;
    return p;
}

TEST (OutputStage, MixZeroSettledIsTheDryInputBitForBit)
{
    OutputStage stage;
    stage.prepare (kRate);
    stage.setParams (params (0.0), true);
    std::vector<float> in (128);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin (0.37f * static_cast<float> (i)) * 0.8f + 1e-7f * static_cast<float> (i);
    std::vector<float> wet (128, 0.9f), outL (128), outR (128);
    stage.mix (in.data(), in.data(), wet.data(), wet.data(), nullptr, nullptr, outL.data(), outR.data(), 128);
    EXPECT_EQ (outL, in);
    EXPECT_EQ (outR, in);

    // In place as well.
    auto inPlace = in;
    stage.mix (inPlace.data(), inPlace.data(), wet.data(), wet.data(), nullptr, nullptr, inPlace.data(), inPlace.data(), 128);
    EXPECT_EQ (inPlace, in);
}

TEST (OutputStage, EqualPowerMixAndOutputLevel)
{
    struct Row
    {
        double mix, outputDb;
        double dryGain, wetGain;
    };
    // The gains follow an angle of mix x pi/2, so 0.5 gives about 0.7071 each. Mix is clamped to
    // 0..1, which the rows at 1.7 and -0.2 check. An output of -6 dB scales both gains by
    // 10^(-0.3), about 0.501.
    const Row rows[] {
        { 0.5, 0.0, std::cos (M_PI / 4), std::sin (M_PI / 4) },
        { 0.25, 0.0, std::cos (M_PI / 8), std::sin (M_PI / 8) },
        { 1.0, 0.0, 0.0, 1.0 },
        { 1.7, 0.0, 0.0, 1.0 },
        { -0.2, 0.0, 1.0, 0.0 },
        { 0.5, -6.0, std::cos (M_PI / 4) * std::pow (10.0, -0.3), std::sin (M_PI / 4) * std::pow (10.0, -0.3) },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "mix " << row.mix << " output " << row.outputDb);
        OutputStage stage;
        stage.prepare (kRate);
        stage.setParams (params (row.mix, row.outputDb), true);
        // Both runs use the same settled stage, so each last sample is just that path's gain times
        // an input of 1.
        const auto dryOnly = run (stage, 128, 1.0f, 0.0f, 0.0f, 0.0f);
        const auto wetOnly = run (stage, 128, 0.0f, 1.0f, 1.0f, 0.0f);
        EXPECT_NEAR (dryOnly.back(), row.dryGain, 1e-6);
        EXPECT_NEAR (wetOnly.back(), row.wetGain, 1e-6);
    }
}

TEST (OutputStage, EarlyLateBalanceLowersOneSideOnly)
{
    for (const double db : { 6.0, -6.0, 0.0 })
    {
        SCOPED_TRACE (db);
        OutputStage stage;
        stage.prepare (kRate);
        OutputParams p;
        p.earlyLateDb = db;
        stage.setParams (p, true);
        float earlyL[64], earlyR[64], lateL[64], lateR[64];
        for (int i = 0; i < 64; ++i)
        {
            earlyL[i] = earlyR[i] = 1.0f;
            lateL[i] = lateR[i] = 0.0f;
        }
        stage.smoothEarlyLate (earlyL, earlyR, lateL, lateR, 64);
        // The balanced sum is read back from the late buffers, which is where the stage writes its
        // result.
        const float earlyOnly = lateL[63];
        for (int i = 0; i < 64; ++i)
        {
            earlyL[i] = earlyR[i] = 0.0f;
            lateL[i] = lateR[i] = 1.0f;
        }
        stage.smoothEarlyLate (earlyL, earlyR, lateL, lateR, 64);
        const float lateOnly = lateR[63];
        // 0.501187 is 10^(-6/20). A positive balance lowers only the early part and a negative one
        // only the late part; 0 dB leaves both at unity.
        EXPECT_NEAR (earlyOnly, db > 0 ? 0.501187 : 1.0, 1e-6);
        EXPECT_NEAR (lateOnly, db < 0 ? 0.501187 : 1.0, 1e-6);
    }
}

TEST (OutputStage, WidthIsLimitedToZeroToOneAndAHalf)
{
    auto sideOut = [] (double width) {
        OutputStage stage;
        stage.prepare (kRate);
        OutputParams p = params (1.0);
        p.width = width;
        stage.setParams (p, true);
        std::vector<float> right;
        const auto left = run (stage, 128, 0.0f, 1.0f, 0.0f, 0.0f, &right);
        return std::pair { left.back(), right.back() };
    };
    // With wet left 1 and right 0, mid and side are both 0.5. At the clamped width 1.5, left is
    // 0.5 + 0.75 = 1.25 and right is 0.5 - 0.75 = -0.25. Width 2 must match that, and -1 clamps to
    // 0, giving mono 0.5 on both sides.
    const auto [l2, r2] = sideOut (2.0);
    const auto [l15, r15] = sideOut (1.5);
    EXPECT_EQ (l2, l15);
    EXPECT_EQ (r2, r15);
    EXPECT_FLOAT_EQ (l15, 1.25f);
    EXPECT_FLOAT_EQ (r15, -0.25f);
    const auto [lm, rm] = sideOut (-1.0);
    EXPECT_FLOAT_EQ (lm, 0.5f);
    EXPECT_FLOAT_EQ (rm, 0.5f);
}

TEST (OutputStage, BypassRampsToTheDryInputAtUnityWhateverTheOutputLevel)
{
    for (const double outputDb : { -12.0, 0.0, 9.0 })
    {
        SCOPED_TRACE (outputDb);
        OutputStage stage;
        stage.prepare (kRate);
        stage.setParams (params (0.6, outputDb), true);
        auto p = params (0.6, outputDb);
        p.bypass = true;
        stage.setParams (p, false);
        // The 50 ms ramp plus the 5 ms smoother: within 3 % after 60 ms, exactly dry once the
        // smoother has settled (about 142 ms).
        const auto out = run (stage, static_cast<int> (0.16 * kRate), 0.5f, 0.3f, 0.3f, 0.0f);
        EXPECT_NE (out[static_cast<std::size_t> (0.02 * kRate)], 0.5f); // still moving at 20 ms
        EXPECT_NEAR (out[static_cast<std::size_t> (0.06 * kRate)], 0.5f, 0.015f);
        EXPECT_EQ (out.back(), 0.5f);
        // After bypass the dry gain ends at exactly 1 and the wet gain at 0, not at the output
        // level, which is why every outputDb row must land on 0.5.
        EXPECT_TRUE (stage.dry().settledAt (1.0));
        EXPECT_TRUE (stage.wet().settledAt (0.0));
    }
}

TEST (OutputStage, DirectTurnsInactiveOnlyOnceItsGainHasSettled)
{
    OutputStage stage;
    stage.prepare (kRate);
    OutputParams on = params (1.0);
    on.directDb = 0.0;
    stage.setParams (on, true);
    EXPECT_TRUE (stage.directActive());

    OutputParams off = on;
    // A level of minus infinity dB is read as a silent direct path.
    off.directDb = -std::numeric_limits<double>::infinity();
    stage.setParams (off, false);
    int activeSamples = 0;
    std::vector<float> heard;
    std::vector<float> d (128, 0.0f), w (128, 0.0f), di (128, 1.0f), oL (128), oR (128);
    // The 48000-sample cap, one second, ends the loop even if the stage never goes inactive.
    while (stage.directActive() && activeSamples < 48000)
    {
        stage.mix (d.data(), d.data(), w.data(), w.data(), di.data(), di.data(), oL.data(), oR.data(), 128);
        heard.insert (heard.end(), oL.begin(), oL.end());
        activeSamples += 128;
    }
    // Audibly gone (below -26 dB) after about 55 ms, but inactive only once settled, about
    // 142 ms at 48 kHz: the 50 ms ramp, then the 5 ms smoother down to 1e-9.
    ASSERT_GT (heard.size(), static_cast<std::size_t> (0.055 * kRate));
    // 0.05 is about -26 dB. The checks at 45 ms and 55 ms bracket the audible end of the 50 ms
    // ramp.
    EXPECT_LT (std::abs (heard[static_cast<std::size_t> (0.055 * kRate)]), 0.05f);
    EXPECT_GT (std::abs (heard[static_cast<std::size_t> (0.045 * kRate)]), 0.05f);
    EXPECT_GT (activeSamples, static_cast<int> (0.138 * kRate));
    EXPECT_LT (activeSamples, static_cast<int> (0.146 * kRate));

    // Once the path is inactive, run passes null direct pointers, so a direct input of 1 must
    // leave silence.
    const auto silentDirect = run (stage, 128, 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ (silentDirect.back(), 0.0f);

    // A NaN direct level is a silent direct path.
    OutputParams nan = on;
    nan.directDb = std::numeric_limits<double>::quiet_NaN();
    stage.setParams (nan, true);
    EXPECT_FALSE (stage.directActive());
}

TEST (OutputStage, SnapAfterARampLandsOnTheTarget)
{
    OutputStage stage;
    stage.prepare (kRate);
    // Ramping from the defaults toward -20 dB and stopping after 256 samples, well inside the 50
    // ms (2400-sample) ramp, leaves the gain between its start and its target.
    stage.setParams (params (1.0, -20.0), false);
    run (stage, 256, 1.0f, 1.0f, 1.0f, 0.0f);
    stage.setParams (params (1.0, -20.0), true);
    // The snap has to land exactly on 10^(-20/20) = 0.1 in its very first sample, with no ramp
    // left over.
    const auto out = run (stage, 1, 0.0f, 1.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ (out[0], 0.1f);
    EXPECT_TRUE (stage.wet().settledAt (1.0));
}
} // namespace
