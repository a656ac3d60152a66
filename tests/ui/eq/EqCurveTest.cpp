// The EQ plot's curves: the numbers they show, computed through the wet equaliser's own band
// design, and the engine playing exactly what is drawn.

#include "EqTestSupport.h"

#include "engine/RoomPostEq.h"
#include "ui/eq/CurveCache.h"
#include "support/SeededRandom.h"

#include <cmath>
#include <limits>
#include <random>

namespace
{
using qv::room::SectionList;
using qv::room::ui::BandState;
using qv::room::ui::CurveCache;

// Builds an enabled band for the curve tests; the type is the plain index the overlay uses, and Q
// 0.71 with a 12 dB slope stand in when a case gives none.
BandState band (int type, double hz, double gainDb = 0.0, double q = 0.71, double slope = 12.0)
{
    BandState b;
    b.on = true;
    b.type = type;
    b.frequency = hz;
    b.gain = gainDb;
    b.q = q;
    b.slope = slope;
    return b;
}

// The curve's number at any frequency: the overlay's own path (the processor's settings rule,
// designBand, responseAt) evaluated off the grid.
double curveDbAt (const BandState& b, double hz, double fs = 48000.0)
{
    // Designs the band's sections from the overlay's own settings at the given rate, then takes
    // the magnitude of their summed response at one frequency; a zero response would give minus
    // infinity here, as nothing is clamped.
    SectionList list;
    qv::room::designBand (qv::room::ui::settingsOf (b), fs, 1.0, list);
    return 20.0 * std::log10 (std::abs (qv::room::responseAt (list, hz, fs)));
}

// Places the band in slot 0 of eight default bands and updates with the power switch on, so the
// cache's rows come from that one band.
CurveCache cacheWith (const BandState& b, double fs = 48000.0)
{
    CurveCache cache;
    std::array<BandState, 8> bands {};
    bands[0] = b;
    cache.update (bands, true, fs);
    return cache;
}
} // namespace

TEST (EqCurve, ShowsTheBandMathsNumbers)
{
    // Worked numbers: a 6 dB bell at 1 kHz reads 6 dB at its centre and 2.8185 dB an octave either
    // side, while type 1 reads half its gain, 3 dB, at its set frequency.
    const struct
    {
        BandState band;
        double hz, db;
    } cases[] = {
        { band (0, 1000.0, 6.0, 0.71), 1000.0, 6.0 },
        { band (0, 1000.0, 6.0, 0.71), 500.0, 2.8185 },
        { band (0, 1000.0, 6.0, 0.71), 2000.0, 2.8185 },
        { band (0, 1000.0, 6.0, 0.71), 22800.0, 0.0370 },
        { band (1, 100.0, 6.0), 100.0, 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        EXPECT_NEAR (curveDbAt (c.band, c.hz), c.db, 1.0e-3);
    }

    // The grid's last point is 22.8 kHz at 48 kHz: the cache holds the same number there.
    const auto cache = cacheWith (band (0, 1000.0, 6.0, 0.71));
    // The top of the grid is 0.475 of the rate: 0.475 × 48000 = 22800.
    EXPECT_DOUBLE_EQ (cache.frequencies.back(), 22800.0);
    EXPECT_NEAR (cache.bandDb[0].back(), 0.0370, 1.0e-3);
    EXPECT_NEAR (cache.combinedDb.back(), 0.0370, 1.0e-3);

    // At the corner frequency both types 3 and 4 read 20·log10(Q) for every slope; Q 2 gives about
    // +6.02 dB and Q 0.7071 about −3.01 dB.
    for (double slope : { 12.0, 18.0, 24.0, 30.0, 36.0, 42.0, 48.0 })
        for (double q : { 0.7071, 0.71, 2.0 })
            for (int type : { 3, 4 })
            {
                SCOPED_TRACE ("type " + std::to_string (type) + " slope " + std::to_string (slope) + " q " + std::to_string (q));
                EXPECT_NEAR (curveDbAt (band (type, 1000.0, 0.0, q, slope), 1000.0), 20.0 * std::log10 (q), 1.0e-3);
            }
}

TEST (EqCurve, GridRunsFromTenHertzToThePlotsUpperFrequency)
{
    // The upper frequency is 0.475 of the rate, capped at 30 kHz: 44100 × 0.475 = 20947.5, while
    // 96 kHz and 192 kHz both stop at 30000.
    for (const auto& [fs, top] : { std::pair { 48000.0, 22800.0 }, { 44100.0, 20947.5 }, { 96000.0, 30000.0 }, { 192000.0, 30000.0 } })
    {
        SCOPED_TRACE (fs);
        const auto cache = cacheWith (band (0, 1000.0, 3.0), fs);
        EXPECT_DOUBLE_EQ (cache.frequencies.front(), 10.0);
        EXPECT_NEAR (cache.frequencies.back(), top, 1.0e-9 * top);
        // 1024 log-spaced points, so neighbours differ by the 1023rd root of the span; at 48 kHz
        // that is 2280^(1/1023).
        EXPECT_NEAR (cache.frequencies[1] / cache.frequencies[0], std::pow (top / 10.0, 1.0 / 1023.0), 1.0e-12);
    }
}

TEST (EqCurve, RecomputesOnlyWhatChanged)
{
    CurveCache cache;
    std::array<BandState, 8> bands {};
    bands[0] = band (0, 1000.0, 6.0);
    // update reports true when it recomputed and false when the bands, power and rate match the
    // last call.
    EXPECT_TRUE (cache.update (bands, true, 48000.0));
    EXPECT_FALSE (cache.update (bands, true, 48000.0));
    const auto before = cache.bandDb[0];

    bands[1] = band (2, 5000.0, -6.0);
    EXPECT_TRUE (cache.update (bands, true, 48000.0));
    // Changing band 1 leaves band 0's row bit-identical, so only the changed band is recomputed.
    EXPECT_EQ (cache.bandDb[0], before);
    // The combined row is the sum of the per-band dB rows, point by point.
    for (size_t j = 0; j < 1024; ++j)
        ASSERT_FLOAT_EQ (cache.combinedDb[j], cache.bandDb[0][j] + cache.bandDb[1][j]);

    // Off, a bypassed band or the power switch off: flat.
    bands[1].bypass = true;
    // Its return value is not checked; only the flattened row of the bypassed band matters here.
    cache.update (bands, true, 48000.0);
    EXPECT_EQ (cache.bandDb[1], (std::array<float, 1024> {}));
    // With the power off the combined row is all zeros, and update still reports the change.
    EXPECT_TRUE (cache.update (bands, false, 48000.0));
    EXPECT_EQ (cache.combinedDb, (std::array<float, 1024> {}));
    // A new rate counts as a change even while the power is off.
    EXPECT_TRUE (cache.update (bands, false, 96000.0));
}

TEST (EqCurve, ABandTheEqualiserCannotRealiseIsDrawnAsNotHeard)
{
    // A NaN frequency cannot be designed: the band is marked unrealisable, is not heard, and both
    // rows stay flat.
    auto broken = band (0, std::numeric_limits<double>::quiet_NaN(), 6.0);
    const auto cache = cacheWith (broken);
    EXPECT_FALSE (cache.isHeard (0));
    EXPECT_TRUE (cache.isUnrealisable (0));
    EXPECT_EQ (cache.bandDb[0], (std::array<float, 1024> {}));
    EXPECT_EQ (cache.combinedDb, (std::array<float, 1024> {}));

    // An extreme but valid band, 20 Hz at −30 dB, is still heard.
    const auto fine = cacheWith (band (0, 20.0, -30.0, 0.71));
    EXPECT_TRUE (fine.isHeard (0));
    EXPECT_FALSE (fine.isUnrealisable (0));
}

// After 100 ms of audio the wet equaliser's installed sections give the drawn curve at every
// point, for settings across the ranges (the former refusals near the unit circle among them).
using EqCurveOnAProcessor = qv::test::EqOverlayFixture;

TEST_F (EqCurveOnAProcessor, TheEngineReproducesTheDrawnCurve)
{
    struct Setting
    {
        int type;
        double hz, gainDb, q, slope;
    };
    // Settings span types 0 to 5, Q from 0.025 to 40 and 10 Hz to 30 kHz, so some lie above
    // Nyquist at 44.1 kHz.
    const Setting settings[] = {
        { 0, 1000, 6, 0.71, 12 },   { 0, 20, -30, 0.71, 12 },  { 0, 60, 6, 40, 12 },      { 0, 15000, -12, 2, 12 },
        { 0, 10, 30, 40, 12 },      { 0, 22000, 12, 0.3, 12 }, { 0, 300, 30, 40, 12 },     { 0, 5000, -30, 0.025, 12 },
        { 1, 100, 6, 0.71, 12 },    { 1, 10, -30, 0.71, 12 },  { 1, 2000, 12, 0.71, 12 },  { 1, 20000, -6, 0.71, 12 },
        { 2, 8000, -6, 0.71, 12 },  { 2, 15, 12, 0.71, 12 },   { 2, 12000, 30, 0.71, 12 }, { 3, 40, 0, 0.71, 12 },
        { 3, 200, 0, 40, 48 },      { 3, 12, 0, 0.71, 36 },    { 3, 10, 0, 40, 48 },       { 3, 1000, 0, 2, 18 },
        { 3, 80, 0, 0.025, 24 },    { 4, 18000, 0, 0.71, 12 }, { 4, 5000, 0, 40, 48 },     { 4, 30000, 0, 1, 30 },
        { 4, 100, 0, 10, 36 },      { 5, 1000, 0, 2, 12 },     { 5, 30, 0, 40, 12 },       { 5, 10, 0, 40, 12 },
        { 5, 20000, 0, 0.025, 12 }, { 0, 2500, -8, 5, 12 },
    };

    // A fixed seed keeps the noise, and so the run, the same each time.
    qv::test::SeededRandom random (7);
    const auto noise = [] (qv::test::SeededRandom& r) { return r.uniform (-0.5f, 0.5f); };
    std::vector<float> left (512), right (512);
    double worstOfAll = 0.0;

    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto& s : settings)
        {
            SCOPED_TRACE ("fs " + std::to_string (fs) + " type " + std::to_string (s.type) + " " + std::to_string (s.hz) + " Hz "
                          + std::to_string (s.gainDb) + " dB Q " + std::to_string (s.q) + " slope " + std::to_string (s.slope));
            setBand (0, s.type, s.hz, s.gainDb, s.q, s.slope);

            // The engine: everything off at prepare, then the processor's band settings, as when a
            // band is switched on while audio runs.
            qv::room::RoomPostEq eq;
            eq.prepare (fs, qv::room::PostEqParams {}, true);
            eq.pushParams (processor.makePostEqParams(), true);
            // Whole 512-sample blocks until 0.1 s has passed: at 48 kHz the loop runs while done <
            // 4800, ten blocks or 5120 samples.
            for (int done = 0; done < (int) (0.1 * fs); done += 512)
            {
                for (size_t i = 0; i < 512; ++i)
                {
                    left[i] = noise (random);
                    right[i] = noise (random);
                }
                eq.process (left.data(), right.data(), 512);
            }
            const auto& installed = eq.getUserEq().getBand (0);
            // Only the section set marked active is compared, since the band holds several sets.
            const auto& sections = installed.sets[(size_t) installed.activeSet].list;

            // The overlay: its own band cache (read from the same parameters) at this rate.
            auto& curve = impl().curve;
            curve.update (impl().bands, true, fs);
            ASSERT_TRUE (curve.isHeard (0));
            double worst = 0.0;
            for (size_t j = 0; j < 1024; ++j)
            {
                // The response is floored at 1e-12, −240 dB, so a zero never reaches the
                // logarithm.
                const double heard = 20.0 * std::log10 (std::max (1.0e-12, std::abs (qv::room::responseAt (sections, curve.frequencies[j], fs))));
                // The worst gap is taken over both the band's row and the combined row.
                worst = std::max ({ worst, std::abs (heard - (double) curve.bandDb[0][j]), std::abs (heard - (double) curve.combinedDb[j]) });
            }
            EXPECT_LT (worst, 1.0e-4);
            worstOfAll = std::max (worstOfAll, worst);
        }
    // The worst gap over every rate and setting is kept to eight decimals in the test report.
    RecordProperty ("worst_db", juce::String (worstOfAll, 8).toStdString());
}
