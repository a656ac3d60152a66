#include "design/LateEqFit.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kLowShelfHz = 88.38834764831844;
constexpr double kHighShelfHz = 11313.70849898476;
constexpr int kPointsPerBand = 16;

double sectionHz (int band)
{
    if (band == 7)
        return kLowShelfHz;
    if (band == 8)
        return kHighShelfHz;
    return 125.0 * std::pow (2.0, band);
}

double evaluationHz (int band, int j)
{
    const double u = (j + 0.5) / kPointsPerBand;
    if (band == 7)
        return 20.0 * std::pow (4.419417382415922, u);
    if (band == 8)
        return kHighShelfHz * std::pow (1.7677669529663687, u);
    return 125.0 * std::pow (2.0, band) * std::pow (2.0, u - 0.5);
}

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
    std::array<std::complex<double>, kAnalysisBands * kPointsPerBand> z1, z2;
    std::array<int, kAnalysisBands> count {};

    explicit EvaluationPoints (double fs)
    {
        for (int b = 0; b < kAnalysisBands; ++b)
            for (int j = 0; j < kPointsPerBand; ++j)
            {
                const double hz = evaluationHz (b, j);
                if (! (hz < 0.5 * fs))
                    continue;
                const double w = 2.0 * kPi * hz / fs;
                const auto i = (std::size_t) (b * kPointsPerBand + count[(std::size_t) b]++);
                z1[i] = { std::cos (w), -std::sin (w) };
                z2[i] = z1[i] * z1[i];
            }
    }
};

BandTargets bandMeansAt (const EvaluationPoints& points, const BandSections& chain)
{
    BandTargets means {};
    for (int b = 0; b < kAnalysisBands; ++b)
    {
        const int n = points.count[(std::size_t) b];
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
        {
            const auto i = (std::size_t) (b * kPointsPerBand + j);
            sum += sectionCascadePowerAt (chain, points.z1[i], points.z2[i]);
        }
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
        const BandTargets m = bandMeansAt (points, chain);
        double worst = 0.0;
        for (std::size_t i = 0; i < g.size(); ++i)
        {
            if (! lateEqBandFitted ((int) i, fs))
            {
                g[i] = 0.0; // no section to steer: its band follows its neighbours' skirts
                continue;
            }
            const double e = 10.0 * std::log10 (std::max (targets[i], 1e-12) / std::max (m[i], 1e-30));
            g[i] = std::clamp (g[i] + 0.8 * e, -150.0, 40.0);
            worst = std::max (worst, std::abs (e));
        }
        chain = lateEqSections (fs, g);
        if (worst < 1e-4)
            break;
    }
    if (bandMeansOut != nullptr)
        *bandMeansOut = bandMeansAt (points, chain);
    return chain;
}
} // namespace qv::rvb::room::design::cp
