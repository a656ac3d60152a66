/*
 * Exercises LateSlot through its public calls. prepare sizes its buffers from the rate, and
 * loadFresh installs a design outright. compatibility grades a candidate design against the
 * playing one from 0 to 3, and load takes it with a cross-fade or refuses it at grade 3. Designs
 * come from the LateTestSupport.h helpers or from probeDesign below, whose output lands at a known
 * sample. Several tests build one slot in the plain form via forcePlainSimd and one in the AVX
 * form, then require bit-identical output. preclear wipes the memory in bounded steps so a later
 * loadFresh starts from silence.
 */
#include "engine/LateSlot.h"

#include "engine/CpuFeatures.h"

#include "LateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace
{
using namespace qv::room;
using namespace qv::room::test;
namespace rvb = qv::rvb;

// Every test starts from this preparation; the capacities expected below hold only with the three
// fixed values passed after the rate.
std::unique_ptr<LateSlot> preparedSlot (double rate = 48000.0)
{
    auto slot = std::make_unique<LateSlot>();
    slot->prepare (rate, 0.6, 0.14, 0.5);
    return slot;
}

TEST (LateSlot, CapacitiesFollowTheRate)
{
    struct Row
    {
        double rate;
        int tap, diffuser, fdn, bridge;
    };
    // The tap and bridge buffers are powers of two, 32768 up to 48 kHz and 65536 at 96 kHz. The
    // diffuser capacity is 2 ms rounded up (44100 × 0.002 = 88.2 gives 89). The FDN capacity is
    // rate × 0.14 plus one (48000 × 0.14 = 6720, plus one gives 6721).
    const Row rows[] { { 48000.0, 32768, 96, 6721, 32768 }, { 44100.0, 32768, 89, 6175, 32768 },
                       { 96000.0, 65536, 192, 13441, 65536 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        auto slot = preparedSlot (row.rate);
        EXPECT_EQ (slot->tapBufferLength(), row.tap);
        EXPECT_EQ (slot->diffuserCapacity(), row.diffuser);
        EXPECT_EQ (slot->fdn().capacity(), row.fdn);
        EXPECT_EQ (slot->bridgeBufferLength(), row.bridge);
        // A freshly prepared slot reports clean before anything has been loaded or processed.
        EXPECT_TRUE (slot->clean());
    }
}

TEST (LateSlot, CompatibilityGradesHowFarADesignIsFromThePlayingOne)
{
    using Change = std::function<void (rvb::room::LateDesign&)>;
    struct Row
    {
        const char* name;
        Change change;
        bool ignoreDelays;
        int grade;
    };
    // Touches only one mid equaliser stage, so a change that adds to it can only raise the grade
    // above the equaliser's.
    const auto eq = [] (rvb::room::LateDesign& d) { d.lateEqMid[1] = peakStage (3000.0, -2.0, 48000.0); };
    // Grade 0 is identical, 1 is equaliser-only, 2 is values that can fade (tap gains and delays,
    // FDN gains and coefficients, coherence), and 3 is anything structural. With ignoreDelays set,
    // FDN delay changes stop counting, though other changes keep their grade. A NaN still counts
    // as a change and grades 2.
    const Row rows[] {
        { "identical", [] (rvb::room::LateDesign&) {}, false, 0 },
        { "equaliser only", eq, false, 1 },
        { "one side stage fewer", [] (rvb::room::LateDesign& d) { d.lateEqSideCount = 1; }, false, 1 },
        { "equaliser and one tap gain", [&] (rvb::room::LateDesign& d) { eq (d); d.lateTapGain[2] = 0.3f; }, false, 2 },
        { "one tap delay", [] (rvb::room::LateDesign& d) { d.lateTapDelay[0] += 1; }, false, 2 },
        { "one FDN gain", [] (rvb::room::LateDesign& d) { d.fdnGain[4] *= 0.99f; }, false, 2 },
        { "a NaN FDN coefficient", [] (rvb::room::LateDesign& d) { d.fdnC3[0][2] = std::nanf (""); }, false, 2 },
        { "one coherence value", [] (rvb::room::LateDesign& d) { d.coherenceSin[1] = 0.2f; }, false, 2 },
        { "one FDN sign", [] (rvb::room::LateDesign& d) { d.fdnSign[7] = -d.fdnSign[7]; }, false, 3 },
        { "one output weight", [] (rvb::room::LateDesign& d) { d.fdnOutRight[3] = -d.fdnOutRight[3]; }, false, 3 },
        { "injection line", [] (rvb::room::LateDesign& d) { d.injectMid[1] = 8; }, false, 3 },
        { "diffuser gain", [] (rvb::room::LateDesign& d) { d.diffuserGain = 0.5f; }, false, 3 },
        { "diffuser delay", [] (rvb::room::LateDesign& d) { d.diffuserDelay[1][2] += 1; }, false, 3 },
        { "bridge switched on", [] (rvb::room::LateDesign& d) { d.bridgeOn = true; }, false, 3 },
        { "coherence edge", [] (rvb::room::LateDesign& d) { d.coherenceEdgeHz[1] = 1414.0; }, false, 3 },
        { "five taps", [] (rvb::room::LateDesign& d) { d.lateTapCount = 5; }, false, 3 },
        { "tap history too long", [] (rvb::room::LateDesign& d) { d.lateBufferNeed = 32769; }, false, 3 },
        { "a longer equaliser chain", [] (rvb::room::LateDesign& d) { d.lateEqMidCount = 3; }, false, 3 },
        { "one FDN delay", [] (rvb::room::LateDesign& d) { d.fdnDelay[0] += 1; }, false, 3 },
        { "every FDN delay, delays ignored", [] (rvb::room::LateDesign& d) { for (auto& v : d.fdnDelay) v += 3; }, true, 0 },
        { "delays and a gain, delays ignored",
          [] (rvb::room::LateDesign& d) { for (auto& v : d.fdnDelay) v += 3; d.fdnGain[0] = 0.5f; }, true, 2 },
    };
    const auto base = makeLateDesign (48000.0);
    auto slot = preparedSlot();
    // compatibility is only a query: every row is graded against this same playing base design.
    ASSERT_TRUE (slot->loadFresh (*base));
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto d = std::make_unique<rvb::room::LateDesign> (*base);
        row.change (*d);
        EXPECT_EQ (slot->compatibility (*d, row.ignoreDelays), row.grade);
    }
}

TEST (LateSlot, AFreshOneStageChainNeverSwallowsALongerEqualiser)
{
    // A slot started with a silent one-stage equaliser; the same room then asks for nine stages.
    auto silent = makeLateDesign (48000.0);
    silenceToOneStage (*silent);
    const auto nine = withNineStages (*silent, 48000.0);
    auto slot = preparedSlot();
    ASSERT_TRUE (slot->loadFresh (*silent));
    // A longer equaliser chain grades 3 whether or not delays are ignored, and load refuses it,
    // leaving the one-stage design playing.
    EXPECT_EQ (slot->compatibility (*nine, false), 3);
    EXPECT_EQ (slot->compatibility (*nine, true), 3);
    EXPECT_FALSE (slot->load (*nine, false));
    // A fresh slot takes it whole and sounds.
    ASSERT_TRUE (slot->loadFresh (*nine));
    EXPECT_EQ (slot->compatibility (*nine, false), 0);
    const auto in = noise (128 * 100, 4);
    float outL[128], outR[128];
    double energy = 0.0;
    for (std::size_t i = 0; i < in.size(); i += 128)
    {
        // Every call here is 128 samples long, so the final flag is true on each one, matching the
        // other tests' rule of setting it when the chunk ends on a multiple of 128.
        slot->process (in.data() + i, in.data() + i, outL, outR, 128, true);
        for (int k = 0; k < 128; ++k)
            energy += static_cast<double> (outL[k]) * outL[k];
    }
    // Guards against the nine-stage design loading but playing silence.
    EXPECT_GT (energy, 1.0);
}

// A slot whose network is a pure delay of 100 samples with no feedback and whose only tap reads
// the diffused mid signal (4 diffusers of one sample each), so its left output is the tap's
// weighted mid signal 104 samples later.
std::unique_ptr<rvb::room::LateDesign> probeDesign (int tapDelay, float tapGain)
{
    // Only the fields set here are given values; everything else keeps LateDesign's defaults.
    auto d = std::make_unique<rvb::room::LateDesign>();
    d->lateTapCount = 1;
    d->lateTapDelay[0] = tapDelay;
    d->lateTapInterp[0] = { 1.0f, 0.0f, 0.0f, 0.0f };
    d->lateTapGain[0] = tapGain;
    d->lateBufferNeed = 240;
    d->diffuserDelay = { { { 1, 1, 1, 1 }, { 1, 1, 1, 1 } } };
    d->diffuserGain = 0.0f;
    // Zero gain on every line removes feedback, so each line is a plain 100-sample delay.
    for (std::size_t i = 0; i < 16; ++i)
    {
        d->fdnDelay[i] = 100;
        d->fdnSign[i] = 1.0f;
        d->fdnGain[i] = 0.0f;
        // The injection at line 3 reaches line i with the sign of the Hadamard row.
        d->fdnOutLeft[i] = (__builtin_popcount (static_cast<unsigned> (3 & i)) % 2) != 0 ? -0.25f : 0.25f;
    }
    d->coherenceCos[0] = 1.0f;
    return d;
}

// Runs in 32-sample chunks, so in.size() must be a multiple of 32, as 512, 8000, 48000 and 9600
// all are. `before` runs at each chunk start, letting a test load a design at an exact sample.
// Only the left output is returned.
std::vector<float> runSlot (LateSlot& slot, const std::vector<float>& in, const std::function<void (std::size_t)>& before = {})
{
    std::vector<float> left (in.size()), right (in.size());
    for (std::size_t i = 0; i < in.size(); i += 32)
    {
        if (before)
            before (i);
        // The flag is true on the chunk starting at i % 128 == 96, the one that ends on a
        // 128-sample boundary.
        slot.process (in.data() + i, in.data() + i, left.data() + i, right.data() + i, 32, i % 128 == 96);
    }
    return left;
}

TEST (LateSlot, ATapWithDelayOneReadsTheCurrentDiffusedSample)
{
    auto slot = preparedSlot();
    ASSERT_TRUE (slot->loadFresh (*probeDesign (1, 0.75f)));
    std::vector<float> in (512, 0.0f);
    // An impulse at 10 arrives at 10 + 4 diffuser samples + 100 FDN samples = 114. A delay of 1
    // adds nothing, so the tap reads the sample diffused in that same step.
    in[10] = 1.0f;
    const auto out = runSlot (*slot, in);
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ (out[i], i == 114 ? 0.75f : 0.0f) << i;
}

// The AVX input equaliser may keep samples in flight between chunks; the slot lets it only while
// no tap reads that far back. Against the plain form (which never does), bit for bit: taps from
// one sample to well past the nine-stage chain, chunks of every length, and a cross-fade from a
// long tap to a short one.
TEST (LateSlot, TapsNeverReadWhatTheEqualiserStillHolds)
{
    if (! avxAllowed())
        GTEST_SKIP() << "no AVX on this machine: the plain form never carries";
    const auto in = noise (9000, 7);
    // The delays straddle the short end of the chain's reach and include one far beyond it.
    for (const int delay : { 1, 5, 8, 9, 10, 300 })
    {
        SCOPED_TRACE (delay);
        const auto design = withNineStages (*probeDesign (delay, 0.75f), 48000.0);
        // delay - 290 is clamped to at least 1: for 300 the shorter tap is 10, for the others it
        // is 1.
        const auto shorter = withNineStages (*probeDesign (std::max (1, delay - 290), 0.5f), 48000.0);
        std::vector<float> out[2];
        for (const bool plain : { true, false })
        {
            // The form is fixed when the slot is prepared, so the override is cleared at once and
            // does not leak into later slots or tests.
            forcePlainSimd (plain);
            auto slot = preparedSlot();
            forcePlainSimd (false);
            ASSERT_TRUE (slot->loadFresh (*design));
            auto& left = out[plain ? 0 : 1];
            left.resize (in.size());
            std::vector<float> right (in.size());
            // Seven odd chunk lengths, including 1 and 3, so chunks both split and cross the
            // 128-sample boundaries.
            const int sizes[] { 32, 7, 128, 1, 60, 3, 9 };
            for (std::size_t i = 0, k = 0; i < in.size(); ++k)
            {
                // After the load the shorter design grades 0, so exactly one cross-fade happens,
                // at the first seventh chunk past sample 5000.
                if (i >= 5000 && k % 7 == 0 && slot->compatibility (*shorter, false) != 0)
                {
                    ASSERT_TRUE (slot->load (*shorter, false));
                }
                const auto n = std::min<std::size_t> (static_cast<std::size_t> (sizes[k % 7]), in.size() - i);
                slot->process (in.data() + i, in.data() + i, left.data() + i, right.data() + i, static_cast<int> (n),
                               (i + n) % 128 == 0);
                i += n;
            }
        }
        EXPECT_EQ (out[0], out[1]);
        EXPECT_GT (*std::max_element (out[1].begin(), out[1].end()), 0.01f); // it sounded
    }
}

// The AVX form runs the diffusers eight samples to a register when every delay is eight or more,
// stretch by stretch between wraps: through chunks of every length, both outputs must equal the
// plain form's bit for bit, at the shortest delay that form takes, at the capacity, and with one
// delay too short for it.
TEST (LateSlot, DiffusersGiveTheSameBitsInEitherForm)
{
    if (! avxAllowed())
        GTEST_SKIP() << "no AVX on this machine: only the plain form runs";
    using Delays = std::array<std::array<std::int32_t, 4>, 2>;
    // Rows: all delays at 8, the shortest the AVX form takes; mixed delays; delays at the capacity
    // of 96; and one delay of 7 that forces the plain path.
    const Delays rows[] { { { { 8, 8, 8, 8 }, { 8, 8, 8, 8 } } },
                          { { { 16, 24, 38, 58 }, { 17, 27, 41, 61 } } },
                          { { { 96, 9, 33, 95 }, { 10, 96, 8, 47 } } },
                          { { { 7, 8, 9, 96 }, { 8, 8, 8, 8 } } } };
    const auto left = noise (9000, 21), right = noise (9000, 22);
    // The nine lengths sum to 265, so chunk edges drift against every diffuser wrap.
    const int sizes[] { 32, 7, 128, 1, 60, 3, 9, 8, 17 };
    for (const auto& delays : rows)
    {
        SCOPED_TRACE (::testing::Message() << "mid " << delays[0][0] << ", side " << delays[1][0] << " ...");
        auto design = makeLateDesign (48000.0);
        design->diffuserDelay = delays;
        design->diffuserGain = 0.7f;
        std::vector<float> out[2][2];
        for (const bool plain : { true, false })
        {
            forcePlainSimd (plain);
            auto slot = preparedSlot();
            forcePlainSimd (false);
            ASSERT_TRUE (slot->loadFresh (*design));
            auto& l = out[plain ? 0 : 1][0];
            auto& r = out[plain ? 0 : 1][1];
            l.resize (left.size());
            r.resize (left.size());
            for (std::size_t i = 0, k = 0; i < left.size(); ++k)
            {
                const auto n = std::min<std::size_t> (static_cast<std::size_t> (sizes[k % 9]), left.size() - i);
                slot->process (left.data() + i, right.data() + i, l.data() + i, r.data() + i, static_cast<int> (n),
                               (i + n) % 128 == 0);
                i += n;
            }
        }
        EXPECT_EQ (out[0][0], out[1][0]);
        EXPECT_EQ (out[0][1], out[1][1]);
        EXPECT_GT (*std::max_element (out[1][0].begin(), out[1][0].end()), 0.01f); // it sounded
    }
}

TEST (LateSlot, TapChangesCrossFadeOver40Ms)
{
    // p is chosen so that sin(π/4)^p = 10^-0.225, which puts each weight at -4.5 dB at the fade's
    // midpoint. Worked: ln 10^-0.225 ≈ -0.518 and ln √0.5 ≈ -0.347, giving p ≈ 1.49.
    const double p = std::log (std::pow (10.0, -0.225)) / std::log (std::sqrt (0.5));
    struct Row
    {
        const char* name;
        int newDelay;
        bool linear;
    };
    // Keeping delay 1 changes only the gain, which fades linearly. Moving the delay to 2 fades
    // with the sin^p power curve.
    const Row rows[] { { "gains only: linear", 1, true }, { "moved delay: sin^p", 2, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto slot = preparedSlot();
        ASSERT_TRUE (slot->loadFresh (*probeDesign (1, 0.5f)));
        const auto next = probeDesign (row.newDelay, 1.0f);
        // 3200 is a multiple of 32, so runSlot's callback fires exactly there.
        const std::size_t at = 3200; // a steady DC input by then
        const std::vector<float> in (8000, 1.0f);
        const auto out = runSlot (*slot, in, [&] (std::size_t i) {
            if (i == at)
            {
                EXPECT_EQ (slot->compatibility (*next, false), 2);
                EXPECT_TRUE (slot->load (*next, false));
            }
        });
        double worst = 0.0;
        for (std::size_t k = at - 200; k < at + 2400; ++k)
        {
            // Sample j of the fade (from 0) reaches the output 104 - 4 = 100 samples later (the
            // diffusers sit before the tap history).
            const double j = static_cast<double> (k) - static_cast<double> (at) - 100.0;
            // 1920 samples is 40 ms at 48 kHz. Because of the +1, the first faded sample already
            // carries weight 1/1920.
            const double g = std::clamp ((j + 1.0) / 1920.0, 0.0, 1.0);
            const double wNew = row.linear ? g : std::pow (std::sin (g * 3.14159265358979323846 / 2), p);
            const double wOld = row.linear ? 1.0 - g : std::pow (std::sin ((1.0 - g) * 3.14159265358979323846 / 2), p);
            // With a DC input, the expected output is the old gain 0.5 and the new gain 1.0, each
            // weighted. The window covers 100 steady samples before the fade, all of it, and the
            // settled end.
            worst = std::max (worst, std::abs (out[k] - (0.5 * wOld + 1.0 * wNew)));
        }
        EXPECT_LT (worst, 1e-6);
        if (! row.linear) // both weights at -4.5 dB at the midpoint
        {
            // At j = 959, g = 960 / 1920 = 0.5, so both weights are 10^-0.225 and the output is
            // 1.5 times that.
            EXPECT_NEAR (out[at + 100 + 959], 1.5 * std::pow (10.0, -0.225), 1e-6);
        }
        EXPECT_TRUE (slot->settled());
    }
}

// Loading the identical design keeps the slot settled, while a single changed tap gain starts a
// cross-fade.
TEST (LateSlot, AnIdenticalDesignStartsNoChangeOver)
{
    const auto base = makeLateDesign (48000.0);
    auto slot = preparedSlot();
    ASSERT_TRUE (slot->loadFresh (*base));
    EXPECT_TRUE (slot->load (*base, false));
    EXPECT_TRUE (slot->settled());
    auto other = std::make_unique<rvb::room::LateDesign> (*base);
    other->lateTapGain[0] = 0.1f;
    EXPECT_TRUE (slot->load (*other, false));
    EXPECT_FALSE (slot->settled());
}

TEST (LateSlot, PreclearingZeroesTheWholeMemoryInBoundedSteps)
{
    auto slot = preparedSlot();
    // Decay 2, doubled delays and a bridge make a design that fills much of the memory, so
    // clearing takes several steps.
    ASSERT_TRUE (slot->loadFresh (*makeLateDesign (48000.0, 2.0, 1.0, true)));
    const auto in = noise (48000, 9);
    runSlot (*slot, in);
    EXPECT_FALSE (slot->clean());
    // Each call clears at most `step` floats. Every call but the last must report unfinished, so
    // the number of calls is exactly the rounded-up quotient.
    const std::int64_t step = 512 * 128;
    const std::int64_t steps = (slot->memoryFloats() + step - 1) / step;
    for (std::int64_t s = 1; s < steps; ++s)
        ASSERT_FALSE (slot->preclear (step));
    EXPECT_TRUE (slot->preclear (step));
    // A fresh load on the clean slot starts from silence: no input, no output.
    ASSERT_TRUE (slot->loadFresh (*makeLateDesign (48000.0)));
    // All zeros out of zeros in shows nothing from the noise run survived the clearing.
    const auto out = runSlot (*slot, std::vector<float> (9600, 0.0f));
    for (const float v : out)
        ASSERT_EQ (v, 0.0f);
}

TEST (LateSlot, ADesignThatDoesNotFitIsRefusedWhole)
{
    using Change = std::function<void (rvb::room::LateDesign&)>;
    const std::pair<const char*, Change> rows[] {
        { "FDN delay beyond capacity", [] (rvb::room::LateDesign& d) { d.fdnDelay[3] = 6722; } },
        { "FDN delay 0", [] (rvb::room::LateDesign& d) { d.fdnDelay[3] = 0; } },
        { "diffuser delay 97", [] (rvb::room::LateDesign& d) { d.diffuserDelay[0][0] = 97; } },
        { "bridge history too long", [] (rvb::room::LateDesign& d) { d.bridgeOn = true; d.bridgeBufferNeed = 40000; } },
        { "injection line 16", [] (rvb::room::LateDesign& d) { d.injectSide[2] = 16; } },
        { "eleven equaliser stages", [] (rvb::room::LateDesign& d) { d.lateEqSideCount = 11; } },
        { "seven coherence edges", [] (rvb::room::LateDesign& d) { d.coherenceEdgeCount = 7; d.coherenceBandCount = 8; } },
    };
    const auto good = makeLateDesign (48000.0);
    for (const auto& [name, change] : rows)
    {
        SCOPED_TRACE (name);
        auto slot = preparedSlot();
        ASSERT_TRUE (slot->loadFresh (*good));
        auto bad = std::make_unique<rvb::room::LateDesign> (*good);
        change (*bad);
        EXPECT_FALSE (slot->loadFresh (*bad));
        EXPECT_EQ (slot->compatibility (*bad, false), 3);
        // A refused loadFresh leaves the previous design playing untouched.
        EXPECT_EQ (slot->compatibility (*good, false), 0); // unchanged
    }
}
} // namespace
