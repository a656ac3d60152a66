#include "design/BandAnalysis.h"
#include "design/BandSections.h"
#include "design/FftPlan.h"
#include "design/MeasurementBands.h"
#include "design/Resample48k.h"
#include "design/SimdClones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace
{
using namespace qv::rvb::room::design::cp;

TEST (BandAnalysis, AnalysisWeightsArePowerComplementary)
{
    for (double f : { 20.0, 88.388, 250.0, 1000.0, 1414.2, 6000.0, 11313.7, 20000.0 })
    {
        SCOPED_TRACE (f);
        double sum = 0.0;
        for (int b = 0; b < kAnalysisBands; ++b)
            sum += std::pow (analysisBandWeight (b, f), 2.0);
        EXPECT_NEAR (sum, 1.0, 1e-12);
    }
}

TEST (BandAnalysis, WeightsAtCentresAndEdges)
{
    EXPECT_DOUBLE_EQ (analysisBandWeight (0, 125.0), 1.0);
    for (int b : { 1, 2, 3, 4, 5, 6, 7, 8 })
        EXPECT_DOUBLE_EQ (analysisBandWeight (b, 125.0), 0.0) << "band " << b;

    const struct { double edgeHz; int below, above; } edges[] {
        { 88.38834764831844, 7, 0 }, { 1414.213562373095, 3, 4 }, { 11313.70849898476, 6, 8 },
    };
    for (const auto& e : edges)
    {
        SCOPED_TRACE (e.edgeHz);
        EXPECT_NEAR (analysisBandWeight (e.below, e.edgeHz), std::sqrt (0.5), 1e-9);
        EXPECT_NEAR (analysisBandWeight (e.above, e.edgeHz), std::sqrt (0.5), 1e-9);
    }
    EXPECT_DOUBLE_EQ (bandEdgeWeight (100.0, 0.0), 0.0);
    EXPECT_DOUBLE_EQ (analysisBandCentre (7), 62.5);
    EXPECT_DOUBLE_EQ (analysisBandCentre (8), 16000.0);
    EXPECT_DOUBLE_EQ (analysisBandCentre (3), 1000.0);
}

TEST (BandAnalysis, FftRoundTripAndKnownSpectrum)
{
    std::vector<std::complex<double>> x (64);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::cos (2.0 * std::numbers::pi * 5.0 * static_cast<double> (i) / 64.0);
    auto X = x;
    fft (X, false);
    EXPECT_NEAR (X[5].real(), 32.0, 1e-9);
    EXPECT_NEAR (X[59].real(), 32.0, 1e-9);
    EXPECT_NEAR (std::abs (X[6]), 0.0, 1e-9);
    fft (X, true);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (X[i].real(), x[i].real(), 1e-12);

    std::vector<std::complex<double>> bad (3);
    EXPECT_THROW (fft (bad, false), std::invalid_argument);
    EXPECT_EQ (nextPowerOfTwo (0), 1u);
    EXPECT_EQ (nextPowerOfTwo (1), 1u);
    EXPECT_EQ (nextPowerOfTwo (4097), 8192u);
}

TEST (BandAnalysis, FftMatchesTheDirectSumAtEverySize)
{
    // Sizes below, at and above the cache block, with an odd and an even number of stages.
    for (const std::size_t n : { 1u, 2u, 4u, 8u, 32u, 128u, 4096u, 8192u, 16384u, 32768u })
    {
        SCOPED_TRACE (n);
        std::vector<std::complex<double>> x (n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = { std::sin (0.37 * static_cast<double> (i * i % 1013)), std::cos (1.3 * static_cast<double> (i % 97)) };
        auto X = x;
        fft (X, false);
        for (const std::size_t k : { std::size_t { 0 }, n / 3, n / 2, n - 1 })
        {
            std::complex<double> sum {};
            for (std::size_t i = 0; i < n; ++i)
            {
                const double a = -2.0 * std::numbers::pi * static_cast<double> (i * k % n) / static_cast<double> (n);
                sum += x[i] * std::complex<double> { std::cos (a), std::sin (a) };
            }
            EXPECT_NEAR (std::abs (X[k] - sum), 0.0, 1e-9 * static_cast<double> (n)) << k;
        }
        fft (X, true);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR (std::abs (X[i] - x[i]), 0.0, 1e-12) << i;
    }
}

// A band's spectrum is zero outside its band: skipping the blocks of zeros changes nothing.
TEST (BandAnalysis, FftOfASparseInputEqualsTheFullOne)
{
    for (const std::size_t n : { 16u, 32u, 4096u, 16384u })
        for (const bool inverse : { false, true })
        {
            SCOPED_TRACE (testing::Message() << n << (inverse ? " inverse" : " forward"));
            const auto plan = makeFftPlan (n);
            std::vector<std::complex<double>> x (n);
            // Bins [1 + n / 40, 2 + n / 20) and their mirror images, in transform order; one stray
            // value.
            for (std::size_t j = 1 + n / 40; j < 2 + n / 20; ++j)
                for (const std::size_t bin : { j, n - j })
                    x[plan.reversed[bin]] = { std::sin (0.37 * static_cast<double> (j)), std::cos (1.3 * static_cast<double> (j)) };
            x[n / 2 + 3] = { 0.0, -0.5 };
            auto skipped = x;
            fftOfReordered (x, inverse, plan);
            fftOfReordered (skipped, inverse, plan, true);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ (skipped[i], x[i]) << i;
        }
}

// The transform runs four values per register where the CPU has AVX-512 and two with AVX2: the
// same butterflies, so the same bits as the baseline build, forward and inverse, dense and
// sparse, at sizes with an odd and an even number of stages below and above the cache block.
TEST (BandAnalysis, FftIsTheSameWithEveryInstructionSet)
{
    struct Restore
    {
        ~Restore() { qv::rvb::room::design::setSimdIsa (qv::rvb::room::design::SimdIsa::best); }
    } restore;
    using qv::rvb::room::design::SimdIsa;
    for (const std::size_t n : { 2u, 4u, 8u, 16u, 64u, 8192u, 32768u })
        for (const bool inverse : { false, true })
            for (const bool sparse : { false, true })
            {
                SCOPED_TRACE (testing::Message() << n << (inverse ? " inverse" : " forward") << (sparse ? " sparse" : ""));
                const auto plan = makeFftPlan (n);
                std::vector<std::complex<double>> x (n);
                for (std::size_t i = 0; i < n; ++i)
                    if (! sparse || i % 64 < 3)
                        x[i] = { std::sin (0.37 * static_cast<double> (i * i % 1013)), std::cos (1.3 * static_cast<double> (i % 97)) };
                auto narrow = x;
                ASSERT_TRUE (qv::rvb::room::design::setSimdIsa (SimdIsa::baseline));
                fftOfReordered (narrow, inverse, plan, sparse);
                for (const auto isa : { SimdIsa::avx2, SimdIsa::avx512 })
                {
                    if (! qv::rvb::room::design::setSimdIsa (isa))
                        continue;
                    auto wide = x;
                    fftOfReordered (wide, inverse, plan, sparse);
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ (wide[i], narrow[i]) << "instruction set " << static_cast<int> (isa) << " value " << i;
                }
            }
}

TEST (BandAnalysis, BandEnergiesAddUpToTheSignalEnergy)
{
    // A short burst in the middle of a long silence: nothing leaves the signal's span.
    std::vector<double> x (8000, 0.0);
    double energy = 0.0;
    for (int i = 3000; i < 3100; ++i)
    {
        x[static_cast<std::size_t> (i)] = std::sin (0.37 * i) * 0.5 + ((i * 7919) % 13 - 6) * 0.05;
        energy += x[static_cast<std::size_t> (i)] * x[static_cast<std::size_t> (i)];
    }
    const auto bands = bandEnergyEnvelopes (x, 0.001, 0, 200);
    double total = 0.0;
    for (const auto& b : bands)
    {
        ASSERT_EQ (b.size(), 200u);
        for (double v : b)
            total += v;
    }
    // Band signals are not orthogonal in time, but power-complementary weights preserve the sum
    // of energies over all time.
    EXPECT_NEAR (total, energy, 1e-6 * energy);
}

// The envelopes against their definition: the whole spectrum times analysisBandWeight at every bin,
// one band per inverse transform. The fast forms (bands in pairs, weights kept over their nonzero
// bins only, sparse transforms) agree to rounding; a band weight missing or misplaced anywhere in
// the spectrum would not. Lengths give three transform sizes.
TEST (BandAnalysis, EnvelopesFollowTheirDefinitionOverTheWholeSpectrum)
{
    for (const std::size_t length : { 700u, 5000u, 13000u })
    {
        SCOPED_TRACE (length);
        std::vector<double> x (length), y (length);
        for (std::size_t i = 0; i < length; ++i)
        {
            x[i] = std::sin (0.0007 * double (i * i)) + ((i * 7919) % 23 - 11) * 0.03; // a sweep and noise
            y[i] = std::cos (0.0011 * double (i * i)) - ((i * 104729) % 17 - 8) * 0.02;
        }
        const int frames = static_cast<int> (length / 48) + 1;
        const auto single = bandEnergyEnvelopes (x, 0.001, 0, frames);
        const auto pair = bandEnergyEnvelopesOfPair (x, y, 0.001, 0, frames);

        const std::size_t n = nextPowerOfTwo (length + 4096);
        std::vector<std::complex<double>> spectrum (n);
        for (std::size_t i = 0; i < length; ++i)
            spectrum[i] = x[i];
        fft (spectrum, false);
        for (int b = 0; b < kAnalysisBands; ++b)
        {
            SCOPED_TRACE (b);
            auto band = spectrum;
            for (std::size_t j = 0; j <= n / 2; ++j)
            {
                const double w = analysisBandWeight (b, static_cast<double> (j) * 48000.0 / static_cast<double> (n));
                band[j] *= w;
                if (j != 0 && j != n / 2)
                    band[n - j] *= w;
            }
            fft (band, true);
            std::vector<double> expected (static_cast<std::size_t> (frames), 0.0);
            double total = 0.0;
            for (std::size_t t = 0; t < length; ++t)
            {
                expected[t / 48] += band[t].real() * band[t].real();
                total += band[t].real() * band[t].real();
            }
            ASSERT_GT (total, 0.0);
            for (std::size_t f = 0; f < expected.size(); ++f)
            {
                EXPECT_NEAR (single[static_cast<std::size_t> (b)][f], expected[f], 1e-11 * total) << "frame " << f;
                EXPECT_NEAR (pair[0][static_cast<std::size_t> (b)][f], expected[f], 1e-11 * total) << "frame " << f;
            }
        }
    }
}

TEST (BandAnalysis, ToneLandsInItsBand)
{
    const struct { double hz; int band; } cases[] { { 62.5, 7 }, { 125.0, 0 }, { 1000.0, 3 }, { 4000.0, 5 }, { 8000.0, 6 }, { 16000.0, 8 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        std::vector<double> x (9600);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double fade = std::sin (std::numbers::pi * static_cast<double> (i) / static_cast<double> (x.size()));
            x[i] = fade * fade * std::sin (2.0 * std::numbers::pi * c.hz * static_cast<double> (i) / 48000.0);
        }
        const auto bands = bandEnergyEnvelopes (x, 0.001, 0, 200);
        double total = 0.0, inBand = 0.0;
        for (int b = 0; b < kAnalysisBands; ++b)
            for (double v : bands[static_cast<std::size_t> (b)])
            {
                total += v;
                inBand += b == c.band ? v : 0.0;
            }
        EXPECT_GT (inBand, 0.99 * total);
    }
}

TEST (BandAnalysis, FramesStartAtTheOffset)
{
    std::vector<double> x (4800, 0.0);
    x[1000] = 1.0;
    const auto early = bandEnergyEnvelopes (x, 0.001, 0, 100);
    const auto shifted = bandEnergyEnvelopes (x, 0.001, 481, 100);
    double peakEarly = 0.0, peakShifted = 0.0;
    int atEarly = -1, atShifted = -1;
    for (int k = 0; k < 100; ++k)
    {
        if (early[3][static_cast<std::size_t> (k)] > peakEarly)
        {
            peakEarly = early[3][static_cast<std::size_t> (k)];
            atEarly = k;
        }
        if (shifted[3][static_cast<std::size_t> (k)] > peakShifted)
        {
            peakShifted = shifted[3][static_cast<std::size_t> (k)];
            atShifted = k;
        }
    }
    EXPECT_EQ (atEarly, 20);  // sample 1000 is in the 21st 1 ms frame
    EXPECT_EQ (atShifted, 10); // (1000 - 481) / 48
}

TEST (BandAnalysis, MeasurementBandsPassTheirCentre)
{
    for (int b = 0; b < kMeasurementBands; ++b)
    {
        SCOPED_TRACE (b);
        const auto& s = measurementBands (b);
        ASSERT_EQ (s.size(), 4u);
        // Two fourth-order Butterworth edges half an octave (a sixth for band 7) from the centre.
        const double edge = std::pow (2.0, -8.0 * measurementBandHalfWidth (b));
        EXPECT_NEAR (sectionCascadePower (s, measurementBandCentre (b), 48000.0), 1.0 / ((1 + edge) * (1 + edge)), 0.06); // bilinear warping near 8 kHz
        double kernelSum = 0.0;
        for (double v : bandEnergyKernel (b))
            kernelSum += v;
        EXPECT_NEAR (kernelSum, 1.0, 1e-3);
    }
    // The third octave at 8 kHz is narrower than the octave there.
    EXPECT_LT (sectionCascadePower (measurementBands (7), 6500.0, 48000.0),
               sectionCascadePower (measurementBands (6), 6500.0, 48000.0) * 0.5);
    EXPECT_DOUBLE_EQ (sectionCascadePower ({}, 1000.0, 48000.0), 1.0);
    BandSections broken (1);
    broken[0].a1 = std::numeric_limits<double>::infinity();
    EXPECT_TRUE (std::isnan (sectionCascadePower (broken, 1000.0, 48000.0)));
}

// The shared kernels are built side by side, in vectors and a piece of the response at a time;
// every bin must be its definition computed one sample at a time from the whole response, bit for
// bit: the band's impulse response through filterSections, squared, the 1 ms trailing sums (newest
// term first) summed per 48-sample bin over the response's energy.
TEST (BandAnalysis, EnergyKernelsAreTheirDefinition)
{
    for (const int band : { 0, 3, 6, 7 })
    {
        SCOPED_TRACE (band);
        std::vector<double> impulse (96000, 0.0);
        impulse[0] = 1.0;
        auto h = filterSections (measurementBandFilter (measurementBandCentre (band), measurementBandHalfWidth (band), 48000.0),
                                 impulse);
        double energy = 0.0;
        for (double& v : h)
        {
            v *= v;
            energy += v;
        }
        const auto& kernel = bandEnergyKernel (band);
        ASSERT_EQ (kernel.size(), static_cast<std::size_t> (kBandEnergyKernelBins));
        for (int q = 0; q < kBandEnergyKernelBins; ++q)
        {
            double binSum = 0.0;
            for (int k = 0; k < 48; ++k)
            {
                const int t = 48 * q + k;
                double trailing = 0.0;
                for (int u = 0; u <= std::min (t, 47); ++u)
                    trailing += h[static_cast<std::size_t> (t - u)];
                binSum += trailing / 48.0;
            }
            ASSERT_EQ (kernel[static_cast<std::size_t> (q)], binSum / energy) << "bin " << q;
        }
    }
}

TEST (BandAnalysis, FilterSectionsMatchesTheCascadePower)
{
    const auto& s = measurementBands (3);
    std::vector<double> x (4800);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (2.0 * std::numbers::pi * 1000.0 * static_cast<double> (i) / 48000.0);
    const auto y = filterSections (s, x);
    double peak = 0.0;
    for (std::size_t i = 2400; i < y.size(); ++i)
        peak = std::max (peak, std::abs (y[i]));
    EXPECT_NEAR (peak * peak, sectionCascadePower (s, 1000.0, 48000.0), 1e-3);
}

TEST (BandAnalysis, ResampleTo48k)
{
    std::vector<double> x (1001, 1.0);
    EXPECT_EQ (resampleTo48k (x, 48000.0, 0), x);

    const struct { double fs; std::size_t expectedSize; double level; } cases[] {
        { 96000.0, 501, 2.0 },       // up 1, down 2, scaled by fs / 48000
        { 44100.0, 1090, 44100.0 / 48000.0 }, // up 160, down 147
        { 192000.0, 251, 4.0 },      // fixed decimator
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        const auto y = resampleTo48k (x, c.fs, 0);
        ASSERT_EQ (y.size(), c.expectedSize);
        EXPECT_NEAR (y[y.size() / 2], c.level, 1e-6 * c.level);
    }
    for (double fs : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), 1e12 })
        EXPECT_THROW (resampleTo48k (x, fs, 0), std::runtime_error) << fs;
}

// Outputs away from the ends take whole vectors of taps, outputs near them one tap at a time: an
// output must not depend on which of the two computed it, nor on the input past its taps.
TEST (BandAnalysis, ResampledOutputsDoNotDependOnTheInputsEnd)
{
    std::vector<double> x (3000);
    std::uint32_t state = 12345;
    for (double& v : x)
    {
        state = state * 1664525u + 1013904223u;
        v = static_cast<double> (state >> 8) / 16777216.0 - 0.5;
    }
    for (const double fs : { 22050.0, 44100.0, 88200.0, 96000.0 })
        for (const int offset : { 0, 7 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, offset " << offset);
            const auto full = resampleTo48k (x, fs, offset);
            for (const std::size_t length : { 700u, 1201u, 2900u })
            {
                const std::vector<double> head (x.begin(), x.begin() + static_cast<std::ptrdiff_t> (length));
                const auto part = resampleTo48k (head, fs, offset);
                ASSERT_LT (part.size(), full.size());
                // Every output whose taps (half-width max (fs, 44.1 kHz) x 255 / 192 kHz, plus
                // slack) lie inside the head, up to the last one.
                const double reach = std::ceil (std::max (fs, 44100.0) * 255.0 / 192000.0) + 3.0;
                std::size_t compared = 0;
                for (std::size_t n = 0; n < part.size(); ++n)
                {
                    if (std::floor (static_cast<double> (n) * fs / 48000.0) - offset + reach >= static_cast<double> (length))
                        break;
                    ASSERT_NEAR (part[n], full[n], 1e-13) << n;
                    ++compared;
                }
                EXPECT_GT (compared + 300, part.size());
            }
        }
}

TEST (BandAnalysis, BadBandIndexIsAnError)
{
    EXPECT_THROW (analysisBandWeight (9, 100.0), std::out_of_range);
    EXPECT_THROW (measurementBands (-1), std::out_of_range);
}
// Below 44.1 kHz a 21 kHz cut-off lies at or above the input's Nyquist frequency: the images of the
// response passed, and at 11.025 and 16 kHz some phases' tap sums, by which the taps are divided,
// were near 0 (1.6e-6 at 16 kHz), so a tone came out up to a million times too loud. The filter
// now keeps its 44.1 kHz shape: a tone keeps its level and no image reaches above Nyquist.
TEST (BandAnalysis, ResamplingFromLowRatesKeepsTonesAndLeavesNoImages)
{
    for (const double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0 })
    {
        SCOPED_TRACE (fs);
        const double toneHz = 0.3 * fs;
        std::vector<double> x (8192);
        for (std::size_t n = 0; n < x.size(); ++n)
            x[n] = std::sin (2.0 * M_PI * toneHz * (double) n / fs);
        const auto y = resampleTo48k (x, fs, 0);

        // Away from the ends: the tone at its level (amplitude fs / 48000), nothing above Nyquist.
        const std::size_t n = 8192;
        const std::size_t start = y.size() / 2 - n / 2;
        std::vector<std::complex<double>> spectrum (n);
        for (std::size_t i = 0; i < n; ++i)
            spectrum[i] = y[start + i] * (0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) n));
        fft (spectrum, false);
        double tone = 0.0, above = 0.0;
        for (std::size_t k = 0; k <= n / 2; ++k)
        {
            const double hz = (double) k * 48000.0 / (double) n;
            (hz >= 0.5 * fs ? above : tone) += std::norm (spectrum[k]);
        }
        double power = 0.0;
        for (std::size_t i = start; i < start + n; ++i)
            power += y[i] * y[i];
        const double amplitude = std::sqrt (2.0 * power / (double) n);
        EXPECT_NEAR (amplitude, fs / 48000.0, 0.01 * fs / 48000.0);
        EXPECT_LT (above, 1e-8 * tone);
    }
}

TEST (BandAnalysis, ResampledReachFollowsTheCutOff)
{
    EXPECT_EQ (resampledReachHz (48000.0), 24000.0);
    for (const double fs : { 44100.0, 96000.0, 192000.0, 384000.0 })
        EXPECT_NEAR (resampledReachHz (fs), 21000.0, 1e-9) << fs;
    for (const double fs : { 8000.0, 22050.0, 32000.0 })
        EXPECT_NEAR (resampledReachHz (fs), fs * 21000.0 / 44100.0, 1e-9) << fs;
}
} // namespace
