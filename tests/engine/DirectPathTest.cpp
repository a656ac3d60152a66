/*
 * Checks the direct path: its fractional-delay interpolation, which designs it accepts, and how it
 * moves from one installed design to the next. It covers a glide on small delay moves, a
 * raised-cosine gain ramp, a sine-law or linear cross-fade on large or rerouted moves, and a
 * silent path when no taps remain. Every test prepares a path at 48 kHz with a first design, then
 * renders in 32-sample chunks. A new design is offered only at the start of a chunk. The last test
 * checks that taps left unheard for a while are rebuilt to match, bit for bit, a path that was
 * heard all along.
 */
#include "engine/DirectPath.h"

#include "support/SignalProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace qv::room;
using qv::test::sawtooth;
namespace rvb = qv::rvb;

constexpr double kRate = 48000.0;
constexpr int kControl = 32;
// This is 10^(-4.5/20), about 0.596: each side's weight halfway through a sine-law fade. The two
// together sum to about 1.19.
const float kMidpointWeight = static_cast<float> (std::pow (10.0, -0.225)); // -4.5 dB

// Builds a one-tap design with its other tap fields left at their defaults. Capsule and end
// default to 0, which routes the tap from the left input to the left output.
rvb::room::DirectPathDesign oneTap (double delay, float gain = 1.0f, int capsule = 0, int end = 0)
{
    rvb::room::DirectPathDesign d;
    d.tapCount = 1;
    d.taps[0].capsule = capsule;
    d.taps[0].end = end;
    d.taps[0].delay = delay;
    d.taps[0].gain = gain;
    return d;
}

// Renders `left`/`right` in control-interval chunks; installs[i] is offered before the chunk that
// starts at sample installs[i].first. Returns the two outputs.
struct Render
{
    std::vector<float> left, right;
};

// The sixth argument is true on every fourth chunk, the one that ends on a multiple of 128
// samples; the last argument, always true here, marks the path as heard. An install whose position
// is not a multiple of 32 is never offered.
Render render (DirectPath& path, const std::vector<float>& inL, const std::vector<float>& inR,
               const std::vector<std::pair<int, rvb::room::DirectPathDesign>>& installs = {})
{
    Render out { std::vector<float> (inL.size()), std::vector<float> (inL.size()) };
    const int n = static_cast<int> (inL.size());
    for (int start = 0; start < n; start += kControl)
    {
        for (const auto& [at, design] : installs)
            if (at == start)
                path.install (design);
        const int m = std::min (kControl, n - start);
        path.process (inL.data() + start, inR.data() + start, out.left.data() + start, out.right.data() + start, m,
                      (start + m) % 128 == 0, true);
    }
    return out;
}

// Uses EXPECT instead of ASSERT because a fatal assertion cannot return from a function that
// returns a value.
std::unique_ptr<DirectPath> prepared (const rvb::room::DirectPathDesign& first)
{
    auto p = std::make_unique<DirectPath>();
    p->prepare (kRate, 0.25);
    EXPECT_TRUE (p->loadFirst (first));
    return p;
}

TEST (DirectPath, FractionalDelayReadsTheLagrangeWeights)
{
    struct Case
    {
        double delay;
        int lead; // silent samples before the impulse: places the write position
    };
    // This equals the path's buffer size. The leads near it put the write position close to the
    // buffer's end, so the four interpolation reads wrap around.
    const int length = 16384;
    for (const auto c : { Case { 10.25, 0 }, Case { 10.25, length - 3 }, Case { 1.5, 0 }, Case { 1.5, length - 1 },
                          Case { 300.75, length - 100 }, Case { 16252.0, 7 }, Case { 77.0, 5 } })
    {
        SCOPED_TRACE (testing::Message() << "delay " << c.delay << ", lead " << c.lead);
        auto path = prepared (oneTap (c.delay, 0.5f));
        ASSERT_EQ (path->bufferSamples(), length);
        const int total = c.lead + static_cast<int> (c.delay) + 40;
        std::vector<float> in (static_cast<std::size_t> (total), 0.0f), silent (in.size(), 0.0f);
        in[static_cast<std::size_t> (c.lead)] = 1.0f;
        const auto out = render (*path, in, silent);
        const auto D = static_cast<int> (std::floor (c.delay));
        const auto f = static_cast<float> (c.delay - D);
        // These are the cubic Lagrange weights for the samples at D-1, D, D+1 and D+2. For f =
        // 0.25 they are -0.0546875, 0.8203125, 0.2734375 and -0.0390625, which sum to 1. An
        // integer delay gives 0, 1, 0, 0.
        const float expected[4] { -(f - 1.0f) * f * (f - 2.0f) / 6.0f, (f + 1.0f) * (f - 1.0f) * (f - 2.0f) / 2.0f,
                                  -(f + 1.0f) * f * (f - 2.0f) / 2.0f, (f + 1.0f) * f * (f - 1.0f) / 6.0f };
        for (int i = 0; i < total; ++i)
        {
            // The impulse at `lead` comes out over four samples, starting at lead + D - 1, each
            // scaled by the tap gain of 0.5.
            const int k = i - c.lead - (D - 1);
            const float want = (k >= 0 && k < 4) ? 0.5f * expected[k] : 0.0f;
            ASSERT_NEAR (out.left[static_cast<std::size_t> (i)], want, 1e-7f) << "sample " << i;
            ASSERT_EQ (out.right[static_cast<std::size_t> (i)], 0.0f);
        }
    }
}

TEST (DirectPath, RejectedDesignsLeaveTheOutputUnchanged)
{
    struct Case
    {
        const char* what;
        std::function<void (rvb::room::DirectPathDesign&)> change;
        bool accepted;
    };
    // From these cases, the accepted range is a delay from 1 to 16252 samples, capsule and end of
    // 0 or 1, and 0 to 8 taps.
    const std::vector<Case> cases {
        { "longest delay", [] (auto& d) { d.taps[0].delay = 16252.0; }, true },
        { "delay past the buffer", [] (auto& d) { d.taps[0].delay = 16253.0; }, false },
        { "delay below one sample", [] (auto& d) { d.taps[0].delay = 0.5; }, false },
        { "delay not a number", [] (auto& d) { d.taps[0].delay = std::nan (""); }, false },
        { "capsule 2", [] (auto& d) { d.taps[0].capsule = 2; }, false },
        { "end 2", [] (auto& d) { d.taps[0].end = 2; }, false },
        { "negative count", [] (auto& d) { d.tapCount = -1; }, false },
        { "eight taps", [] (auto& d) { d.tapCount = 8; for (auto& t : d.taps) t = d.taps[0]; }, true },
        { "nine taps", [] (auto& d) { d.tapCount = 9; }, false },
    };
    std::vector<float> in (4000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin (0.01f * static_cast<float> (i));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto design = oneTap (40.0, 0.7f);
        c.change (design);
        // The reference never sees the new design. An accepted design (delay 40, gain 0.7) must
        // change the output, and a rejected one must leave it exactly equal.
        auto reference = prepared (oneTap (20.0));
        auto path = prepared (oneTap (20.0));
        EXPECT_EQ (path->accepts (design), c.accepted);
        const auto want = render (*reference, in, in);
        const auto got = render (*path, in, in, { { 256, design } });
        if (c.accepted)
            EXPECT_NE (got.left, want.left);
        else
            EXPECT_EQ (got.left, want.left);
    }
}

TEST (DirectPath, SmallMoveGlides)
{
    const int period = 2048, n = 16000, installAt = 1024;
    const auto in = sawtooth (n, period);
    auto path = prepared (oneTap (100.0));
    const auto out = render (*path, in, in, { { installAt, oneTap (150.0) } });
    EXPECT_FALSE (path->isFading());
    int arrived = -1;
    double previous = 100.0;
    for (int i = installAt; i < n; ++i)
    {
        const int phase = i % period;
        // The delay is at most 150 samples plus the interpolation span, so up to phase 160 a read
        // can still straddle the saw's wrap.
        if (phase < 160) // the read still straddles the saw's wrap
            continue;
        // Reads input minus output as the delay in samples. This holds only while the saw rises by
        // one unit per sample and the tap gain is 1.
        const double delay = in[static_cast<std::size_t> (i)] - out.left[static_cast<std::size_t> (i)];
        if (phase > 160)
        {
            // The delay may grow by no more than 0.0044 samples per sample, plus a small
            // tolerance.
            ASSERT_LE (delay - previous, 0.0044 + 1e-3) << i;
        }
        previous = delay;
        if (arrived < 0 && std::abs (delay - 150.0) < 1e-3)
            arrived = i - installAt;
    }
    // 50 samples at 0.0044 a sample: 11,364 samples.
    EXPECT_NEAR (arrived, 11364, 260); // a sample read inside a wrap is skipped
    EXPECT_GE (arrived, 11300);
}

TEST (DirectPath, GainChangeRampsAlongTheRaisedCosine)
{
    const int n = 3000, installAt = 512;
    const std::vector<float> dc (n, 1.0f);
    auto path = prepared (oneTap (10.0, 1.0f));
    const auto out = render (*path, dc, dc, { { installAt, oneTap (10.0, 0.5f) } });
    EXPECT_FALSE (path->isFading());
    for (int k = 0; k < 1200; ++k)
    {
        // A raised cosine over 960 samples that reaches its end at k = 959. For example, k = 479
        // gives w = 0.5 and an output of 0.75.
        const double w = k + 1 >= 960 ? 1.0 : 0.5 - 0.5 * std::cos (3.141592653589793 * (k + 1) / 960.0);
        ASSERT_NEAR (out.left[static_cast<std::size_t> (installAt + k)], 1.0 - 0.5 * w, 1e-6) << k;
    }
    EXPECT_EQ (out.left[installAt + 959], 0.5f);
}

// Two runs with impulses placed so that, at the fade's midpoint, only the old tap (or only the new
// one) reads a 1: the output there is that tap's cross-fade weight.
float weightAtMidpoint (double oldDelay, double newDelay, bool oldTap, bool* linear)
{
    // The midpoint lies 960 samples into the 1920-sample fade.
    const int installAt = 2048, midpoint = installAt + 960;
    std::vector<float> in (4096, 0.0f);
    // Places the impulse so that only the chosen tap reads it at the midpoint. The other tap's
    // delay differs by 100 samples, so it reads a zero there.
    in[static_cast<std::size_t> (midpoint - static_cast<int> (oldTap ? oldDelay : newDelay))] = 1.0f;
    auto path = prepared (oneTap (oldDelay));
    const auto out = render (*path, in, in, { { installAt, oneTap (newDelay) } });
    *linear = path->isLinearFade();
    EXPECT_FALSE (path->isFading());
    return out.left[static_cast<std::size_t> (midpoint)];
}

TEST (DirectPath, LargeMoveCrossFadesWithTheSineLaw)
{
    bool linear = true;
    const float oldWeight = weightAtMidpoint (100.0, 200.0, true, &linear);
    EXPECT_FALSE (linear);
    const float newWeight = weightAtMidpoint (100.0, 200.0, false, &linear);
    EXPECT_NEAR (oldWeight, kMidpointWeight, 1e-6f);
    EXPECT_NEAR (newWeight, kMidpointWeight, 1e-6f);

    // The fade lasts 1,920 samples.
    auto path = prepared (oneTap (100.0));
    // The fade is over after 3968 samples. A run of 1919 samples, whose last chunk has only 31
    // samples, ends one sample short of the fade, so the path is still fading.
    std::vector<float> in (2048 + 1920, 0.0f);
    render (*path, in, in, { { 0, oneTap (200.0) } });
    EXPECT_FALSE (path->isFading());
    path = prepared (oneTap (100.0));
    in.resize (1919);
    render (*path, in, in, { { 0, oneTap (200.0) } });
    EXPECT_TRUE (path->isFading());
}

TEST (DirectPath, RoutingChangeWithSmallMovesFadesLinearly)
{
    auto path = prepared (oneTap (100.0, 1.0f, 0, 0));
    std::vector<float> in (64, 0.0f);
    // The capsule changes while the delay moves only 5 samples, yet this gives a linear cross-fade
    // instead of a glide. 64 samples is far shorter than the fade, so it is still running.
    render (*path, in, in, { { 0, oneTap (105.0, 1.0f, 1, 0) } });
    EXPECT_TRUE (path->isFading());
    EXPECT_TRUE (path->isLinearFade());
}

TEST (DirectPath, OnlyTheLastInstallDuringAFadeIsApplied)
{
    const std::vector<float> dc (6000, 1.0f);
    auto path = prepared (oneTap (100.0, 1.0f));
    // A fade to delay 200; during it a design of gain 3, then one of gain 0.5, at the same delay.
    const auto out = render (*path, dc, dc, { { 0, oneTap (200.0, 1.0f) }, { 320, oneTap (200.0, 3.0f) },
                                              { 640, oneTap (200.0, 0.5f) } });
    float highest = 0.0f;
    for (std::size_t i = 300; i < out.left.size(); ++i)
        highest = std::max (highest, out.left[i]);
    EXPECT_LT (highest, 1.3f); // the gain-3 design never played (sine-law sum peaks at 1.19)
    // At the fade's end both sides have equal gain on DC, so the output is back to 1 even though
    // the sine-law sum peaks at about 1.19 midway.
    EXPECT_NEAR (out.left[1919], 1.0f, 1e-4f);          // the fade ends untouched
    EXPECT_EQ (out.left.back(), 0.5f);                   // then the last design ramps in
    // Sample 2400 is 480 samples into the 960-sample ramp from 1 to 0.5, where the output is about
    // 0.75.
    EXPECT_LT (out.left[1920 + 480], 0.9f);
}

TEST (DirectPath, NoTapsSilencesAfterAFade)
{
    const std::vector<float> dc (3000, 1.0f);
    auto path = prepared (oneTap (10.0));
    rvb::room::DirectPathDesign none;
    const auto out = render (*path, dc, dc, { { 64, none } });
    // Midway through the fade the old tap still sounds; at its end, 1920 samples after the
    // install, the output is exact silence.
    EXPECT_GT (out.left[64 + 960], 0.1f);
    EXPECT_EQ (out.left[64 + 1920], 0.0f);
    EXPECT_EQ (out.left.back(), 0.0f);
}
// Taps that rest unheard are rebuilt when they are heard again or start to move: from then on the
// output is the same, bit for bit, as that of a path whose taps ran all along.
TEST (DirectPath, TapsThatRestUnheardSoundAsIfTheyHadRunAllAlong)
{
    // 188 chunks of 32 samples, 6016 samples in all.
    std::vector<float> inL (188 * kControl), inR (188 * kControl);
    for (std::size_t i = 0; i < inL.size(); ++i)
    {
        inL[i] = static_cast<float> (std::sin (0.031 * static_cast<double> (i)) + 0.3 * std::sin (0.9 * static_cast<double> (i)));
        inR[i] = static_cast<float> (std::cos (0.017 * static_cast<double> (i)));
    }
    rvb::room::DirectPathDesign first;
    first.tapCount = 3;
    for (int k = 0; k < 3; ++k)
    {
        auto& t = first.taps[static_cast<std::size_t> (k)];
        t.capsule = k % 2;
        t.end = (k + 1) % 2;
        // The delays come to about 40.3, 552 and 16063.7 samples. The last one is still inside the
        // accepted limit of 16252.
        t.delay = 40.3 + 511.7 * k + (k == 2 ? 15000.0 : 0.0); // the last one near the history's end
        t.gain = 0.5f + 0.2f * static_cast<float> (k);
        t.b0 = 0.6f;
        t.pole = 0.4f - 0.1f * static_cast<float> (k);
    }
    auto moved = first;
    moved.taps[0].delay += 20.0; // glides
    moved.taps[1].gain = 0.1f;   // ramps

    // Heard from sample `heardFrom` on (chunks of 32), with `moved` installed at `installAt`.
    const auto play = [&] (int heardFrom, int installAt) {
        auto path = prepared (first);
        std::vector<float> outL (inL.size()), outR (inL.size());
        for (int start = 0; start < static_cast<int> (inL.size()); start += kControl)
        {
            if (start == installAt)
                path->install (moved);
            path->process (inL.data() + start, inR.data() + start, outL.data() + start, outR.data() + start, kControl,
                           (start + kControl) % 128 == 0, start >= heardFrom);
        }
        return std::make_pair (outL, outR);
    };
    // The three cases cover being heard before the move is installed, the move being installed
    // while the path is unheard, and the move being installed after the path is heard again. Every
    // install position is a multiple of 32.
    for (const auto& [heardFrom, installAt] : { std::pair { 1024, 4000 }, std::pair { 4096, 2048 }, std::pair { 4096, 5024 } })
    {
        const auto reference = play (0, installAt);
        const auto out = play (heardFrom, installAt);
        for (int i = heardFrom; i < static_cast<int> (inL.size()); ++i)
        {
            ASSERT_EQ (out.first[static_cast<std::size_t> (i)], reference.first[static_cast<std::size_t> (i)]) << "sample " << i;
            ASSERT_EQ (out.second[static_cast<std::size_t> (i)], reference.second[static_cast<std::size_t> (i)]) << "sample " << i;
        }
    }
}
} // namespace
