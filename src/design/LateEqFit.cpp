/*
 * Builds nine-section biquad equaliser chains and adjusts their gains until each band's mean power
 * response meets a target. lateEqSections turns nine dB gains into a chain: a low shelf, seven
 * peaks, then a high shelf. Sections the rate cannot place become pass-throughs. bandMeansAt
 * averages the chain's power over each band's precomputed points, four at a time when simdIsa
 * reports more than baseline. fitLateEq alternates measuring and redesigning, moving each gain by
 * 0.8 of its dB error. One EvaluationPoints per rate serves every pass.
 */
#include "design/LateEqFit.h"
#include "design/SimdClones.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include <immintrin.h>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kLowShelfHz = 88.38834764831844;
constexpr double kHighShelfHz = 11313.70849898476;
constexpr int kPointsPerBand = 16;

// Bands 0..6 are octave centres 125 Hz x 2^band, so band 6 is 8000 Hz. Bands 7 and 8 are the shelf
// corners.
double sectionHz (int band)
{
    if (band == 7)
        return kLowShelfHz;
    if (band == 8)
        return kHighShelfHz;
    return 125.0 * std::pow (2.0, band);
}

// u is the midpoint of the j-th of sixteen equal log steps. For an octave band the points span
// half an octave either side of the centre. For band 0, j = 0 gives 125 x 2^(1/32 - 0.5) ≈ 90.3 Hz
// and j = 15 gives ≈ 173 Hz.
double evaluationHz (int band, int j)
{
    const double u = (j + 0.5) / kPointsPerBand;
    if (band == 7)
        return 20.0 * std::pow (4.419417382415922, u);
    if (band == 8)
        return kHighShelfHz * std::pow (1.7677669529663687, u);
    return 125.0 * std::pow (2.0, band) * std::pow (2.0, u - 0.5);
}

// a = 10^(gain/40), and alpha uses Q = sqrt 2. Every coefficient is divided by a0 so that a0 = 1.
// A peaking section's numerator and denominator share the -2 cos w term, so b1 equals a1. At 0 dB,
// a = 1, the numerator equals the denominator, and the section passes unchanged.
BandSection peakingSection (double freqHz, double gainDb, double fs)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * kPi * freqHz / fs;
    const double alpha = std::sin (w) / (2.0 * std::sqrt (2.0));
    const double norm = 1.0 + alpha / a;
    BandSection s;
    s.b0 = (1.0 + alpha * a) / norm;
    s.b1 = -2.0 * std::cos (w) / norm;
    s.a1 = s.b1;
    s.b2 = (1.0 - alpha * a) / norm;
    s.a2 = (1.0 - alpha / a) / norm;
    return s;
}
} // namespace

// beta is 2 sqrt(A) alpha for slope 1, where alpha = sin w / sqrt 2. The low and high forms differ
// only in the signs of the (a - 1) cos w terms. All five returned values are divided by a0.
BandSection designShelfBiquad (bool isLow, double freqHz, double gainDb, double fs)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * kPi * freqHz / fs;
    const double cw = std::cos (w);
    const double beta = std::sqrt (2.0) * std::sqrt (a) * std::sin (w);
    double b0, b1, b2, a0, a1, a2;
    if (isLow)
    {
        b0 = a * ((a + 1.0) - (a - 1.0) * cw + beta);
        b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * cw);
        b2 = a * ((a + 1.0) - (a - 1.0) * cw - beta);
        a0 = (a + 1.0) + (a - 1.0) * cw + beta;
        a1 = -2.0 * ((a - 1.0) + (a + 1.0) * cw);
        a2 = (a + 1.0) + (a - 1.0) * cw - beta;
    }
    else
    {
        b0 = a * ((a + 1.0) + (a - 1.0) * cw + beta);
        b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
        b2 = a * ((a + 1.0) + (a - 1.0) * cw - beta);
        a0 = (a + 1.0) - (a - 1.0) * cw + beta;
        a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
        a2 = (a + 1.0) - (a - 1.0) * cw - beta;
    }
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

bool lateEqBandFitted (int band, double fs)
{
    // At 48 kHz the limit is 21.6 kHz, so all nine bands are fitted. At 22.05 kHz the limit is
    // 9922.5 Hz: band 8 is not fitted, while band 6 at 8 kHz still is.
    return sectionHz (band) <= kMaxLateEqSectionRatio * fs;
}

BandSections lateEqSections (double fs, const BandTargets& g)
{
    // A section the rate cannot place is a pass-through: the cookbook formulas past Nyquist give
    // poles outside the unit circle, and close below it poles on the circle.
    auto section = [&] (int band, BandSection realised) {
        return lateEqBandFitted (band, fs) ? realised : BandSection { 1.0, 0.0, 0.0, 0.0, 0.0 };
    };
    BandSections chain;
    chain.reserve (9);
    // The chain's order differs from the gains' order: g[7] feeds the first section, g[0..6] the
    // peaks, and g[8] the last.
    chain.push_back (section (7, designShelfBiquad (true, kLowShelfHz, g[7], fs)));
    for (int i = 0; i < 7; ++i)
        chain.push_back (section (i, peakingSection (sectionHz (i), g[(std::size_t) i], fs)));
    chain.push_back (section (8, designShelfBiquad (false, kHighShelfHz, g[8], fs)));
    return chain;
}

namespace
{
// z^-1 and z^-2 at every evaluation frequency below Nyquist, so that the fit's many chain
// evaluations need no trigonometry (sectionCascadePowerAt). A frequency above Nyquist would be
// evaluated at its alias, inside another band: it is left out.
struct EvaluationPoints
{
    // Slot b * 16 + j belongs to band b. Only the first count[b] slots of a band are filled; the
    // rest stay unused.
    std::array<std::complex<double>, kAnalysisBands * kPointsPerBand> z1, z2;
    std::array<int, kAnalysisBands> count {};

    explicit EvaluationPoints (double fs)
    {
        for (int b = 0; b < kAnalysisBands; ++b)
            for (int j = 0; j < kPointsPerBand; ++j)
            {
                const double hz = evaluationHz (b, j);
                // The negated test also skips every point when fs is NaN, since a comparison with
                // NaN is false.
                if (! (hz < 0.5 * fs))
                    continue;
                const double w = 2.0 * kPi * hz / fs;
                const auto i = (std::size_t) (b * kPointsPerBand + count[(std::size_t) b]++);
                // e^{-jw} is z^-1 on the unit circle; squaring it gives z^-2.
                z1[i] = { std::cos (w), -std::sin (w) };
                z2[i] = z1[i] * z1[i];
            }
    }
};

// sectionCascadePowerAt at four points side by side, each lane formed by the same operations in
// the same order (the complex products with a real coefficient part by part, Smith's division
// with both of its branches formed and the one the lane's magnitudes choose kept, never fused); a
// lane whose denominator is not finite at some section gives NaN, as the one-point form does.
__attribute__ ((target ("avx2"))) void cascadePowerAt4 (const BandSections& chain, const std::complex<double>* z1,
                                                        const std::complex<double>* z2, double* out)
{
    const __m256d zr1 = _mm256_setr_pd (z1[0].real(), z1[1].real(), z1[2].real(), z1[3].real());
    const __m256d zi1 = _mm256_setr_pd (z1[0].imag(), z1[1].imag(), z1[2].imag(), z1[3].imag());
    const __m256d zr2 = _mm256_setr_pd (z2[0].real(), z2[1].real(), z2[2].real(), z2[3].real());
    const __m256d zi2 = _mm256_setr_pd (z2[0].imag(), z2[1].imag(), z2[2].imag(), z2[3].imag());
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0), signBit = _mm256_set1_pd (-0.0);
    // Comparing zero with itself sets every bit, so all four lanes start out finite.
    __m256d power = one, finite = _mm256_cmp_pd (zero, zero, _CMP_EQ_OQ);
    for (const auto& s : chain)
    {
        const __m256d b0 = _mm256_set1_pd (s.b0), b1 = _mm256_set1_pd (s.b1), b2 = _mm256_set1_pd (s.b2);
        const __m256d a1 = _mm256_set1_pd (s.a1), a2 = _mm256_set1_pd (s.a2);
        // b0 + b1 z1 + b2 z2: the real coefficient added to the real part only.
        const __m256d nr = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (zr1, b1), b0), _mm256_mul_pd (zr2, b2));
        const __m256d ni = _mm256_add_pd (_mm256_mul_pd (zi1, b1), _mm256_mul_pd (zi2, b2));
        const __m256d dr = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (zr1, a1), one), _mm256_mul_pd (zr2, a2));
        const __m256d di = _mm256_add_pd (_mm256_mul_pd (zi1, a1), _mm256_mul_pd (zi2, a2));
        // x - x is 0 only for finite x. Infinity or NaN gives NaN, the comparison fails, and the
        // lane's mask bit clears.
        finite = _mm256_and_pd (finite, _mm256_cmp_pd (_mm256_sub_pd (dr, dr), zero, _CMP_EQ_OQ));
        finite = _mm256_and_pd (finite, _mm256_cmp_pd (_mm256_sub_pd (di, di), zero, _CMP_EQ_OQ));
        // Smith's division divides by the larger-magnitude part of the denominator. Both branches
        // are computed in every lane. blendv takes branch A where |dr| >= |di| and branch B
        // elsewhere, so a zero divisor in the discarded branch does no harm.
        const __m256d realLarger = _mm256_cmp_pd (_mm256_andnot_pd (signBit, dr), _mm256_andnot_pd (signBit, di), _CMP_GE_OQ);
        const __m256d rA = _mm256_div_pd (di, dr);
        const __m256d denA = _mm256_add_pd (dr, _mm256_mul_pd (di, rA));
        const __m256d qrA = _mm256_div_pd (_mm256_add_pd (nr, _mm256_mul_pd (ni, rA)), denA);
        const __m256d qiA = _mm256_div_pd (_mm256_sub_pd (ni, _mm256_mul_pd (nr, rA)), denA);
        const __m256d rB = _mm256_div_pd (dr, di);
        const __m256d denB = _mm256_add_pd (_mm256_mul_pd (dr, rB), di);
        const __m256d qrB = _mm256_div_pd (_mm256_add_pd (_mm256_mul_pd (nr, rB), ni), denB);
        const __m256d qiB = _mm256_div_pd (_mm256_sub_pd (_mm256_mul_pd (ni, rB), nr), denB);
        const __m256d qr = _mm256_blendv_pd (qrB, qrA, realLarger), qi = _mm256_blendv_pd (qiB, qiA, realLarger);
        // The chain's power is the product of each section's |H|^2.
        power = _mm256_mul_pd (power, _mm256_add_pd (_mm256_mul_pd (qr, qr), _mm256_mul_pd (qi, qi)));
    }
    power = _mm256_blendv_pd (_mm256_set1_pd (std::numeric_limits<double>::quiet_NaN()), power, finite);
    _mm256_storeu_pd (out, power);
}

BandTargets bandMeansAt (const EvaluationPoints& points, const BandSections& chain)
{
    // The SIMD path is chosen once per call, not per band.
    const bool avx2 = simdIsa() != SimdIsa::baseline;
    BandTargets means {};
    for (int b = 0; b < kAnalysisBands; ++b)
    {
        const int n = points.count[(std::size_t) b];
        const auto first = (std::size_t) (b * kPointsPerBand);
        // The points' powers (four at a time where the processor allows), then summed in order.
        std::array<double, kPointsPerBand> power {};
        // After the vector loop j is a multiple of four, and the scalar loop finishes the
        // remainder. For n = 14, lanes cover points 0..11 and the scalar form covers 12 and 13.
        int j = 0;
        if (avx2)
            for (; j + 4 <= n; j += 4)
                cascadePowerAt4 (chain, &points.z1[first + (std::size_t) j], &points.z2[first + (std::size_t) j],
                                 &power[(std::size_t) j]);
        for (; j < n; ++j)
            power[(std::size_t) j] = sectionCascadePowerAt (chain, points.z1[first + (std::size_t) j], points.z2[first + (std::size_t) j]);
        double sum = 0.0;
        // Powers are summed in index order after both paths have run, so the sum does not depend
        // on which path produced each power.
        for (j = 0; j < n; ++j)
            sum += power[(std::size_t) j];
        // n is 0 when the whole band lies above Nyquist.
        means[(std::size_t) b] = n > 0 ? sum / n : 0.0;
    }
    return means;
}
} // namespace

BandTargets chainBandMeans (double fs, const BandSections& chain)
{
    return bandMeansAt (EvaluationPoints (fs), chain);
}

BandSections fitLateEq (const BandTargets& targets, BandTargets* bandMeansOut, double fs)
{
    double largest = 0.0;
    for (double t : targets)
        largest = std::max (largest, t);
    // When every target is below 1e-10, the result is a single section with all coefficients zero,
    // and all band means are 0.
    if (largest < 1e-10)
    {
        if (bandMeansOut != nullptr)
            bandMeansOut->fill (0.0);
        return { BandSection { 0.0, 0.0, 0.0, 0.0, 0.0 } }; // silent chain
    }

    BandTargets g {};
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] = 10.0 * std::log10 (std::max (targets[i], 1e-12));
    BandSections chain = lateEqSections (fs, g);
    const EvaluationPoints points (fs);
    for (int pass = 0; pass < 80; ++pass)
    {
        // Each pass measures the chain built at the end of the previous pass.
        const BandTargets m = bandMeansAt (points, chain);
        double worst = 0.0;
        for (std::size_t i = 0; i < g.size(); ++i)
        {
            if (! lateEqBandFitted ((int) i, fs))
            {
                g[i] = 0.0; // no section to steer: its band follows its neighbours' skirts
                continue;
            }
            // For a target of 2.0 against a mean of 1.0, e ≈ 3.01 dB and the gain rises by about
            // 2.41 dB.
            const double e = 10.0 * std::log10 (std::max (targets[i], 1e-12) / std::max (m[i], 1e-30));
            // The clamp bounds every gain to -150..40 dB, however large the error.
            g[i] = std::clamp (g[i] + 0.8 * e, -150.0, 40.0);
            worst = std::max (worst, std::abs (e));
        }
        // The chain is rebuilt even on the pass that converges. The returned chain is therefore
        // one update past the last measured chain.
        chain = lateEqSections (fs, g);
        if (worst < 1e-4)
            break;
    }
    if (bandMeansOut != nullptr)
        *bandMeansOut = bandMeansAt (points, chain);
    return chain;
}
} // namespace qv::rvb::room::design::cp
