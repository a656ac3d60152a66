/*
 * Tests a sixteen-line feedback delay network. It checks the Hadamard mix against its
 * sign-of-popcount sum, the line capacity that prepare derives from the rate, and that a lossless
 * network keeps its energy over a million ticks. It also checks that glides land exactly on
 * target, that delay moves are refused without permission, how the silence counter works, and that
 * block rendering matches per-sample ticks bit for bit. Designs come from makeLateDesign or from
 * losslessDesign, which builds one from raw delay and sign tables. Each network is prepared before
 * any load, then driven with tick or process.
 */
#include "engine/Fdn16.h"

#include "engine/CpuFeatures.h"

#include "LateTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

namespace
{
using namespace qv::room;
using namespace qv::room::test;
namespace rvb = qv::rvb;

// A lossless network: unit gains, no sections, the given signs, delays from `delays`.
rvb::room::LateDesign losslessDesign (const int* delays, const float* signs)
{
    // Only sixteen entries of each table are read, so callers pass arrays of exactly sixteen. The
    // output weights are 0.25 in size, and the right channel's sign alternates by line, so the two
    // channels take different mixes of the same lines.
    rvb::room::LateDesign d;
    for (std::size_t i = 0; i < 16; ++i)
    {
        d.fdnDelay[i] = delays[i];
        d.fdnSign[i] = signs[i];
        d.fdnGain[i] = 1.0f;
        d.fdnOutLeft[i] = 0.25f;
        d.fdnOutRight[i] = i % 2 == 0 ? 0.25f : -0.25f;
    }
    return d;
}

// Entry k of the transform must equal the sum over j of v[j], negated where j AND k has an odd
// number of set bits. The inputs j² − 7j + 3 are small integers, so every float sum is exact and
// EXPECT_EQ needs no tolerance.
TEST (Fdn16, HadamardMatchesItsDefinition)
{
    float v[16];
    for (int j = 0; j < 16; ++j)
        v[j] = static_cast<float> (j * j - 7 * j + 3);
    float h[16];
    std::copy (v, v + 16, h);
    hadamard16 (h);
    for (int k = 0; k < 16; ++k)
    {
        float expected = 0.0f;
        for (int j = 0; j < 16; ++j)
            expected += (std::popcount (static_cast<unsigned> (j & k)) % 2 == 0 ? 1.0f : -1.0f) * v[j];
        EXPECT_EQ (h[k], expected) << "k " << k;
    }
}

TEST (Fdn16, CapacityFollowsTheRate)
{
    // Each expected capacity is one more than the rate times 0.14: 48000 × 0.14 = 6720 gives 6721,
    // and 44100 × 0.14 = 6174 gives 6175.
    const std::pair<double, int> rows[] { { 48000.0, 6721 }, { 44100.0, 6175 }, { 96000.0, 13441 }, { 192000.0, 26881 } };
    for (const auto& [rate, capacity] : rows)
    {
        SCOPED_TRACE (rate);
        Fdn16 fdn;
        fdn.prepare (rate, 0.14);
        EXPECT_EQ (fdn.capacity(), capacity);
        auto d = makeLateDesign (rate);
        d->fdnDelay[5] = capacity;
        EXPECT_TRUE (fdn.delaysFit (*d));
        d->fdnDelay[5] = capacity + 1;
        EXPECT_FALSE (fdn.delaysFit (*d));
        d->fdnDelay[5] = 0;
        EXPECT_FALSE (fdn.delaysFit (*d));
    }
}

TEST (Fdn16, LosslessNetworkKeepsItsEnergyForAMillionTicks)
{
    // Two delay sets: sixteen small primes that wrap many times over, and room-sized lines from
    // about 1000 to 3000 samples.
    const int shortDelays[16] { 1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47 };
    const int roomDelays[16] { 1031, 1153, 1277, 1399, 1523, 1657, 1789, 1913, 2039, 2161, 2293, 2417, 2549, 2671, 2797, 2927 };
    const float allPlus[16] { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    const float mixed[16] { 1, -1, -1, 1, -1, 1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1 };
    struct Row
    {
        const char* name;
        const int* delays;
        const float* signs;
    };
    const Row rows[] { { "short lines, all +1", shortDelays, allPlus }, { "short lines, mixed signs", shortDelays, mixed },
                       { "room lines, mixed signs", roomDelays, mixed } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Fdn16 fdn;
        fdn.prepare (48000.0, 0.14);
        fdn.loadFresh (losslessDesign (row.delays, row.signs), true);
        const auto in = noise (4000, 7);
        float l = 0.0f, r = 0.0f;
        // Primes the lines with 500 ticks, each taking four mid, side tap pairs (eight floats)
        // from the 4000 noise samples.
        for (std::size_t i = 0; i + 8 <= in.size(); i += 8)
            fdn.tick (in.data() + i, 4, l, r);
        const double start = fdn.storedEnergy();
        ASSERT_GT (start, 1.0);
        double worst = 0.0;
        // Ten blocks of 100000 input-free ticks make a million. The worst drift of stored energy
        // from its primed value, relative to that value, must stay under 1e-5.
        for (int block = 0; block < 10; ++block)
        {
            for (int t = 0; t < 100000; ++t)
                fdn.tick (nullptr, 0, l, r);
            worst = std::max (worst, std::abs (fdn.storedEnergy() - start) / start);
        }
        EXPECT_LT (worst, 1e-5);
    }
}

TEST (Fdn16, AGlideLandsExactlyOnItsTargetAtTickL)
{
    for (const int length : { 1, 2, 7, 960 })
    {
        SCOPED_TRACE (length);
        auto from = makeLateDesign (48000.0, 1.0);
        auto to = makeLateDesign (48000.0, 3.0);
        to->fdnSectionCount = 0; // the section dies out with the glide
        Fdn16 fdn;
        fdn.prepare (48000.0, 0.14);
        fdn.loadFresh (*from, true);
        // The target keeps the delays, so the load needs no permission. coefficientsEqual holds
        // straight after the load while lineGain (0) is still moving, so it checks the stored
        // target rather than the gains being heard.
        ASSERT_TRUE (fdn.load (*to, false, length));
        EXPECT_TRUE (fdn.coefficientsEqual (*to));
        const auto in = noise (8, 3);
        float l, r;
        // After L − 1 ticks the glide is still on, and for L above one gain 0 has not arrived. The
        // L-th tick must then land every gain exactly. With L = 1 this loop runs no ticks at all.
        for (int t = 1; t < length; ++t)
            fdn.tick (in.data(), 4, l, r);
        EXPECT_TRUE (fdn.gliding());
        if (length > 1)
        {
            EXPECT_NE (fdn.lineGain (0), to->fdnGain[0]);
        }
        fdn.tick (in.data(), 4, l, r);
        EXPECT_FALSE (fdn.gliding());
        EXPECT_EQ (fdn.activeSections(), 0);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (fdn.lineGain (i), to->fdnGain[static_cast<std::size_t> (i)]);
    }
}

TEST (Fdn16, ALoadThatWouldMoveADelayIsRefusedWithoutPermission)
{
    auto playing = makeLateDesign (48000.0, 1.0);
    auto moved = makeLateDesign (48000.0, 2.0);
    moved->fdnDelay[9] += 1;
    Fdn16 a, b;
    for (auto* f : { &a, &b })
    {
        f->prepare (48000.0, 0.14);
        f->loadFresh (*playing, true);
    }
    // A moved delay is refused both as an immediate switch (length 0) and as a 960-tick glide, and
    // no glide is left behind.
    EXPECT_FALSE (a.load (*moved, false, 0));
    EXPECT_FALSE (a.load (*moved, false, 960));
    EXPECT_FALSE (a.gliding());
    const auto in = noise (2 * 4 * 20000, 11);
    // Network b never saw the refused loads, so 20000 ticks of identical output show the refusals
    // left a's state untouched.
    for (std::size_t i = 0; i < in.size(); i += 8)
    {
        float la, ra, lb, rb;
        a.tick (in.data() + i, 4, la, ra);
        b.tick (in.data() + i, 4, lb, rb);
        ASSERT_EQ (la, lb);
        ASSERT_EQ (ra, rb);
    }
    // With permission the coefficients change and the old delays stay.
    EXPECT_TRUE (a.load (*moved, true, 0));
    EXPECT_EQ (a.delay (9), playing->fdnDelay[9]);
    EXPECT_TRUE (a.coefficientsEqual (*moved));
}

TEST (Fdn16, SilenceCountGrowsOnlyWhileEveryLineIsQuiet)
{
    Fdn16 fdn;
    fdn.prepare (48000.0, 0.14);
    const int delays[16] { 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18 };
    const float signs[16] { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    auto d = losslessDesign (delays, signs);
    for (auto& g : d.fdnGain)
        g = 0.0f; // no feedback: an impulse passes each line once
    fdn.loadFresh (d, true);
    fdn.setSilenceDetector (true);
    float l, r;
    // Ten empty ticks on empty lines count as ten quiet ticks.
    for (int t = 0; t < 10; ++t)
        fdn.tick (nullptr, 0, l, r);
    EXPECT_EQ (fdn.silentCount(), 10);
    const float pulse[2] { 1.0f, 0.0f };
    fdn.tick (pulse, 1, l, r);
    EXPECT_EQ (fdn.silentCount(), 11); // written now, read 3 ticks later
    for (int t = 0; t < 2; ++t)
        fdn.tick (nullptr, 0, l, r);
    EXPECT_EQ (fdn.silentCount(), 13);
    fdn.tick (nullptr, 0, l, r); // the shortest line returns the pulse
    EXPECT_EQ (fdn.silentCount(), 0);
    for (int t = 0; t < 40; ++t)
        fdn.tick (nullptr, 0, l, r);
    EXPECT_EQ (fdn.silentCount(), 40 - 15); // the longest line returns it 15 ticks later
}
TEST (Fdn16, ABlockRendersBitForBitAsItsTicks)
{
    const int shortDelays[16] { 1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47 };
    const float mixed[16] { 1, -1, -1, 1, -1, 1, 1, 1, -1, -1, 1, -1, 1, 1, -1, -1 };
    struct Row
    {
        const char* name;
        int sections;
        bool shortLines;
        int glideAt; // block index of an in-place glide, or -1
        int tapCount; // for the first 30 blocks, none after them
    };
    // The rows cover both delay sets, zero to four sections, a glide at block 9 or block 5, and
    // one to four input taps. Tap input stops after block 30, so the last ten blocks render only
    // the tail.
    const Row rows[] { { "room lines, one section", 1, false, -1, 4 },
                       { "room lines, four sections, glide", 4, false, 9, 3 },
                       { "short lines, two sections", 2, true, -1, 4 },
                       { "short lines, glide", 3, true, 5, 2 },
                       { "room lines, no sections, one tap", 0, false, -1, 1 } };
    // Eleven chunk sizes from 1 to 128 cycle over the 40 blocks, so odd lengths and remainders of
    // any vector width are exercised.
    const int sizes[] { 128, 1, 7, 64, 33, 5, 100, 3, 127, 2, 96 };
    // The block in its plain form, and in its AVX form where the machine has one.
    for (const bool plain : { true, false })
    for (const auto& row : rows)
    {
        if (! plain && ! avxAllowed())
            continue;
        SCOPED_TRACE (std::string (row.name) + (plain ? ", plain form" : ", AVX form"));
        auto d = makeLateDesign (48000.0, 1.5);
        // The short-line rows swap in the lossless table with every gain cut to 0.97, so the
        // network still decays.
        if (row.shortLines)
        {
            *d = losslessDesign (shortDelays, mixed);
            d->fdnGain.fill (0.97f);
        }
        auto to = makeLateDesign (48000.0, 0.7);
        for (auto* x : { d.get(), to.get() })
        {
            x->fdnSectionCount = row.sections;
            for (std::size_t s = 0; s < 4; ++s)
                for (std::size_t i = 0; i < 16; ++i)
                {
                    x->fdnC0[s][i] = 0.8f - 0.05f * static_cast<float> (s + i % 3);
                    x->fdnC1[s][i] = 0.3f;
                    x->fdnC2[s][i] = 0.2f + 0.01f * static_cast<float> (i);
                    x->fdnC3[s][i] = (x == to.get() ? -0.2f : 0.3f) + 0.02f * static_cast<float> (s);
                }
            x->injectMid = { 3, 7, 3, 13 }; // two taps into one line
            x->injectSide = { 6, 7, 12, 14 };
        }
        to->fdnDelay = d->fdnDelay;
        to->fdnGain = d->fdnGain;
        to->fdnGain[2] *= 0.9f;

        Fdn16 block, ticks;
        for (auto* f : { &block, &ticks })
        {
            // Only the block network's prepare sees the plain-form flag, and the flag is cleared
            // straight after, so the tick reference is prepared as usual.
            forcePlainSimd (plain && f == &block);
            f->prepare (48000.0, 0.14);
            forcePlainSimd (false);
            f->loadFresh (*d, true);
            f->setSilenceDetector (true, 0.05f);
        }
        // Each block uses 2 × 4 × 128 floats: four rows of 128 mid samples, then four rows of 128
        // side samples, with row t feeding tap t.
        const auto in = noise (2 * 4 * 128 * 40, 5);
        for (int b = 0; b < 40; ++b)
        {
            if (b == row.glideAt)
            {
                for (auto* f : { &block, &ticks })
                    ASSERT_TRUE (f->load (*to, false, 300));
            }
            const int n = sizes[b % 11];
            const int tapCount = b < 30 ? row.tapCount : 0;
            const float* mid = in.data() + 2 * 4 * 128 * b;
            const float* side = mid + 4 * 128;
            float l[128], r[128];
            block.process (mid, side, 128, tapCount, l, r, n);
            for (int i = 0; i < n; ++i)
            {
                // The tick form takes the same tap values interleaved as mid, side pairs.
                float taps[8], tl, tr;
                for (int t = 0; t < tapCount; ++t)
                {
                    taps[2 * t] = mid[128 * t + i];
                    taps[2 * t + 1] = side[128 * t + i];
                }
                ticks.tick (taps, tapCount, tl, tr);
                // Comparing bit patterns makes the check exact, down to telling +0 from −0.
                ASSERT_EQ (std::bit_cast<std::uint32_t> (l[i]), std::bit_cast<std::uint32_t> (tl)) << "block " << b << " sample " << i;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (r[i]), std::bit_cast<std::uint32_t> (tr)) << "block " << b << " sample " << i;
            }
            ASSERT_EQ (block.silentCount(), ticks.silentCount()) << "block " << b;
        }
        // Stored energy must agree exactly at the end and must be non-zero, so the match does not
        // come from both networks simply being silent.
        EXPECT_EQ (block.storedEnergy(), ticks.storedEnergy());
        EXPECT_GT (block.storedEnergy(), 0.0);
    }
}
} // namespace
