#include "design/DecayFits.h"

#include "design/AirAbsorption.h"
#include "design/DesignC.h"
#include "design/DesignThreadPool.h"
#include "design/FdnC.h"
#include "design/SimdClones.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace qv::rvb::room::design;
using namespace qv::rvb::room::design::att;

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> exponentialCurve (double dbPerS, int count, double dtS)
{
    std::vector<double> e ((size_t) count);
    for (int i = 0; i < count; ++i)
        e[(size_t) i] = std::pow (10.0, -dbPerS * i * dtS / 10.0);
    return e;
}

// Room-like decay: 0.8 s at 1 kHz, longer in the bass, shorter in the treble.
double roomDecay (double hz)
{
    const double t = 0.8 * std::pow (std::max (hz, 20.0) / 1000.0, -0.12);
    return std::clamp (t / (1.0 + std::pow (hz / 9000.0, 2.0)), 0.05, 12.0);
}
// Fits and band errors equal bit for bit.
void expectSameFits (const std::vector<LineFit>& fits, const std::vector<double>& errors,
                     const std::vector<LineFit>& expectedFits, const std::vector<double>& expectedErrors)
{
    ASSERT_EQ (fits.size(), expectedFits.size());
    for (std::size_t l = 0; l < fits.size(); ++l)
    {
        const auto& a = fits[l];
        const auto& b = expectedFits[l];
        EXPECT_EQ (std::memcmp (&a.baseDb, &b.baseDb, sizeof a.baseDb), 0) << "line " << l;
        EXPECT_EQ (std::memcmp (&a.lowShelf, &b.lowShelf, sizeof a.lowShelf), 0) << "line " << l;
        EXPECT_EQ (std::memcmp (a.highShelves.data(), b.highShelves.data(), sizeof a.highShelves), 0) << "line " << l;
        EXPECT_EQ (std::memcmp (&a.cost, &b.cost, sizeof a.cost), 0) << "line " << l;
        EXPECT_EQ (a.iterations, b.iterations) << "line " << l;
        EXPECT_EQ (a.shelfCount, b.shelfCount) << "line " << l;
    }
    ASSERT_EQ (errors.size(), expectedErrors.size());
    for (std::size_t b = 0; b < errors.size(); ++b)
        EXPECT_EQ (std::bit_cast<std::uint64_t> (errors[b]), std::bit_cast<std::uint64_t> (expectedErrors[b])) << "band " << b;
}
} // namespace

TEST (DecayFits, ModelGridDecimatesToAboutTenKilohertz)
{
    struct Row { double fs; int q; };
    const Row rows[] { { 48000.0, 5 }, { 44100.0, 4 }, { 96000.0, 10 }, { 14999.0, 1 }, { 8000.0, 1 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        const auto grid = makeDecayModelGrid ({ 2, 7, 1000 }, row.fs, [] (double) { return 1.0; });
        EXPECT_EQ (grid.q, row.q);
        EXPECT_DOUBLE_EQ (grid.stepS, row.q / row.fs);
        EXPECT_GE (grid.steps[0], 1); // never below one step
        EXPECT_EQ (grid.steps[2], (int) std::lround (1000.0 / row.q));
        EXPECT_DOUBLE_EQ (grid.totalS, 1000.0 / row.fs + 1.1 + 0.05);
        EXPECT_EQ (grid.frames, (int) std::floor (grid.totalS / 0.001));
    }
}

TEST (DecayFits, BandErrorThresholds)
{
    struct Row { int band; double error; bool passes; };
    const Row rows[] {
        { 3, 0.05, true }, { 3, -0.05, true }, { 3, 0.0500001, false }, { 2, 0.06, false }, { 4, 0.049, true },
        { 0, 0.1, true }, { 0, 0.1000001, false }, { 6, -0.09, true }, { 7, 0.1, true }, { 1, kNaN, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "band " << row.band << " error " << row.error);
        EXPECT_EQ (checkBandPasses (row.band, row.error), row.passes);
    }
}

TEST (DecayFits, ShelfCountIsTheFirstThatPassesOrThree)
{
    struct Row
    {
        const char* name;
        BandErrors k1, k2, k3;
        int expected;
        double firstReported;
    };
    BandErrors good {}, bad {};
    bad.fill (0.2);
    BandErrors nan {};
    nan.fill (kNaN);
    const Row rows[] {
        { "K = 1 passes", good, bad, bad, 1, 0.0 },
        { "K = 2 passes", bad, good, bad, 2, 0.0 },
        { "all fail: 3 with its errors", bad, bad, bad, 3, 0.2 },
        { "NaN never passes", nan, nan, nan, 3, kNaN },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::vector<int> asked;
        BandErrors reported {};
        const int k = selectShelfCount (
            [&] (int shelves, BandErrors& e)
            {
                asked.push_back (shelves);
                e = shelves == 1 ? row.k1 : shelves == 2 ? row.k2 : row.k3;
            },
            &reported);
        EXPECT_EQ (k, row.expected);
        EXPECT_EQ ((int) asked.size(), row.expected);
        if (std::isnan (row.firstReported))
        {
            EXPECT_TRUE (std::isnan (reported[0]));
        }
        else
        {
            EXPECT_EQ (reported[0], row.firstReported);
        }
    }
}

TEST (DecayFits, T30OfEnergyCurves)
{
    auto jump = exponentialCurve (60.0, 100, 0.001);
    jump[1] = std::pow (10.0, -0.4);
    for (size_t i = 2; i < jump.size(); ++i)
        jump[i] = 1e-4;
    struct Row { const char* name; std::vector<double> curve; double expected; };
    const Row rows[] {
        { "60 dB per second", exponentialCurve (60.0, 2000, 0.001), 1.0 },
        { "30 dB per second", exponentialCurve (30.0, 3000, 0.001), 2.0 },
        { "falls only to -30 dB", exponentialCurve (60.0, 501, 0.001), kNaN },
        { "jumps from -4 dB to -40 dB", jump, kNaN },
        { "empty", {}, kNaN },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const double t = decayTimeT30 (row.curve, 0.001);
        if (std::isnan (row.expected))
        {
            EXPECT_TRUE (std::isnan (t)) << t;
        }
        else
        {
            EXPECT_NEAR (t, row.expected, 0.001 * row.expected);
        }
    }
}

// The check bands' target decay is made only down to the first frame below -35 dB: the decay
// time must read nothing after it, whatever follows.
TEST (DecayFits, T30ReadsNothingPastTheFirstFrameBelowMinus35Db)
{
    auto bumped = exponentialCurve (50.0, 2000, 0.001);
    for (size_t i = 800; i < bumped.size(); ++i)
        bumped[i] = 0.5; // rises back to -3 dB after the crossing
    auto doubleSlope = exponentialCurve (40.0, 3000, 0.001);
    for (size_t i = 0; i < doubleSlope.size(); ++i)
        doubleSlope[i] += 1e-3 * std::pow (10.0, -10.0 * (double) i * 0.001 / 10.0);
    const std::vector<double>* curves[] { &bumped, &doubleSlope };
    for (const auto* curve : curves)
    {
        size_t crossing = 0;
        while (crossing < curve->size() && ! (10.0 * std::log10 ((*curve)[crossing] / (*curve)[0]) < -35.0))
            ++crossing;
        ASSERT_LT (crossing, curve->size());
        const std::vector<double> prefix (curve->begin(), curve->begin() + (std::ptrdiff_t) crossing + 1);
        const double full = decayTimeT30 (*curve, 0.001);
        EXPECT_TRUE (std::isfinite (full));
        EXPECT_EQ (decayTimeT30 (prefix, 0.001), full);
    }
}

TEST (DecayFits, DecayRateOfTheDampedNetwork)
{
    cp::DesignC d;
    d.delays = { 491, 528, 569, 611, 659, 709, 763, 821, 883, 947, 1021, 1097, 1181, 1273, 1369, 1475 };
    EXPECT_EQ (fdnDecayRate (d, 1000.0), 0.0);

    // Lines that lose 60 dB per 1.5 s at every frequency: the energy falls as exp (-ln (10^6) / 1.5 t).
    for (int delay : d.delays)
    {
        LineFit fit;
        fit.baseDb = 60.0 * delay / (d.fs * 1.5);
        d.lineFits.push_back (fit);
    }
    for (double hz : { 125.0, 1000.0, 12000.0 })
        EXPECT_NEAR (fdnDecayRate (d, hz), std::log (1e6) / 1.5, 1e-9) << hz;
}

TEST (DecayFits, ChosenShelvesMeetTheDecayAtEveryBand)
{
    const auto delays = chooseFdnDelays (48000.0, { "scene", 6.0, 7.0, 3.0 }, 0.8, 0.15).delays;
    ASSERT_EQ (delays.size(), 16u);
    std::vector<LineFit> fits;
    std::vector<double> errors;
    const int k = chooseHfT (delays, 48000.0, roomDecay, &fits, &errors);
    ASSERT_GE (k, 1);
    ASSERT_LE (k, 3);
    ASSERT_EQ (fits.size(), 16u);
    ASSERT_EQ (errors.size(), 8u);
    for (const auto& fit : fits)
        EXPECT_EQ (fit.shelfCount, k);
    for (int b = 0; b < kCheckBands && k < 3; ++b)
        EXPECT_TRUE (checkBandPasses (b, errors[(size_t) b])) << "band " << b << " error " << errors[(size_t) b];
}

// Three shelves are taken whatever their errors; unchecked, their errors come later, the same.
TEST (DecayFits, ThreeShelvesTakenUncheckedGiveTheirErrorsLater)
{
    // A treble that falls away steeply: no line fits it with fewer than three shelves.
    const DecayFunction steep = [] (double hz) { return std::clamp (0.3 / (1.0 + std::pow (hz / 4000.0, 4.0)), 0.02, 12.0); };
    auto delays = chooseFdnDelays (48000.0, { "scene", 3.0, 4.0, 2.5 }, 0.3, 0.15).delays;
    delays.resize (4);
    std::vector<LineFit> checkedFits, uncheckedFits;
    std::vector<double> checked, unchecked { 1.0 };
    ASSERT_EQ (chooseHfT (delays, 48000.0, steep, &checkedFits, &checked, true), 3);
    ASSERT_EQ (chooseHfT (delays, 48000.0, steep, &uncheckedFits, &unchecked, false), 3);
    EXPECT_TRUE (unchecked.empty());
    ASSERT_EQ (checked.size(), 8u);
    const auto later = shelfCountErrors (delays, 48000.0, steep, uncheckedFits);
    for (int b = 0; b < kCheckBands; ++b)
    {
        EXPECT_EQ (uncheckedFits[(size_t) b % 4].cost, checkedFits[(size_t) b % 4].cost);
        EXPECT_EQ (std::bit_cast<std::uint64_t> (later[(size_t) b]), std::bit_cast<std::uint64_t> (checked[(size_t) b]))
            << "band " << b;
    }
}

// A check band wholly above Nyquist has nothing to check; one cut by Nyquist is checked on what is
// left of it, with its low-pass half (designed past pi it would be no filter at all) left out.
TEST (DecayFits, CheckBandsAboveNyquistPassAndBandsCutByItAreChecked)
{
    for (const double fs : { 8000.0, 11025.0, 16000.0, 22050.0 })
    {
        SCOPED_TRACE (fs);
        const auto delays = chooseFdnDelays (fs, { "scene", 6.0, 7.0, 3.0 }, 0.8, 0.15).delays;
        const auto grid = makeDecayModelGrid (delays, fs, roomDecay);
        const auto fits = linesT (delays, fs, roomDecay, 2);
        for (int b = 0; b < kCheckBands; ++b)
        {
            const double centre = b < 7 ? 125.0 * std::pow (2.0, b) : 16000.0;
            const double error = checkBandError (b, grid, fits, fs, roomDecay);
            if (centre / std::sqrt (2.0) >= 0.5 * fs)
                EXPECT_EQ (error, 0.0) << "band " << b;
            else
                EXPECT_TRUE (checkBandPasses (b, error)) << "band " << b << " error " << error;
        }
    }
}

// The energy model runs with the widest instruction set the CPU has; each build must give the very
// same errors, bit for bit, over rates, long and short delays (short ones take the model's narrower
// step groups) and every check band.
TEST (DecayFits, EnergyModelIsTheSameWithEveryInstructionSet)
{
    struct Case
    {
        double fs;
        std::vector<int> delays;
    };
    const std::vector<Case> cases {
        { 44100.0, chooseFdnDelays (44100.0, { "scene", 20.0, 25.0, 10.0 }, 0.8, 0.15).delays },
        { 96000.0, chooseFdnDelays (96000.0, { "scene", 2.0, 2.0, 2.1 }, 0.8, 0.15).delays },
        { 8000.0, { 3, 5, 7, 11, 13, 17, 19, 23 } },
        { 8000.0, { 2, 9, 25 } },
    };
    // A short decay keeps the curves short (the test also runs under the sanitizers).
    const DecayFunction decay = [] (double hz) { return 0.25 * roomDecay (hz); };
    struct Restore
    {
        ~Restore() { setSimdIsa (SimdIsa::best); }
    } restore;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        const auto grid = makeDecayModelGrid (c.delays, c.fs, decay);
        const auto fits = linesT (c.delays, c.fs, decay, 1);
        auto errorsWith = [&] (SimdIsa isa, BandErrors& errors) {
            if (! setSimdIsa (isa))
                return false;
            for (int b = 0; b < kCheckBands; ++b)
                errors[(size_t) b] = checkBandError (b, grid, fits, c.fs, decay);
            return true;
        };
        BandErrors baseline {};
        ASSERT_TRUE (errorsWith (SimdIsa::baseline, baseline));
        for (const auto isa : { SimdIsa::avx2, SimdIsa::avx512 })
        {
            BandErrors errors {};
            if (! errorsWith (isa, errors))
                continue;
            for (int b = 0; b < kCheckBands; ++b)
                EXPECT_EQ (std::bit_cast<std::uint64_t> (errors[(size_t) b]), std::bit_cast<std::uint64_t> (baseline[(size_t) b]))
                    << "instruction set " << (int) isa << " band " << b;
        }
    }
}

// Offline, the fits' starts, the band targets and the model's frequency blocks run side by side;
// whatever the thread count, the shelf count, every fit and every band error come out bit for bit
// as on one thread. The table holds rooms whose first count passes, rooms that need more shelves
// (so the later searches, which start from the earlier winners, run spread too), and other rates.
TEST (DecayFits, SpreadOverThreadsTheFitsAreTheSame)
{
    struct Case
    {
        const char* name;
        double fs;
        std::vector<int> delays;
        DecayFunction decay;
        int shelves; // the count the room needs
    };
    const DecayFunction steep = [] (double hz) { return std::clamp (0.3 / (1.0 + std::pow (hz / 4000.0, 4.0)), 0.02, 12.0); };
    const std::vector<Case> cases {
        { "room at 48 kHz", 48000.0, chooseFdnDelays (48000.0, { "scene", 6.0, 7.0, 3.0 }, 0.5, 0.15).delays,
          [] (double hz) { return decayAt (hz, 0.5, 1.0, 0.0); }, 1 },
        { "air", 44100.0, chooseFdnDelays (44100.0, { "scene", 8.0, 9.0, 4.0 }, 0.4, 0.15).delays,
          [] (double hz) { return decayAt (hz, 0.4, 1.5, 0.0); }, 2 },
        { "steep treble", 48000.0, chooseFdnDelays (48000.0, { "scene", 3.0, 4.0, 2.5 }, 0.3, 0.15).delays, steep, 3 },
        { "96 kHz", 96000.0, chooseFdnDelays (96000.0, { "scene", 2.0, 2.0, 2.1 }, 0.3, 0.15).delays,
          [] (double hz) { return decayAt (hz, 0.3, 0.7, 0.0); }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<LineFit> oneFits;
        std::vector<double> oneErrors;
        const int one = chooseHfT (c.delays, c.fs, c.decay, &oneFits, &oneErrors, true);
        EXPECT_EQ (one, c.shelves);
        for (const int threads : { 2, 8 })
        {
            SCOPED_TRACE (threads);
            const ScopedDesignThreads spread (threads);
            std::vector<LineFit> fits;
            std::vector<double> errors;
            EXPECT_EQ (chooseHfT (c.delays, c.fs, c.decay, &fits, &errors, true), one);
            expectSameFits (fits, errors, oneFits, oneErrors);
        }
    }
}

// A store keeps line fitters between networks: a line of a network seen before (same rate, delay
// and targets) skips the searches it had. Through one store, networks that share some lines, all
// lines, or only delays (another decay, which must not take the kept lines) get the fits, counts
// and errors of a fit without a store, bit for bit, at 1, 2 and 8 threads. The store also
// remembers the band that rejected a count, checked first next time: the rooms needing two shelves
// meet it, and the last room passes where the one before failed.
TEST (DecayFits, LinesKeptBetweenNetworksFitTheSame)
{
    const DecayFunction decay = [] (double hz) { return decayAt (hz, 0.4, 1.5, 0.0); };
    const DecayFunction other = [] (double hz) { return decayAt (hz, 0.5, 1.0, 0.0); };
    const auto first = chooseFdnDelays (44100.0, { "scene", 6.0, 7.0, 3.0 }, 0.5, 0.15).delays;
    const auto air = chooseFdnDelays (44100.0, { "scene", 8.0, 9.0, 4.0 }, 0.4, 0.15).delays;
    auto mixed = air; // three lines of the first network, the rest of the second
    for (const std::size_t l : { 0, 5, 11 })
        mixed[l] = first[l];
    struct Step
    {
        const char* name;
        std::vector<int> delays;
        const DecayFunction* decay;
        int shelves;
        std::size_t keptAfter; // lines in the store afterwards
    };
    const std::vector<Step> steps {
        { "first", first, &other, 1, 16 },
        { "three lines kept", mixed, &other, 1, 29 },
        { "other decay", first, &decay, 2, 45 },
        { "three lines kept, two shelves", mixed, &decay, 2, 58 },
        { "all kept", mixed, &decay, 2, 58 },
        { "thirteen lines kept", air, &decay, 2, 61 },
        { "one shelf after rejections", first, &other, 1, 61 },
    };
    for (const int threads : { 1, 2, 8 })
    {
        SCOPED_TRACE (threads);
        const ScopedDesignThreads spread (threads);
        LineFitStore store;
        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.name);
            std::vector<LineFit> fits, freshFits;
            std::vector<double> errors, freshErrors;
            const int fresh = chooseHfT (step.delays, 44100.0, *step.decay, &freshFits, &freshErrors, true);
            EXPECT_EQ (fresh, step.shelves);
            EXPECT_EQ (chooseHfT (step.delays, 44100.0, *step.decay, &fits, &errors, true, &store), fresh);
            expectSameFits (fits, errors, freshFits, freshErrors);
            EXPECT_EQ (store.size(), step.keptAfter);
        }
    }
}
