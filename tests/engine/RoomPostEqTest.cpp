/*
 * Checks RoomPostEq, which runs three fixed tone bands and then the user EQ bands. The user bands
 * blend in or out when the EQ is switched, and finished blocks can go to a wet tap. The reference
 * is a separate EqEngine running only the tone bands, so "off" output and tap 0 can be compared
 * bit for bit. Other tests cover the 50 ms switch-on ramp, that band pushes happen only when bands
 * change, and that the audio path does not allocate.
 */
#include "engine/RoomPostEq.h"
#include "support/RealtimeAuditHooks.h"
#include "support/EqBandFixture.h"
#include "support/SignalProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace qv::room;
using qv::test::makeBand;

namespace
{
// Every test runs at 48 kHz, so 2400 samples is 50 ms.
constexpr double kFs = 48000.0;

// The voicing the processor hands over: a gentle low cut, a small dip and a high shelf.
const EqBandSettings kTone[3] = { makeBand (3, 139.1, 0.0, 0.685), makeBand (0, 327.1, -2.5, 1.7),
                                  makeBand (2, 7575.3, -3.14, 0.71) };

// Sets three of the band slots and leaves the others at their defaults.
PostEqParams userBands()
{
    PostEqParams p;
    p.bands[0] = makeBand (0, 1000.0, 9.0, 1.0);
    p.bands[3] = makeBand (4, 6000.0, 0.0, 0.7071, 24.0);
    p.bands[6] = makeBand (1, 150.0, 6.0, 0.7071);
    return p;
}

// A 32-bit linear congruential generator that wraps in unsigned arithmetic. The top 24 bits scaled
// by 2^-24 give [0, 1), and subtracting 0.5 gives [-0.5, 0.5).
std::vector<float> noise (int n, std::uint32_t seed)
{
    std::vector<float> out (static_cast<size_t> (n));
    for (auto& v : out)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> ((seed >> 8) * (1.0 / 16777216.0) - 0.5);
    }
    return out;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Different seeds give the two channels different noise.
Stereo makeInput (int n) { return { noise (n, 1), noise (n, 2) }; }

// The tone bands are set before prepare so that prepare uses them.
std::unique_ptr<RoomPostEq> makeEq (const PostEqParams& bands, bool eqOn)
{
    auto eq = std::make_unique<RoomPostEq>();
    eq->setToneBands (kTone[0], kTone[1], kTone[2]);
    eq->prepare (kFs, bands, eqOn);
    return eq;
}

// Processes [from, to) in render chunks of 128.
void run (RoomPostEq& eq, Stereo& s, int from, int to)
{
    for (int i = from; i < to; i += 128)
        eq.process (s.left.data() + i, s.right.data() + i, std::min (128, to - i));
}

// Reference path: only the three tone bands, in a fresh EqEngine, fed the same 128-sample chunks
// as run.
Stereo voicingOnly (const Stereo& input)
{
    EqEngine voicing;
    voicing.prepare (kFs, 2);
    EqParamBlock block;
    std::copy (std::begin (kTone), std::end (kTone), block.bands.begin());
    voicing.pushParams (block);
    auto out = input;
    for (size_t i = 0; i < out.left.size(); i += 128)
    {
        float* channels[2] = { out.left.data() + i, out.right.data() + i };
        voicing.process (channels, 2, int (std::min<size_t> (128, out.left.size() - i)));
    }
    return out;
}

// Records the order in which tap indices arrive and appends each tap's samples to its own stereo
// buffer.
struct RecordingTap final : WetTap
{
    bool active = true;
    std::vector<int> order;
    Stereo taps[2];

    bool isActive() const noexcept override { return active; }
    void push (int tap, const float* left, const float* right, int numSamples) noexcept override
    {
        order.push_back (tap);
        taps[tap].left.insert (taps[tap].left.end(), left, left + numSamples);
        taps[tap].right.insert (taps[tap].right.end(), right, right + numSamples);
    }
};
} // namespace

TEST (RoomPostEq, DisabledUntilPrepared)
{
    RoomPostEq eq;
    EXPECT_FALSE (eq.isEnabled());
    eq.prepare (kFs, {}, true);
    EXPECT_TRUE (eq.isEnabled());
}

TEST (RoomPostEq, SwitchedOffIsTheVoicingAloneBitForBit)
{
    const int n = 24000;
    const auto input = makeInput (n);
    // With eqOn false, the user bands must have no effect, so the output equals the voicing alone.
    auto eq = makeEq (userBands(), false);
    auto out = input;
    run (*eq, out, 0, n);
    const auto reference = voicingOnly (input);
    EXPECT_EQ (out.left, reference.left);
    EXPECT_EQ (out.right, reference.right);
}

TEST (RoomPostEq, SwitchingOnRampsToTheFullyFilteredOutputExactly)
{
    // The switch comes at sample 4864, the start of chunk 38. The ramp should end 2400 samples
    // later.
    const int n = 24000, at = 4864, rampEnd = at + 2400;
    const auto input = makeInput (n);
    auto on = makeEq (userBands(), true);
    auto off = makeEq (userBands(), false);
    auto full = input, blended = input;
    run (*on, full, 0, n);
    run (*off, blended, 0, at);
    off->pushParams (userBands(), true);
    run (*off, blended, at, n);

    // Ends holding the first sample of the last run of equal samples that reaches the end of the
    // buffer.
    int firstEqual = -1;
    for (int i = at; i < n; ++i)
    {
        const bool equal = full.left[size_t (i)] == blended.left[size_t (i)] && full.right[size_t (i)] == blended.right[size_t (i)];
        if (equal && firstEqual < 0)
            firstEqual = i;
        if (! equal)
            firstEqual = -1;
    }
    ASSERT_GE (firstEqual, 0) << "never settled onto the filtered output";
    EXPECT_GT (firstEqual, rampEnd - 100); // the ramp takes its 50 ms
    EXPECT_LT (firstEqual, rampEnd + 6000); // then the 5 ms smoother snaps within ~20 time constants

    // Halfway through the ramp the output is neither the dry voicing nor the filtered signal.
    const auto voiced = voicingOnly (input);
    const size_t mid = size_t (at + 1200);
    EXPECT_NE (blended.left[mid], full.left[mid]);
    EXPECT_NE (blended.left[mid], voiced.left[mid]);
}

TEST (RoomPostEq, UnchangedBandsWriteNothing)
{
    auto eq = makeEq (userBands(), true);
    const auto written = eq->getUserEq().getParamBlocksPushed();
    for (int i = 0; i < 10; ++i)
        eq->pushParams (userBands(), true);
    // Changing only the on/off flag must not push a band block either.
    eq->pushParams (userBands(), false); // the blend is not a band setting
    EXPECT_EQ (eq->getUserEq().getParamBlocksPushed(), written);

    auto changed = userBands();
    changed.bands[3].q = 1.2;
    eq->pushParams (changed, false);
    eq->pushParams (changed, false);
    // A real change pushes exactly one block, even when the same change is pushed twice.
    EXPECT_EQ (eq->getUserEq().getParamBlocksPushed(), written + 1);
}

TEST (RoomPostEq, TapsCarryTheVoicingAndTheHeardSignalOnlyWhileActive)
{
    const int n = 2048;
    const auto input = makeInput (n);
    RecordingTap tap;
    auto eq = std::make_unique<RoomPostEq>();
    eq->setToneBands (kTone[0], kTone[1], kTone[2]);
    eq->setWetTap (&tap);
    eq->prepare (kFs, userBands(), true);

    tap.active = false;
    auto out = input;
    run (*eq, out, 0, 1024);
    // An inactive tap receives nothing.
    EXPECT_TRUE (tap.order.empty());

    tap.active = true;
    run (*eq, out, 1024, n);
    // 1024 samples in 128-sample chunks make 8 chunks. Each chunk pushes tap 0 then tap 1, which
    // gives 16 pushes alternating 0, 1.
    ASSERT_EQ (tap.order.size(), 16u);
    for (size_t i = 0; i < tap.order.size(); ++i)
        EXPECT_EQ (tap.order[i], int (i % 2));

    const auto voiced = voicingOnly (input);
    // Tap 0 carries the tone-band output. Tap 1 carries the final output the caller hears.
    EXPECT_EQ (tap.taps[0].left, std::vector<float> (voiced.left.begin() + 1024, voiced.left.end()));
    EXPECT_EQ (tap.taps[0].right, std::vector<float> (voiced.right.begin() + 1024, voiced.right.end()));
    EXPECT_EQ (tap.taps[1].left, std::vector<float> (out.left.begin() + 1024, out.left.end()));
    EXPECT_EQ (tap.taps[1].right, std::vector<float> (out.right.begin() + 1024, out.right.end()));
}

TEST (RoomPostEq, AudioPathNeverAllocates)
{
    const int n = 48000;
    auto input = makeInput (n);
    auto eq = makeEq (userBands(), true);
    auto bands = userBands();
    for (int b = 0; b < 8; ++b)
        bands.bands[size_t (b)] = makeBand (b % 2 == 0 ? 3 : 4, 100.0 + 1000.0 * b, 0.0, 0.9, 48.0);

    {
        // Proves the audit counts allocations: one vector must show up as one allocation.
        const qv::test::AuditScope probe; // the audit itself must see allocations
        std::vector<int> v (100, 1);
        EXPECT_EQ (probe.allocations(), 1);
        EXPECT_EQ (v[99], 1);
    }

    const qv::test::AuditScope audit;
    // 375 chunks of 128. Every tenth chunk glides a frequency, switches a band type and toggles a
    // band. eqOn follows block % 50 < 40, so the blend ramp runs as well.
    for (int i = 0; i < n; i += 128)
    {
        const int block = i / 128;
        if (block % 10 == 0)
        {
            bands.bands[size_t (block % 8)].frequencyHz *= 1.1;              // glide
            bands.bands[size_t ((block + 3) % 8)].type = block % 20 ? 0 : 2; // cross-fade
            bands.bands[size_t ((block + 5) % 8)].on = block % 30 != 0;      // fades
        }
        eq->pushParams (bands, block % 50 < 40);
        eq->process (input.left.data() + i, input.right.data() + i, 128);
    }
    EXPECT_EQ (audit.allocations(), 0);
}
