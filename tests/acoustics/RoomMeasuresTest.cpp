// The measurement maths on signals whose answers are known: exponential decays of a given T60,
// a delayed impulse, a known direct-to-reverberant split, correlated and independent channels.

#include "RoomMeasures.h"
#include "../support/SeededRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace
{
using namespace qv::measure;

// White noise under an exponential envelope that falls 60 dB in t60S.
std::vector<double> decayingNoise (double t60S, double fs, double seconds, unsigned seed, std::size_t start = 0)
{
    qv::test::SeededRandom rng (seed);
    const auto noise = [] (qv::test::SeededRandom& r) { return r.normal (0.0, 1.0); };
    std::vector<double> h ((std::size_t) (seconds * fs), 0.0);
    for (std::size_t i = start; i < h.size(); ++i)
        h[i] = noise (rng) * std::pow (10.0, -3.0 * (double) (i - start) / (t60S * fs));
    return h;
}

// A tone at the band's centre under an exponential envelope: the band's decay has no noise.
std::vector<double> decayingTone (double hz, double t60S, double fs, double seconds)
{
    std::vector<double> h ((std::size_t) (seconds * fs));
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = std::sin (2.0 * std::numbers::pi * hz * (double) i / fs) * std::pow (10.0, -3.0 * (double) i / (t60S * fs));
    return h;
}

TEST (RoomMeasures, ExponentialDecayMeasuresItsT60InEveryBand)
{
    struct Case { double t60S, fs; };
    for (const Case c : { Case { 0.3, 48000.0 }, Case { 1.0, 44100.0 }, Case { 2.5, 96000.0 } })
        for (double centre : kOctaveCentresHz)
        {
            SCOPED_TRACE (testing::Message() << "T60 " << c.t60S << " s at " << c.fs << " Hz, band " << centre);
            const auto edc = energyDecayDb (octaveBand (decayingTone (centre, c.t60S, c.fs, 1.3 * c.t60S + 0.3), centre, c.fs));
            const auto t20 = t20S (edc, c.fs), t30 = t30S (edc, c.fs), edt = edtS (edc, c.fs);
            ASSERT_TRUE (t20 && t30 && edt);
            EXPECT_NEAR (*t30 / c.t60S, 1.0, 0.01);
            EXPECT_NEAR (*t20 / c.t60S, 1.0, 0.01);
            EXPECT_NEAR (*edt / c.t60S, 1.0, 0.02);
        }
}

TEST (RoomMeasures, DecayingNoiseMeasuresItsT60InTheMidAndHighBands)
{
    // One noise realisation fluctuates; long decays in bands of many cycles stay within 5 %.
    struct Case { double t60S, fs; };
    for (const Case c : { Case { 1.0, 44100.0 }, Case { 2.5, 96000.0 } })
    {
        const auto h = decayingNoise (c.t60S, c.fs, 1.3 * c.t60S + 0.3, 7);
        for (double centre : { 1000.0, 2000.0, 4000.0, 8000.0 })
        {
            SCOPED_TRACE (testing::Message() << "T60 " << c.t60S << " s at " << c.fs << " Hz, band " << centre);
            const auto edc = energyDecayDb (octaveBand (h, centre, c.fs));
            const auto t30 = t30S (edc, c.fs);
            ASSERT_TRUE (t30);
            EXPECT_NEAR (*t30 / c.t60S, 1.0, 0.05);
        }
    }
}

TEST (RoomMeasures, EnergyDecayCurveOfAPureExponentialIsALine)
{
    const double fs = 48000.0, t60 = 0.5;
    std::vector<double> h (48000);
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = std::pow (10.0, -3.0 * (double) i / (t60 * fs));
    const auto edc = energyDecayDb (h);
    EXPECT_DOUBLE_EQ (edc[0], 0.0);
    EXPECT_NEAR (edc[24000], -60.0, 0.01); // half a T60 of amplitude is 60 dB of energy after 0.5 s
    EXPECT_NEAR (*t30S (edc, fs), t60, 1e-3);
}

TEST (RoomMeasures, CurveThatNeverFallsFarEnoughHasNoDecayTime)
{
    const auto edc = energyDecayDb (decayingNoise (10.0, 48000.0, 0.5, 3));
    EXPECT_FALSE (t30S (edc, 48000.0).has_value());
    EXPECT_FALSE (t30S (energyDecayDb (std::vector<double> (100, 0.0)), 48000.0).has_value());
}

TEST (RoomMeasures, OctaveBandPassesItsCentreAndRejectsTheNeighbours)
{
    const double fs = 48000.0;
    for (double centre : kOctaveCentresHz)
    {
        SCOPED_TRACE (centre);
        std::vector<double> sine (48000);
        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = std::sin (2.0 * std::numbers::pi * centre * (double) i / fs);
        const auto rms = [] (const std::vector<double>& x) {
            double e = 0.0;
            for (std::size_t i = 12000; i < 36000; ++i)
                e += x[i] * x[i];
            return std::sqrt (e / 24000.0);
        };
        const double in = rms (sine);
        // Two 4th-order Butterworth edges half an octave away: -0.26 dB each at the centre (less at
        // 8 kHz, where the bilinear map steepens the low-pass).
        EXPECT_NEAR (20.0 * std::log10 (rms (octaveBand (sine, centre, fs)) / in), -0.53, 0.3);
        if (centre / 4.0 > 20.0)
        {
            EXPECT_LT (20.0 * std::log10 (rms (octaveBand (sine, centre / 4.0, fs)) / in), -30.0);
        }
        if (centre * 4.0 < 0.45 * fs)
        {
            EXPECT_LT (20.0 * std::log10 (rms (octaveBand (sine, centre * 4.0, fs)) / in), -30.0);
        }
    }
}

TEST (RoomMeasures, HighPassIsAFourthOrderButterworth)
{
    const double fs = 48000.0, cutoff = 1000.0;
    struct Row
    {
        double hz, db, tolerance;
    };
    // -3 dB at the cutoff, 24 dB per octave below it, flat above.
    for (const Row row : { Row { 8000.0, 0.0, 0.05 }, Row { 1000.0, -3.01, 0.05 }, Row { 250.0, -48.2, 0.3 } })
    {
        SCOPED_TRACE (row.hz);
        std::vector<double> sine (48000);
        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = std::sin (2.0 * std::numbers::pi * row.hz * (double) i / fs);
        const auto out = highPass (sine, cutoff, fs);
        double e = 0.0, ref = 0.0;
        for (std::size_t i = 12000; i < 36000; ++i)
        {
            e += out[i] * out[i];
            ref += sine[i] * sine[i];
        }
        EXPECT_NEAR (10.0 * std::log10 (e / ref), row.db, row.tolerance);
    }
}

TEST (RoomMeasures, DirectSoundIsTheFirstPeakWithItsLevel)
{
    std::vector<double> h (4000, 0.0);
    h[250] = 0.5;
    h[900] = -0.9; // a louder reflection later still leaves the first peak as the direct sound
    auto d = findDirectSound (h, 0.5);
    ASSERT_TRUE (d);
    EXPECT_DOUBLE_EQ (d->arrivalSamples, 250.0);
    EXPECT_NEAR (d->levelDb, -6.0206, 1e-3);

    // A peak between two samples is found between them.
    std::fill (h.begin(), h.end(), 0.0);
    h[100] = 0.8;
    h[101] = 0.8;
    d = findDirectSound (h);
    ASSERT_TRUE (d);
    EXPECT_NEAR (d->arrivalSamples, 100.5, 0.26);
    EXPECT_FALSE (findDirectSound (std::vector<double> (10, 0.0)).has_value());
}

TEST (RoomMeasures, DirectToReverberantRatioOfAKnownSplit)
{
    const double fs = 48000.0;
    auto h = decayingNoise (0.8, fs, 1.5, 11, 960); // tail from 20 ms
    double tail = 0.0;
    for (double x : h)
        tail += x * x;
    h[240] = 2.0; // direct at 5 ms, energy 4
    EXPECT_NEAR (directToReverberantDb (h, 240.0, fs), 10.0 * std::log10 (4.0 / tail), 1e-9);
}

TEST (RoomMeasures, CorrelationOfSameOppositeAndIndependentChannels)
{
    const auto a = decayingNoise (1.0, 48000.0, 1.0, 1);
    const auto b = decayingNoise (1.0, 48000.0, 1.0, 2);
    std::vector<double> minusA (a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        minusA[i] = -a[i];
    EXPECT_NEAR (correlation (a, a, 0, a.size()), 1.0, 1e-12);
    EXPECT_NEAR (correlation (a, minusA, 0, a.size()), -1.0, 1e-12);
    EXPECT_NEAR (correlation (a, b, 0, a.size()), 0.0, 0.05);
    EXPECT_EQ (correlation (a, std::vector<double> (a.size(), 0.0), 0, a.size()), 0.0);
}
} // namespace
