/*
 * Tests three pieces of the late signal path. CrossoverBank's seven bands must sum back to a flat
 * response. CoherenceStage mixes L and R in each band with a cosine and sine pair, which sets
 * their correlation and glides to new pairs. LateInputEq runs separate mid and side stage chains,
 * and they must equal a hand-run stage-by-stage reference bit for bit, in both the plain and the
 * AVX form. The form is picked by calling forcePlainSimd around construction or prepare and then
 * setting it back to false. Most checks compare exact bits across different chunkings, carrying,
 * flushing and change-overs, so any change to block handling must keep results identical.
 */
#include "engine/CoherenceStage.h"
#include "engine/CpuFeatures.h"
#include "engine/CrossoverBank.h"
#include "engine/LateInputEq.h"

#include "LateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <initializer_list>
#include <utility>
#include <vector>

namespace
{
using namespace qv::room;
using namespace qv::room::test;
namespace rvb = qv::rvb;

// Used for the DFT phase and for the largest mixing angle, pi/2.
constexpr double kPi = 3.14159265358979323846;

// An impulse goes through the bank and the seven bands are summed sample by sample. That sum's
// DFT, at 61 log-spaced frequencies, must stay within 0.01 dB of unity gain.
TEST (CrossoverBank, SixEdgesSumFlatFrom20HzTo20kHz)
{
    // Each edge doubles the one before it; six edges give seven bands.
    const double edges[6] { 176.7766952966369, 353.5533905932738, 707.1067811865476,
                            1414.213562373095, 2828.42712474619, 5656.854249492381 };
    struct Row
    {
        double rate;
        int order;
    };
    // Three sample rates at order 4, plus one order-8 design at 48 kHz.
    const Row rows[] { { 48000.0, 4 }, { 44100.0, 4 }, { 96000.0, 4 }, { 48000.0, 8 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << row.rate << " Hz, order " << row.order);
        CrossoverBank bank;
        ASSERT_TRUE (bank.design (edges, 6, row.order, row.rate));
        ASSERT_EQ (bank.bandCount(), 7);
        // The span in seconds is the same at each rate: 32768 / 48000 and 65536 / 96000 are both
        // about 0.68 s.
        const int length = row.rate > 50000.0 ? 1 << 16 : 1 << 15;
        std::vector<double> sum (static_cast<std::size_t> (length), 0.0);
        float in[128], bandData[7][128];
        float* bands[7];
        for (int b = 0; b < 7; ++b)
            bands[b] = bandData[b];
        for (int start = 0; start < length; start += 128)
        {
            std::fill (in, in + 128, 0.0f);
            // Only the first block carries the unit impulse; every later block is zeros, so the
            // bank's state rings out into the sum.
            if (start == 0)
                in[0] = 1.0f;
            bank.process (in, bands, 128);
            for (int i = 0; i < 128; ++i)
                for (int b = 0; b < 7; ++b)
                    sum[static_cast<std::size_t> (start + i)] += bandData[b][i];
        }
        double worstDb = 0.0;
        for (int k = 0; k <= 60; ++k)
        {
            // Log spacing: k = 0 gives 20 Hz, k = 30 gives about 632 Hz, and k = 60 gives 20000
            // Hz.
            const double hz = 20.0 * std::pow (1000.0, k / 60.0);
            std::complex<double> h = 0.0;
            for (int i = 0; i < length; ++i)
                h += sum[static_cast<std::size_t> (i)] * std::polar (1.0, -2.0 * kPi * hz * i / row.rate);
            // Takes the absolute dB value, so a gain above unity counts as much as a loss.
            worstDb = std::max (worstDb, std::abs (20.0 * std::log10 (std::abs (h))));
        }
        EXPECT_LT (worstDb, 0.01);
    }
    CrossoverBank bank;
    // Design must return false for seven edges at order 4 and for two edges at order 6.
    EXPECT_FALSE (bank.design (edges, 7, 4, 48000.0));
    EXPECT_FALSE (bank.design (edges, 2, 6, 48000.0));
}

// Every band gets c = cos(theta/2) and s = sin(theta/2). For uncorrelated unit noise the outputs'
// correlation is 2cs / (c² + s²) = sin(theta). So theta = 0 keeps the channels uncorrelated, and
// theta = pi/2 (c = s = 0.7071) makes them identical.
TEST (CoherenceStage, MixingAngleSetsTheCorrelationOfUncorrelatedNoise)
{
    const double edges[3] { 353.5533905932738, 1414.213562373095, 5656.854249492381 };
    // With no edges the whole band is mixed at once; with three edges the four bands all share the
    // same pair, so the expected correlation is the same.
    for (const int edgeCount : { 0, 3 })
        for (const double theta : { 0.0, 0.3, 0.7, 1.2, kPi / 2 })
        {
            SCOPED_TRACE (::testing::Message() << edgeCount << " edges, theta " << theta);
            float c[7], s[7];
            std::fill (c, c + 7, static_cast<float> (std::cos (theta / 2)));
            std::fill (s, s + 7, static_cast<float> (std::sin (theta / 2)));
            CoherenceStage stage;
            ASSERT_TRUE (stage.design (edges, edgeCount, c, s, 48000.0));
            // 2^17 samples, run as 1024 blocks of 128, keep the estimate well inside the 0.02
            // tolerance.
            const std::size_t n = 1 << 17;
            const auto l = noise (n, 1), r = noise (n, 2);
            double lr = 0.0, ll = 0.0, rr = 0.0;
            float outL[128], outR[128];
            for (std::size_t start = 0; start < n; start += 128)
            {
                stage.process (l.data() + start, r.data() + start, outL, outR, 128);
                for (int i = 0; i < 128; ++i)
                {
                    lr += static_cast<double> (outL[i]) * outR[i];
                    ll += static_cast<double> (outL[i]) * outL[i];
                    rr += static_cast<double> (outR[i]) * outR[i];
                }
            }
            EXPECT_NEAR (lr / std::sqrt (ll * rr), std::sin (theta), 0.02);
        }
}

TEST (CoherenceStage, NewValuesGlideAndLandExactly)
{
    float c0[1] { 1.0f }, s0[1] { 0.0f }, c1[1] { 0.0f }, s1[1] { 1.0f };
    CoherenceStage stage;
    // With no edges and one-entry arrays, there is a single band.
    stage.design (nullptr, 0, c0, s0, 48000.0);
    EXPECT_FALSE (stage.targetsDiffer (c0, s0));
    EXPECT_TRUE (stage.targetsDiffer (c1, s1));
    // With L fixed at 1 and R at 0, outL reads the current c and outR the current s. The output
    // samples therefore show the glide itself.
    stage.glideTo (c1, s1, 960);
    const std::vector<float> left (960, 1.0f), right (960, 0.0f);
    std::vector<float> outL (960), outR (960);
    // Ten chunks of 96, so the glide spans several process calls.
    for (int start = 0; start < 960; start += 96)
        stage.process (left.data() + start, right.data() + start, outL.data() + start, outR.data() + start, 96);
    // Sample 479 is the 480th of 960, the halfway point, where both gains must read exactly 0.5.
    EXPECT_FLOAT_EQ (outL[479], 0.5f);
    EXPECT_FLOAT_EQ (outR[479], 0.5f);
    // The 960th sample must land exactly on the new pair, and the glide must report itself
    // finished.
    EXPECT_EQ (outL[959], 0.0f);
    EXPECT_EQ (outR[959], 1.0f);
    EXPECT_FALSE (stage.gliding());
}

// Steady, every output sample is 0 plus each sounding band's c L + s R (or s L + c R) in band
// order, in the AVX form and in the plain form, bit for bit, however the chunks are cut; a silent
// band adds nothing, and without edges the outputs may be the inputs.
TEST (CoherenceStage, SteadyMixIsTheBandByBandSumInEitherForm)
{
    const double edges[6] { 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0 };
    // Band 1 has c = s = 0, a silent band that the reference sum below skips.
    const float c[7] { 0.98f, 0.0f, 0.9f, 0.8f, 0.75f, 0.72f, 0.7071f };
    const float s[7] { 0.2f, 0.0f, 0.43f, 0.6f, 0.66f, 0.69f, 0.7071f };
    // The chunk lengths sum to 283. They mix single samples, lengths on and off multiples of 8,
    // and a full 128.
    const int chunks[] { 1, 7, 8, 13, 32, 128, 5, 64, 9, 16 };
    int total = 0;
    for (const int m : chunks)
        total += m;
    const auto l = noise (static_cast<std::size_t> (total), 3), r = noise (static_cast<std::size_t> (total), 4);
    for (const bool plain : { false, true })
        for (const int edgeCount : { 0, 3, 6 })
            for (const bool inPlace : { false, true })
            {
                if (plain == false && ! avxAllowed())
                    continue;
                if (inPlace && edgeCount > 0)
                    continue;
                SCOPED_TRACE (::testing::Message() << (plain ? "plain" : "AVX") << ", " << edgeCount << " edges"
                                                   << (inPlace ? ", in place" : ""));
                // The test relies on the stage fixing its form at construction. Resetting the
                // switch at once keeps every later object in the AVX form.
                forcePlainSimd (plain);
                CoherenceStage stage;
                forcePlainSimd (false);
                ASSERT_TRUE (stage.design (edges, edgeCount, c, s, 48000.0));
                CrossoverBank split;
                // An order-4 bank with the same edges gives the reference bands, which the stage's
                // own split must reproduce bit for bit.
                ASSERT_TRUE (split.design (edges, edgeCount, 4, 48000.0));
                int start = 0;
                for (const int m : chunks)
                {
                    std::vector<float> inL (l.begin() + start, l.begin() + start + m), inR (r.begin() + start, r.begin() + start + m);
                    float bandL[7][128], bandR[7][128];
                    float* pl[7];
                    float* pr[7];
                    for (int b = 0; b < 7; ++b)
                    {
                        pl[b] = bandL[b];
                        pr[b] = bandR[b];
                    }
                    if (edgeCount > 0)
                        split.process (inL.data(), inR.data(), pl, pr, m);
                    else
                    {
                        // Without edges, band 0 is the input itself.
                        std::copy (inL.begin(), inL.end(), bandL[0]);
                        std::copy (inR.begin(), inR.end(), bandR[0]);
                    }
                    std::vector<float> wantL (static_cast<std::size_t> (m)), wantR = wantL;
                    for (int i = 0; i < m; ++i)
                    {
                        // The reference starts at 0.0f and adds whole band terms in band order,
                        // with the brackets fixing the rounding. Float addition is not
                        // associative, so the stage must keep this same order.
                        float accL = 0.0f, accR = 0.0f;
                        for (int b = 0; b <= edgeCount; ++b)
                            if (c[b] != 0.0f || s[b] != 0.0f)
                            {
                                accL = accL + (c[b] * bandL[b][i] + s[b] * bandR[b][i]);
                                accR = accR + (s[b] * bandL[b][i] + c[b] * bandR[b][i]);
                            }
                        wantL[static_cast<std::size_t> (i)] = accL;
                        wantR[static_cast<std::size_t> (i)] = accR;
                    }
                    // Filled with 9.0f, so any sample that process fails to write shows up as a
                    // mismatch.
                    std::vector<float> outL (static_cast<std::size_t> (m), 9.0f), outR = outL;
                    if (inPlace)
                        stage.process (inL.data(), inR.data(), inL.data(), inR.data(), m);
                    else
                        stage.process (inL.data(), inR.data(), outL.data(), outR.data(), m);
                    const auto& gotL = inPlace ? inL : outL;
                    const auto& gotR = inPlace ? inR : outR;
                    for (int i = 0; i < m; ++i)
                    {
                        const auto k = static_cast<std::size_t> (i);
                        // Compares bit patterns, so even a +0 against -0 difference fails.
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (gotL[k]), std::bit_cast<std::uint32_t> (wantL[k])) << start + i;
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (gotR[k]), std::bit_cast<std::uint32_t> (wantR[k])) << start + i;
                    }
                    start += m;
                }
            }
}

// Holds room for up to ten stages per channel; the counts say how many are used.
struct EqDesign
{
    std::array<rvb::room::SvfStage, 10> mid {}, side {};
    int midCount = 0, sideCount = 0;
};

// Mid stage k peaks at 200(k+1) Hz and side stage k at 300(k+1) Hz, with gains that alternate. For
// count 3, mid is 200 Hz at lowDb, 400 Hz at highDb, 600 Hz at lowDb, and side starts at highDb
// instead.
EqDesign eqDesign (double lowDb, double highDb, int count, double fs)
{
    EqDesign d;
    d.midCount = d.sideCount = count;
    for (int k = 0; k < count; ++k)
    {
        d.mid[static_cast<std::size_t> (k)] = peakStage (200.0 * (k + 1), k % 2 == 0 ? lowDb : highDb, fs);
        d.side[static_cast<std::size_t> (k)] = peakStage (300.0 * (k + 1), k % 2 == 0 ? highDb : lowDb, fs);
    }
    return d;
}

// One stage at a time, one sample at a time, in the order the chain must keep.
void stagesByHand (std::array<rvb::room::SvfStage, 10> stages, int count, std::vector<float>& x)
{
    // The stages are taken by value, so each call starts from the design's states and leaves the
    // caller's copy untouched.
    for (auto& sample : x)
    {
        float v = sample;
        for (int k = 0; k < count; ++k)
        {
            auto& s = stages[static_cast<std::size_t> (k)];
            // The stage's output is its input plus its two internal values, weighted by m0, m1 and
            // m2. Both states then advance as 2u minus their old value. That output feeds stage k
            // + 1 before the next sample starts.
            const float d = v - s.s2;
            const float u1 = s.a1 * s.s1 + s.a2 * d;
            const float u2 = s.s2 + s.a2 * s.s1 + s.a3 * d;
            v = s.m0 * v + s.m1 * u1 + s.m2 * u2;
            s.s1 = 2.0f * u1 - s.s1;
            s.s2 = 2.0f * u2 - s.s2;
        }
        sample = v;
    }
}

// A 48 kHz chain in the plain or the AVX form, loaded with the design's stages.
LateInputEq loadedEq (bool plain, const EqDesign& d)
{
    // The form is fixed inside prepare, so the switch is set only around that call.
    forcePlainSimd (plain);
    LateInputEq eq;
    eq.prepare (48000.0);
    forcePlainSimd (false);
    eq.loadFresh (d.mid.data(), d.midCount, d.side.data(), d.sideCount);
    return eq;
}

// The steady chain, in its AVX form and in its plain form, gives mid and side the stage-by-stage
// arithmetic bit for bit, for every stage count and however the blocks are cut (blocks shorter
// than the chain fill and drain it within one call).
TEST (LateInputEq, SteadyChainIsTheStageByStageArithmeticInEitherForm)
{
    // Plain runs first. A GTEST_SKIP inside the loop therefore ends the test only after all ten
    // plain counts have been checked.
    const std::size_t total = 3000;
    const auto x = noise (total, 31), y = noise (total, 32);
    for (const bool plain : { true, false })
        for (int count = 1; count <= 10; ++count)
        {
            SCOPED_TRACE (::testing::Message() << count << " stages, " << (plain ? "plain" : "AVX"));
            if (! plain && ! avxAllowed())
                GTEST_SKIP() << "no AVX on this machine";
            auto d = eqDesign (-7.0, 5.0, count, 48000.0);
            // For example, count 1 keeps 1 side stage, count 3 keeps 2, and count 10 keeps 7.
            d.sideCount = count - count / 3; // the missing side stages run as identity
            auto eq = loadedEq (plain, d);
            auto m = x, s = y;
            // Sizes of 1, 2 and 3 are shorter than chains of up to ten stages.
            const int sizes[] { 128, 1, 3, 9, 128, 4, 2, 64, 11, 127, 5, 32 };
            for (std::size_t i = 0, k = 0; i < total; ++k)
            {
                const auto n = std::min (static_cast<std::size_t> (sizes[k % std::size (sizes)]), total - i);
                eq.process (m.data() + i, s.data() + i, static_cast<int> (n), false);
                i += n;
            }
            auto expectedMid = x, expectedSide = y;
            auto sideStages = d.side;
            // Pads the reference side chain with LateInputEq::identity so it has count stages,
            // like the mid chain.
            for (int k = d.sideCount; k < count; ++k)
                sideStages[static_cast<std::size_t> (k)] = LateInputEq::identity();
            stagesByHand (d.mid, count, expectedMid);
            stagesByHand (sideStages, count, expectedSide);
            // Vector equality is exact float equality, sample for sample.
            ASSERT_EQ (m, expectedMid);
            ASSERT_EQ (s, expectedSide);
        }
}

// A tiny burst dies away through the flushes of the chunks that end on the grid: both forms give
// the same bits (the AVX form flushes the states it keeps between chunks), every state and output
// ends exactly at zero, and an update after the flushes carries the flushed states on.
TEST (LateInputEq, FlushedStatesAreTheSameInEitherForm)
{
    if (! avxAllowed())
        GTEST_SKIP() << "no AVX on this machine";
    const auto a = eqDesign (-6.0, 4.0, 10, 48000.0), b = eqDesign (5.0, -8.0, 10, 48000.0);
    const std::size_t total = 40000;
    auto burst = noise (total, 41);
    for (std::size_t i = 0; i < total; ++i)
        burst[i] = i < 64 ? burst[i] * 1e-25f : 0.0f;
    std::vector<float> out[2][2];
    for (const bool plain : { true, false })
    {
        auto eq = loadedEq (plain, a);
        auto m = burst, s = burst;
        // The side channel is the same burst with its sounding part reversed, so mid and side
        // differ.
        std::reverse (s.begin(), s.begin() + 64);
        std::size_t i = 0;
        for (int k = 0; i < total; ++k)
        {
            // The update comes at sample 30000, after the region from 25000 on must already be
            // zero.
            if (i == 30000)
                eq.update (b.mid.data(), b.midCount, b.side.data(), b.sideCount);
            // Chunks run 32, 48, 48, which adds to 128. Every third chunk therefore ends on a
            // multiple of 128 and is processed with flushing on.
            const auto n = std::min<std::size_t> (k % 3 == 0 ? 32 : 48, total - i);
            eq.process (m.data() + i, s.data() + i, static_cast<int> (n), (i + n) % 128 == 0);
            i += n;
        }
        out[plain ? 0 : 1][0] = m;
        out[plain ? 0 : 1][1] = s;
    }
    ASSERT_EQ (out[0][0], out[1][0]);
    ASSERT_EQ (out[0][1], out[1][1]);
    // Index 1 holds the AVX result; it already equals the plain one, so only it is checked.
    for (const auto& channel : out[1])
        for (std::size_t i = 25000; i < total; ++i)
            ASSERT_EQ (channel[i], 0.0f) << i;
    // A nonzero value below 1e-30 shows the decay reached the range the flushes act on, so the
    // zero checks above test something.
    const bool anyTiny = std::any_of (out[1][0].begin() + 64, out[1][0].begin() + 25000,
                                      [] (float v) { return v != 0.0f && std::abs (v) < 1e-30f; });
    EXPECT_TRUE (anyTiny) << "the burst never reached the flushing range";
}

// A chain that keeps samples in flight between chunks hands out the same samples, bit for bit and
// in the same order, as one that drains every chunk: through chunks of every length, carrying
// switched on and off, grid flushes while a tiny burst dies away, and a change-over (with a queued
// set) that starts while samples are in flight.
TEST (LateInputEq, SamplesKeptInFlightComeOutAsFromADrainedChain)
{
    if (! avxAllowed())
        GTEST_SKIP() << "no AVX on this machine: the plain form never carries";
    struct Row
    {
        int count;
        std::vector<int> sizes;
        std::vector<bool> carry;
    };
    // Each row gives a stage count, chunk sizes used in turn, and carry flags used in turn.
    const Row rows[] {
        { 2, { 32 }, { true } },
        { 5, { 1, 2, 3, 7, 32, 128, 5 }, { true, true, false, true } },
        { 9, { 32, 96, 4, 28, 1, 127 }, { true } },
        { 10, { 3, 1, 1, 2, 64, 11, 9, 128 }, { true, false, true, true, true } },
        { 10, { 128 }, { true, true, true, false } },
    };
    const std::size_t total = 30000;
    auto mid = noise (total, 51), side = noise (total, 52);
    for (std::size_t i = 12000; i < total; ++i) // a tiny tail, then silence: flushes zero the states
    {
        mid[i] = i < 12064 ? mid[i] * 1e-25f : 0.0f;
        side[i] = i < 12064 ? side[i] * 1e-25f : 0.0f;
    }
    for (const auto& row : rows)
    {
        SCOPED_TRACE (::testing::Message() << row.count << " stages, first size " << row.sizes[0]);
        const auto a = eqDesign (-6.0, 4.0, row.count, 48000.0), b = eqDesign (5.0, -8.0, row.count, 48000.0);
        // With mayCarry false every chunk is drained. With true, each chunk's row flag decides
        // whether samples may stay in flight.
        const auto render = [&] (bool mayCarry) {
            LateInputEq eq;
            eq.prepare (48000.0);
            eq.loadFresh (a.mid.data(), a.midCount, a.side.data(), a.sideCount);
            std::vector<float> outMid, outSide;
            // Room for a chunk plus the samples still in flight from earlier calls, since a call
            // can hand out more than it was given.
            float m[128 + LateInputEq::kMaxStages], s[128 + LateInputEq::kMaxStages];
            bool changed = false, queued = false;
            for (std::size_t i = 0, k = 0; i < total; ++k)
            {
                if (! changed && i >= 4000) // with samples in flight when carrying
                {
                    changed = true;
                    eq.update (b.mid.data(), b.midCount, b.side.data(), b.sideCount);
                    eq.update (a.mid.data(), a.midCount, a.side.data(), a.sideCount); // replaces the first offer
                }
                if (! queued && i >= 5000) // waits for the change-over to end
                {
                    queued = true;
                    eq.update (b.mid.data(), b.midCount, b.side.data(), b.sideCount);
                }
                const auto n = std::min<std::size_t> (static_cast<std::size_t> (row.sizes[k % row.sizes.size()]), total - i);
                std::copy (mid.begin() + static_cast<std::ptrdiff_t> (i), mid.begin() + static_cast<std::ptrdiff_t> (i + n), m);
                std::copy (side.begin() + static_cast<std::ptrdiff_t> (i), side.begin() + static_cast<std::ptrdiff_t> (i + n), s);
                // Flushes happen only on chunks that end on the 128-sample grid.
                const bool flush = (i + n) % 128 == 0;
                const int before = eq.inFlight();
                const int out = eq.process (m, s, static_cast<int> (n), flush, mayCarry && row.carry[k % row.carry.size()]);
                // Samples out are the chunk length, plus what was in flight before, minus what is
                // in flight after. For example, 3 before, 32 in and 5 after gives 30 out.
                EXPECT_EQ (out, static_cast<int> (n) + before - eq.inFlight());
                EXPECT_LT (eq.inFlight(), row.count);
                // Only the returned count is kept, taken from the front of the buffers.
                outMid.insert (outMid.end(), m, m + out);
                outSide.insert (outSide.end(), s, s + out);
                i += n;
            }
            return std::make_pair (outMid, outSide);
        };
        const auto drained = render (false);
        const auto carried = render (true);
        ASSERT_EQ (drained.first.size(), total);
        ASSERT_LE (carried.first.size(), total);
        // At the end, the carrying chain may hold back at most count - 1 samples. For 10 stages it
        // must have handed out at least 29991.
        ASSERT_GE (carried.first.size() + static_cast<std::size_t> (row.count), total + 1);
        // Checks only the prefix the carrying chain has handed out.
        for (std::size_t i = 0; i < carried.first.size(); ++i)
        {
            ASSERT_EQ (carried.first[i], drained.first[i]) << i;
            ASSERT_EQ (carried.second[i], drained.second[i]) << i;
        }
        EXPECT_TRUE (std::any_of (drained.first.begin() + 12064, drained.first.end(),
                                  [] (float v) { return v != 0.0f && std::abs (v) < 1e-30f; }))
            << "the tail never reached the flushing range";
    }
}

TEST (LateInputEq, AChangeIsSilentForTheWarmUpAndEndsAfterTheFade)
{
    struct Row
    {
        double rate;
        int warm, fade;
    };
    // Both rows are the same durations: 1920 / 48000 and 1764 / 44100 are 0.04 s of warm-up, and
    // 960 and 882 are 0.02 s of fade.
    const Row rows[] { { 48000.0, 1920, 960 }, { 44100.0, 1764, 882 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        const auto a = eqDesign (-6.0, 4.0, 3, row.rate);
        const auto b = eqDesign (5.0, -8.0, 3, row.rate);
        // The reference chain is never updated and stays on design a.
        LateInputEq changing, reference;
        for (auto* eq : { &changing, &reference })
        {
            eq->prepare (row.rate);
            eq->loadFresh (a.mid.data(), a.midCount, a.side.data(), a.sideCount);
        }
        const std::size_t total = 6000;
        const auto mid = noise (total, 5), side = noise (total, 6);
        std::vector<float> m1 = mid, s1 = side, m2 = mid, s2 = side;
        const auto run = [&] (std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to;)
            {
                // Blocks of 37 do not line up with the warm-up or fade lengths.
                const int n = static_cast<int> (std::min<std::size_t> (37, to - i));
                changing.process (m1.data() + i, s1.data() + i, n, false);
                reference.process (m2.data() + i, s2.data() + i, n, false);
                i += static_cast<std::size_t> (n);
            }
        };
        const std::size_t at = 1000;
        run (0, at);
        EXPECT_TRUE (changing.matches (a.mid.data(), a.midCount, a.side.data(), a.sideCount));
        EXPECT_FALSE (changing.matches (b.mid.data(), b.midCount, b.side.data(), b.sideCount));
        changing.update (b.mid.data(), b.midCount, b.side.data(), b.sideCount);
        // After update, matches reports the new design at once, while the audio is still the old
        // chain's.
        EXPECT_TRUE (changing.matches (b.mid.data(), b.midCount, b.side.data(), b.sideCount));
        const std::size_t warmEnd = at + static_cast<std::size_t> (row.warm);
        const std::size_t fadeEnd = warmEnd + static_cast<std::size_t> (row.fade);
        // One sample before the fade's end the change is still running; the next sample ends it.
        // The change-over therefore lasts exactly warm + fade samples.
        run (at, fadeEnd - 1);
        EXPECT_TRUE (changing.changing());
        run (fadeEnd - 1, fadeEnd);
        EXPECT_FALSE (changing.changing());
        run (fadeEnd, total);
        // Through the warm-up the new design is silent, so output equals the unchanged reference
        // bit for bit.
        for (std::size_t i = 0; i < warmEnd; ++i)
        {
            ASSERT_EQ (m1[i], m2[i]) << i;
            ASSERT_EQ (s1[i], s2[i]) << i;
        }
        // Ten samples into the fade, and well after it, the output must differ from design a.
        EXPECT_NE (m1[warmEnd + 10], m2[warmEnd + 10]);
        EXPECT_NE (m1[fadeEnd + 100], m2[fadeEnd + 100]);
    }
}

TEST (LateInputEq, OutputIsTheSameHoweverTheBlocksAreCut)
{
    // Through a steady stretch, a change-over with a queued set and back to steady.
    for (const int count : { 1, 2, 5, 9, 10 })
    {
        SCOPED_TRACE (count);
        auto a = eqDesign (-6.0, 4.0, count, 48000.0);
        a.sideCount = count - 1; // the missing side stage runs as identity
        const auto b = eqDesign (5.0, -8.0, count, 48000.0);
        const std::size_t total = 5000;
        const auto mid = noise (total, 11), side = noise (total, 12);
        const auto render = [&] (std::initializer_list<int> sizes) {
            LateInputEq eq;
            eq.prepare (48000.0);
            eq.loadFresh (a.mid.data(), a.midCount, a.side.data(), a.sideCount);
            std::vector<float> m = mid, s = side;
            std::size_t i = 0;
            for (std::size_t k = 0; i < total; ++k)
            {
                if (i == 700)
                    eq.update (b.mid.data(), b.midCount, b.side.data(), b.sideCount);
                if (i == 1500) // still warming: waits its turn
                    eq.update (a.mid.data(), a.midCount, a.side.data(), a.sideCount);
                const auto size = static_cast<std::size_t> (*(sizes.begin() + k % sizes.size()));
                // Caps chunks so that i lands exactly on 700 and 1500 whatever the sizes. Without
                // the cap, the equality checks that trigger the updates could be stepped over.
                const std::size_t upTo = i < 700 ? 700 : i < 1500 ? 1500 : total;
                const auto n = std::min (size, upTo - i);
                eq.process (m.data() + i, s.data() + i, static_cast<int> (n), false);
                i += n;
            }
            return std::make_pair (m, s);
        };
        const auto whole = render ({ 128 });
        // The cut render mixes single samples, odd lengths and full blocks against steady blocks
        // of 128.
        const auto cut = render ({ 1, 2, 3, 7, 9, 11, 64, 127, 128 });
        for (std::size_t i = 0; i < total; ++i)
        {
            ASSERT_EQ (whole.first[i], cut.first[i]) << i;
            ASSERT_EQ (whole.second[i], cut.second[i]) << i;
        }
    }
}

// The mid chain comes from one design and the side chain from another. Their outputs must equal
// runs where both chains share the same design, so each output depends only on its own stages and
// input.
TEST (LateInputEq, MidAndSideRunThroughTheirOwnStages)
{
    const auto a = eqDesign (-6.0, 4.0, 9, 48000.0);
    const auto b = eqDesign (5.0, -8.0, 9, 48000.0);
    const std::size_t total = 2048;
    const auto x = noise (total, 21), y = noise (total, 22);
    const auto render = [&] (const EqDesign& onMid, const EqDesign& onSide, std::vector<float> m, std::vector<float> s) {
        LateInputEq eq;
        eq.prepare (48000.0);
        eq.loadFresh (onMid.mid.data(), onMid.midCount, onSide.side.data(), onSide.sideCount);
        for (std::size_t i = 0; i < total; i += 128)
            eq.process (m.data() + i, s.data() + i, 128, false);
        return std::make_pair (m, s);
    };
    const auto both = render (a, b, x, y);
    const auto midAlone = render (a, a, x, x);
    const auto sideAlone = render (b, b, y, y);
    // Both outputs must change, so the stages are really acting.
    EXPECT_NE (both.first, x);
    EXPECT_NE (both.second, y);
    EXPECT_EQ (both.first, midAlone.first);
    EXPECT_EQ (both.second, sideAlone.second);
}

// After loading a one-stage design the chain reports one stage. A nine-stage design must then not
// be reported as matching.
TEST (LateInputEq, ADesignLongerThanTheChainNeverMatches)
{
    const auto one = eqDesign (-60.0, -60.0, 1, 48000.0);
    const auto nine = eqDesign (-3.0, 2.0, 9, 48000.0);
    LateInputEq eq;
    eq.prepare (48000.0);
    eq.loadFresh (one.mid.data(), one.midCount, one.side.data(), one.sideCount);
    EXPECT_EQ (eq.stageCount(), 1);
    EXPECT_FALSE (eq.matches (nine.mid.data(), nine.midCount, nine.side.data(), nine.sideCount));
}
} // namespace
