#include "dsp/EqEngine.h"
#include "support/EqBandFixture.h"
#include "support/SignalProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace qv::room;
using qv::test::makeBand;

namespace
{
constexpr double kFs = 48000.0;
constexpr int kFade = 1200; // 25 ms at 48 kHz

void pushBand (EqEngine& engine, const EqBandSettings& band)
{
    EqParamBlock block;
    block.bands[0] = band;
    engine.pushParams (block);
}

// Runs mono samples [from, to) through the engine in control-sized pieces.
void run (EqEngine& engine, std::vector<float>& x, int from, int to)
{
    for (int i = from; i < to; i += kControlInterval)
    {
        float* channels[1] = { x.data() + i };
        engine.process (channels, 1, std::min (kControlInterval, to - i));
    }
}

std::vector<float> filtered (const EqBandSettings& band, const std::vector<float>& input, int from, double fs = kFs)
{
    EqEngine engine;
    engine.prepare (fs, 1);
    pushBand (engine, band);
    std::vector<float> y (input.begin() + from, input.end());
    run (engine, y, 0, int (y.size()));
    return y;
}
} // namespace

TEST (EqEngine, BandSwitchedOffFadesLinearlyOver25Ms)
{
    const auto bell = makeBand (0, 1000.0, 12.0, 1.0);
    const int length = 12000, at = 9600;
    const auto input = qv::test::makeSine (1000.0, kFs, length, 0.5);
    const auto withBand = filtered (bell, input, 0);

    EqEngine engine;
    engine.prepare (kFs, 1);
    pushBand (engine, bell);
    auto y = input;
    run (engine, y, 0, at);
    auto off = bell;
    off.on = false;
    pushBand (engine, off);
    run (engine, y, at, length);

    for (int i = 0; i < at; ++i)
        ASSERT_EQ (y[size_t (i)], withBand[size_t (i)]) << i;
    for (int k = 0; k < kFade; ++k)
    {
        const size_t i = size_t (at + k);
        const double w = double (k + 1) / kFade;
        ASSERT_NEAR (y[i], w * input[i] + (1.0 - w) * withBand[i], 1e-5) << k;
    }
    for (int i = at + kFade; i < length; ++i)
        ASSERT_EQ (y[size_t (i)], input[size_t (i)]) << i; // a faded-out band no longer runs
}

TEST (EqEngine, TypeChangeCrossFadesOver25Ms)
{
    const auto bell = makeBand (0, 1000.0, 12.0, 1.0);
    const auto cut = makeBand (4, 200.0, 12.0, 1.0, 24.0);
    const int length = 12000, at = 4800;
    const auto input = qv::test::makeSine (1000.0, kFs, length, 0.5);
    const auto old = filtered (bell, input, 0);
    const auto fresh = filtered (cut, input, at); // the new design starts from zero states

    EqEngine engine;
    engine.prepare (kFs, 1);
    pushBand (engine, bell);
    auto y = input;
    run (engine, y, 0, at);
    pushBand (engine, cut);
    run (engine, y, at, length);

    for (int k = 0; k < length - at; ++k)
    {
        const size_t i = size_t (at + k);
        const double w = std::min (1.0, double (k + 1) / kFade);
        if (k >= kFade)
            ASSERT_EQ (y[i], fresh[size_t (k)]) << k;
        else
            ASSERT_NEAR (y[i], w * fresh[size_t (k)] + (1.0 - w) * old[i], 1e-5) << k;
    }
}

TEST (EqEngine, FrequencySweepRedesignsEveryControlIntervalWithoutClicks)
{
    const int length = 48000;
    const auto input = qv::test::makeSine (1000.0, kFs, length, 0.25);
    EqEngine engine;
    engine.prepare (kFs, 1);
    pushBand (engine, makeBand (0, 500.0, 9.0, 2.0));
    auto y = input;
    run (engine, y, 0, 4800);
    pushBand (engine, makeBand (0, 4000.0, 9.0, 2.0));

    double lastDesignedHz = 500.0;
    for (int i = 4800; i < 4800 + 40 * kControlInterval; i += kControlInterval)
    {
        run (engine, y, i, i + kControlInterval);
        const auto& band = engine.getBand (0);
        const double designedHz = band.sets[size_t (band.activeSet)].designedFor.frequencyHz;
        ASSERT_GT (designedHz, lastDesignedHz) << "interval starting at " << i;
        lastDesignedHz = designedHz;
    }
    run (engine, y, 4800 + 40 * kControlInterval, length);

    // A click shows as a second difference far beyond a sine's A * w^2.
    const double w = 2.0 * 3.141592653589793 * 1000.0 / kFs;
    const double limit = 0.25 * std::pow (10.0, 9.0 / 20.0) * w * w * 1.5;
    for (int i = 4800; i < length; ++i)
        ASSERT_LE (std::abs (y[size_t (i)] - 2.0 * y[size_t (i - 1)] + y[size_t (i - 2)]), limit) << i;

    // Settled on the new design.
    SectionList target;
    designBand (makeBand (0, 4000.0, 9.0, 2.0), kFs, 1.0, target);
    EXPECT_NEAR (qv::test::toDb (qv::test::sineAmplitude (y, length - 4800, length, 1000.0, kFs) / 0.25),
                 qv::test::toDb (std::abs (responseAt (target, 1000.0, kFs))), 0.01);
}

TEST (EqEngine, TakesDesignsWithPolesNearTheUnitCircle)
{
    // Legal settings whose poles lie within 1e-4 of the circle: designed, installed and heard.
    const EqBandSettings nearCircle[] = {
        makeBand (0, 300.0, 30.0, 40.0),     // pole radius about 0.99991
        makeBand (5, 10.0, 0.0, 40.0),       // about 0.99998
        makeBand (3, 10.0, 0.0, 40.0, 48.0), // resonant cut section at 10 Hz
    };
    for (const auto& band : nearCircle)
    {
        SCOPED_TRACE ("type " + std::to_string (band.type));
        Band b;
        b.reset();
        ASSERT_TRUE (b.designSet (0, band, kFs, 1.0, true));
        SectionList expected;
        designBand (band, kFs, 1.0, expected);
        ASSERT_EQ (b.sets[0].list.count, expected.count);
        EXPECT_EQ (responseAt (b.sets[0].list, 1000.0, kFs), responseAt (expected, 1000.0, kFs));
    }
}

TEST (EqEngine, RefusesDesignsThatCannotBeRealised)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const EqBandSettings broken[] = {
        makeBand (0, nan, 6.0, 1.0),
        makeBand (0, 1000.0, nan, 1.0),
        makeBand (3, 100.0, 0.0, nan, 24.0),
    };
    for (const auto& bad : broken)
    {
        SCOPED_TRACE ("type " + std::to_string (bad.type));
        Band band;
        band.reset();
        ASSERT_TRUE (band.designSet (0, makeBand (0, 1000.0, 6.0, 1.0), kFs, 1.0, true));
        const auto before = band.sets[0].list;
        EXPECT_FALSE (band.designSet (0, bad, kFs, 1.0, true));
        EXPECT_EQ (band.sets[0].list.count, before.count);
        EXPECT_EQ (std::abs (responseAt (band.sets[0].list, 1000.0, kFs)), std::abs (responseAt (before, 1000.0, kFs)));
    }
}

TEST (EqEngine, PrepareDropsDesignsMadeForAnEarlierRate)
{
    // Taken at 24 kHz; at 48 kHz the band cannot be realised (a NaN frequency): after the new
    // prepare it must not keep playing the 24 kHz sections (a +30 dB peak at 300 Hz).
    const auto band = makeBand (0, 300.0, 30.0, 40.0);
    const int length = 24000;
    EqEngine engine;

    engine.prepare (24000.0, 1);
    pushBand (engine, band);
    auto at24 = qv::test::makeSine (300.0, 24000.0, length, 0.01);
    run (engine, at24, 0, length);
    EXPECT_GT (qv::test::sineAmplitude (at24, length - 2400, length, 300.0, 24000.0), 0.1);

    engine.prepare (kFs, 1);
    auto broken = band;
    broken.frequencyHz = std::numeric_limits<double>::quiet_NaN();
    pushBand (engine, broken);
    const auto input = qv::test::makeSine (300.0, kFs, length, 0.01);
    auto y = input;
    run (engine, y, 0, length);
    EXPECT_EQ (y, input);
}

TEST (EqEngine, NonFiniteStatesResetTheBand)
{
    for (float poison : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (poison);
        const auto bell = makeBand (0, 2000.0, 6.0, 1.0);
        const int length = 4800, at = 960;
        auto input = qv::test::makeSine (700.0, kFs, length, 0.5);
        for (int i = at; i < at + kControlInterval; ++i)
            input[size_t (i)] = poison;

        EqEngine engine;
        engine.prepare (kFs, 1);
        pushBand (engine, bell);
        auto y = input;
        run (engine, y, 0, length);

        const auto fresh = filtered (bell, input, at + kControlInterval);
        for (size_t k = 0; k < fresh.size(); ++k)
            ASSERT_EQ (y[size_t (at + kControlInterval) + k], fresh[k]) << k;
    }
}

TEST (EqEngine, ChannelModesRouteTheFilter)
{
    const int n = 4800;
    const auto sine = qv::test::makeSine (1000.0, kFs, n, 0.5);
    std::vector<float> inverted (sine.size());
    for (size_t i = 0; i < sine.size(); ++i)
        inverted[i] = -sine[i];

    struct Case
    {
        int mode;
        bool sideInput;      // right = -left (pure side) instead of right = left (pure mid)
        bool leftFiltered, rightFiltered;
    };
    const Case cases[] = {
        { 0, false, true, true }, { 1, false, true, false }, { 2, false, false, true },
        { 3, false, true, true }, { 3, true, false, false }, { 4, false, false, false }, { 4, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode) + (c.sideInput ? " side input" : " mid input"));
        auto band = makeBand (0, 1000.0, 12.0, 1.0);
        band.mode = c.mode;
        EqEngine engine;
        engine.prepare (kFs, 2);
        pushBand (engine, band);
        auto l = sine;
        auto r = c.sideInput ? inverted : sine;
        for (int i = 0; i < n; i += kControlInterval)
        {
            float* channels[2] = { l.data() + i, r.data() + i };
            engine.process (channels, 2, kControlInterval);
        }
        const double gainL = qv::test::sineAmplitude (l, n - 960, n, 1000.0, kFs) / 0.5;
        const double gainR = qv::test::sineAmplitude (r, n - 960, n, 1000.0, kFs) / 0.5;
        EXPECT_NEAR (qv::test::toDb (gainL), c.leftFiltered ? 12.0 : 0.0, 0.01);
        EXPECT_NEAR (qv::test::toDb (gainR), c.rightFiltered ? 12.0 : 0.0, 0.01);
    }
}

namespace
{
// A stereo pair of sines through a configured engine in pieces of 1 to 40 samples (across the
// control grid), with parameter blocks pushed from given sample positions on.
struct TimedBlock
{
    int from;
    EqParamBlock block;
};

// Two sines through the engine in pieces of 1 to 40 samples, the blocks pushed when due; the
// samples from `poisonFrom` on for one control interval are infinite (none by default).
std::array<std::vector<float>, 2> renderStereo (const std::function<void (EqEngine&)>& configure,
                                                const std::vector<TimedBlock>& blocks, int n, int poisonFrom = -1)
{
    EqEngine engine;
    engine.prepare (kFs, 2);
    configure (engine);
    std::array<std::vector<float>, 2> out { qv::test::makeSine (97.0, kFs, n, 0.4), qv::test::makeSine (5100.0, kFs, n, 0.3) };
    for (int i = std::max (0, poisonFrom); poisonFrom >= 0 && i < std::min (n, poisonFrom + kControlInterval); ++i)
        out[0][size_t (i)] = out[1][size_t (i)] = std::numeric_limits<float>::infinity();
    for (int i = 0, k = 0; i < n; ++k)
    {
        for (const auto& b : blocks)
            if (i >= b.from && i < b.from + 40)
                engine.pushParams (b.block);
        const int len = std::min (n - i, 1 + (k * 7) % 40);
        float* channels[2] = { out[0].data() + i, out[1].data() + i };
        engine.process (channels, 2, len);
        i += len;
    }
    return out;
}

void expectSameBits (const std::array<std::vector<float>, 2>& a, const std::array<std::vector<float>, 2>& b)
{
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < a[size_t (ch)].size(); ++i)
            ASSERT_EQ (std::bit_cast<std::uint32_t> (a[size_t (ch)][i]), std::bit_cast<std::uint32_t> (b[size_t (ch)][i]))
                << "channel " << ch << " sample " << i;
}
} // namespace

// Steady stereo bands run in one pass; the result must equal band after band bit for bit, also
// across changes that start fades (band-by-band intervals) and back, and with a routed band.
TEST (EqEngine, OnePassOverSteadyBandsGivesTheBandByBandBits)
{
    // With a two-section band among them, and with one section a band (the voicing's shape).
    for (const bool twoSections : { true, false })
    {
        SCOPED_TRACE (twoSections ? "a two-section band" : "one section a band");
        EqParamBlock start;
        start.bands[0] = makeBand (3, 60.0, 0.0, 0.7);   // low cut
        start.bands[1] = makeBand (0, 350.0, -4.0, 1.2); // bell
        start.bands[3] = makeBand (2, 6000.0, 3.0, 0.7); // high shelf
        if (twoSections)
            start.bands[4] = makeBand (4, 15000.0, 0.0, 0.7, 24.0); // high cut
        start.outputGainDb = -1.5;
        EqParamBlock changed = start;
        changed.bands[1].type = 1;                         // a type change: cross-fade
        changed.bands[2] = makeBand (0, 1000.0, 6.0, 2.0); // a band fades in
        changed.bands[3].frequencyHz = 4000.0;             // a glide, redesigned every interval
        EqParamBlock routed = changed;
        routed.bands[5] = makeBand (0, 2000.0, 3.0, 1.0);
        routed.bands[5].mode = 3; // mid only: not one-pass material
        EqParamBlock steep = changed;
        steep.bands[0].slopeDbPerOct = 48.0; // more sections than one pass takes
        const std::vector<TimedBlock> blocks { { 0, start }, { 9000, changed }, { 30000, routed }, { 36000, steep } };

        const auto bandByBand = renderStereo ([] (EqEngine& e) { e.setOnePassForSteadyBands (false); }, blocks, 48000);
        const auto onePass = renderStereo ([] (EqEngine& e) { e.setOnePassForSteadyBands (true); }, blocks, 48000);
        expectSameBits (bandByBand, onePass);
        EXPECT_NE (onePass[0][20000], qv::test::makeSine (97.0, kFs, 48000, 0.4)[20000]); // it filtered
    }
}

// Settled bands skip the control step; that must give the bits of looking at every band every
// interval: after a settle, through a glide, a type change (which leaves the second set active)
// and a band reset by non-finite states (which makes the first set active again).
TEST (EqEngine, SkippingSettledBandsGivesTheBitsOfCheckingEveryInterval)
{
    EqParamBlock start;
    start.bands[0] = makeBand (3, 60.0, 0.0, 0.7);   // low cut
    start.bands[1] = makeBand (0, 350.0, -4.0, 1.2); // bell
    start.bands[3] = makeBand (2, 6000.0, 3.0, 0.7); // high shelf
    EqParamBlock changed = start;
    changed.bands[1].type = 1;             // a type change: cross-fade to the second set
    changed.bands[3].frequencyHz = 4000.0; // a glide, redesigned every interval until it settles
    const std::vector<TimedBlock> blocks { { 0, start }, { 9000, changed } };
    for (const int poisonFrom : { -1, 30000 })
    {
        SCOPED_TRACE (poisonFrom);
        const auto everyBand = renderStereo ([] (EqEngine& e) { e.setSkipSettledBands (false); }, blocks, 48000, poisonFrom);
        const auto skipping = renderStereo ([] (EqEngine& e) { e.setSkipSettledBands (true); }, blocks, 48000, poisonFrom);
        expectSameBits (everyBand, skipping);
    }
}

// Stereo cascades of 2, 4, 6 and 8 sections in AVX against the plain form, bit for bit, through
// fades and cross-fades and in pieces of every length across the control grid.
TEST (EqEngine, WideCascadesGiveThePlainBits)
{
    if (! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "no AVX on this machine: only the plain form runs";
    EqParamBlock start;
    start.bands[0] = makeBand (3, 40.0, 0.0, 0.7, 24.0);    // 2 sections
    start.bands[1] = makeBand (4, 9000.0, 0.0, 0.9, 48.0);  // 4
    start.bands[2] = makeBand (3, 120.0, 0.0, 0.7, 72.0);   // 6
    start.bands[3] = makeBand (4, 14000.0, 0.0, 0.7, 96.0); // 8
    start.bands[4] = makeBand (0, 800.0, 5.0, 1.5);         // 1: plain in both
    EqParamBlock changed = start;
    changed.bands[1].type = 3;                               // cross-fade between two wide sets
    changed.bands[2].frequencyHz = 300.0;                    // glide
    changed.bands[5] = makeBand (4, 5000.0, 0.0, 0.7, 48.0); // fades in
    const std::vector<TimedBlock> blocks { { 0, start }, { 7000, changed } };

    expectSameBits (renderStereo ([] (EqEngine& e) { e.setWideCascades (false); }, blocks, 24000),
                    renderStereo ([] (EqEngine& e) { e.setWideCascades (true); }, blocks, 24000));
}
