#include "design/DecayFits.h"

#include "design/BandAnalysis.h"
#include "design/DesignC.h"
#include "design/DesignThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace qv::rvb::room::design::att
{
namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLn1e6 = 13.815510557964274; // energy time constant of a 60 dB decay: T / ln 10^6
constexpr double kFrameS = 0.001;
constexpr int kTargetPoints = 1500;
constexpr int kModelPoints = 240;
constexpr int kModelBlock = 8; // model frequencies run side by side; each keeps its own sums
constexpr size_t kKeptScratchValues = size_t { 1 } << 19; // 4 MB per buffer

double bandCentreHz (int band)
{
    return band < 7 ? 125.0 * std::pow (2.0, band) : 16000.0;
}

// |H|^2 of check band b: the octave filter, or for the top band its fourth-order high-pass half.
// A filter half whose edge lies at or above Nyquist cannot be built at the rate (its sections would
// be designed past pi): a low-pass half there is left out, since the curves stop below Nyquist
// anyway; a high-pass half there leaves the band empty.
struct CheckBandFilter
{
    cp::BandSections sections;
    double fs;
    bool empty = false;

    CheckBandFilter (int band, double sampleRate) : fs (sampleRate)
    {
        const double fc = bandCentreHz (band);
        sections = cp::measurementBandFilter (fc, 0.5, fs);
        if (band == 7 || fc * std::sqrt (2.0) >= 0.5 * fs)
            sections.resize (2);
        empty = fc / std::sqrt (2.0) >= 0.5 * fs;
    }

    double power (double hz) const { return cp::sectionCascadePower (sections, hz, fs); }
};

std::vector<double> targetCurve (int band, const CheckBandFilter& filter, const DecayModelGrid& grid,
                                 double fs, const DecayFunction& decayS)
{
    const double fc = bandCentreHz (band);
    const double lo = band < 7 ? fc / 16.0 : 2000.0;
    const double hi = band < 7 ? std::min (16.0 * fc, 0.4999 * fs) : 0.4999 * fs;
    std::vector<double> f (kTargetPoints);
    for (int k = 0; k < kTargetPoints; ++k)
        f[(size_t) k] = lo * std::pow (hi / lo, k / double (kTargetPoints - 1));

    std::vector<double> target ((size_t) grid.frames, 0.0);
    for (int k = 0; k < kTargetPoints; ++k)
    {
        const double next = f[(size_t) std::min (k + 1, kTargetPoints - 1)];
        const double prev = f[(size_t) std::max (k - 1, 0)];
        const double w = (next - prev) / 2.0 * filter.power (f[(size_t) k]);
        if (! (w >= 1e-30))
            continue;
        const double tau = decayS (f[(size_t) k]) / kLn1e6;
        const double end = std::exp (-grid.totalS / tau);
        // exp (-0.001 t / tau) by a running product: one exp per point instead of one per frame.
        const double ratio = std::exp (-kFrameS / tau);
        double decay = 1.0;
        for (int t = 0; t < grid.frames; ++t)
        {
            target[(size_t) t] += w * tau * (decay - end);
            decay *= ratio;
        }
    }
    return target;
}

// Energy recursion of kModelBlock model frequencies side by side (each with its own sums, in the
// same order as one at a time), then the remaining energy backwards. The AVX2 build runs the same
// operations per element, only wider, so every machine gets the same numbers.
using Lanes4 = double __attribute__ ((vector_size (32))); // element-wise, like the scalar code

// The sums of one step over the lines in order, skipping lines that reach before step 0. With
// Both, the step after it too (its lines reach back at least two steps, so it does not read this
// one): two independent sets of sums in flight instead of one chain of additions.
struct StepSums
{
    Lanes4 acc0 {}, acc1 {}, out0 {}, out1 {};

    [[gnu::always_inline]] inline void add (const double* src, Lanes4 g0, Lanes4 g1)
    {
        Lanes4 x0, x1;
        std::memcpy (&x0, src, sizeof x0);
        std::memcpy (&x1, src + 4, sizeof x1);
        acc0 += g0 * x0;
        acc1 += g1 * x1;
        out0 += x0;
        out1 += x1;
    }

    [[gnu::always_inline]] inline void store (int s, double n, double* e, double* r)
    {
        if (s == 0)
            acc0 = acc1 = Lanes4 { 1.0, 1.0, 1.0, 1.0 };
        out0 /= n;
        out1 /= n;
        double* dst = e + (size_t) s * kModelBlock;
        double* rs = r + (size_t) s * kModelBlock;
        std::memcpy (dst, &acc0, sizeof acc0);
        std::memcpy (dst + 4, &acc1, sizeof acc1);
        std::memcpy (rs, &out0, sizeof out0);
        std::memcpy (rs + 4, &out1, sizeof out1);
    }
};

[[gnu::always_inline]] inline void energyRecursionBody (const int* delaySteps, const std::array<double, kModelBlock>* lineGain, int lineCount,
                      int steps, double n, double* e, double* r)
{
    static_assert (kModelBlock == 8);
    const Lanes4 zero {};
    std::memcpy (r + (size_t) steps * kModelBlock, &zero, sizeof zero);
    std::memcpy (r + (size_t) steps * kModelBlock + 4, &zero, sizeof zero);
    int shortest = std::numeric_limits<int>::max();
    for (int l = 0; l < lineCount; ++l)
        shortest = std::min (shortest, delaySteps[l]);
    int s = 0;
    if (shortest >= 2)
        for (; s + 1 < steps; s += 2)
        {
            StepSums first, second;
            for (int l = 0; l < lineCount; ++l)
            {
                const int d = delaySteps[l];
                if (s + 1 < d)
                    continue;
                const double* gl = lineGain[l].data();
                Lanes4 g0, g1;
                std::memcpy (&g0, gl, sizeof g0);
                std::memcpy (&g1, gl + 4, sizeof g1);
                if (s >= d)
                    first.add (e + (size_t) (s - d) * kModelBlock, g0, g1);
                second.add (e + (size_t) (s + 1 - d) * kModelBlock, g0, g1);
            }
            first.store (s, n, e, r);
            second.store (s + 1, n, e, r);
        }
    for (; s < steps; ++s)
    {
        StepSums sums;
        for (int l = 0; l < lineCount; ++l)
        {
            const int d = delaySteps[l];
            if (s < d)
                continue;
            const double* gl = lineGain[l].data();
            Lanes4 g0, g1;
            std::memcpy (&g0, gl, sizeof g0);
            std::memcpy (&g1, gl + 4, sizeof g1);
            sums.add (e + (size_t) (s - d) * kModelBlock, g0, g1);
        }
        sums.store (s, n, e, r);
    }
    for (int t = steps - 1; t >= 0; --t)
        for (int j = 0; j < kModelBlock; ++j)
            r[(size_t) t * kModelBlock + (size_t) j] += r[(size_t) (t + 1) * kModelBlock + (size_t) j];
}

// Built twice, for AVX2 and for the baseline, and chosen at run time (not through an ifunc, which
// the thread sanitizer cannot start).
__attribute__ ((target ("avx2"))) void energyRecursionAvx2 (const int* delaySteps, const std::array<double, kModelBlock>* lineGain,
                                                           int lineCount, int steps, double n, double* e, double* r)
{
    energyRecursionBody (delaySteps, lineGain, lineCount, steps, n, e, r);
}

void energyRecursionBaseline (const int* delaySteps, const std::array<double, kModelBlock>* lineGain, int lineCount,
                              int steps, double n, double* e, double* r)
{
    energyRecursionBody (delaySteps, lineGain, lineCount, steps, n, e, r);
}

void energyRecursion (const int* delaySteps, const std::array<double, kModelBlock>* lineGain, int lineCount,
                      int steps, double n, double* e, double* r)
{
    static const bool avx2 = __builtin_cpu_supports ("avx2");
    if (avx2)
        energyRecursionAvx2 (delaySteps, lineGain, lineCount, steps, n, e, r);
    else
        energyRecursionBaseline (delaySteps, lineGain, lineCount, steps, n, e, r);
}

std::vector<double> modelCurve (int band, const CheckBandFilter& filter, const DecayModelGrid& grid,
                                const std::vector<LineFit>& fits, double fs)
{
    const double fc = bandCentreHz (band);
    const double u = band < 7 ? fc / 8.0 : 4000.0;
    const double top = band < 7 ? std::min (8.0 * fc, 0.4999 * fs) : 0.4999 * fs;
    const int lineCount = (int) fits.size();
    const double n = (double) lineCount;
    const int steps = grid.stepCount;

    struct Point
    {
        double hz;
        double weight;
    };
    std::vector<Point> points;
    for (int g = 0; g < kModelPoints; ++g)
    {
        const double hz = u * std::pow (top / u, g / double (kModelPoints - 1));
        const double width = u * std::pow (top / u, (g + 0.5) / (kModelPoints - 1))
                             - u * std::pow (top / u, (g - 0.5) / (kModelPoints - 1));
        const double v = width * filter.power (hz);
        if (v >= 1e-30)
            points.push_back ({ hz, v });
    }

    // Frame t reads the remaining energy at the nearest step (ties to even).
    std::vector<int> frameStep ((size_t) grid.frames);
    for (int t = 0; t < grid.frames; ++t)
        frameStep[(size_t) t] = (int) std::min<long long> (std::llrint (kFrameS * t / grid.stepS), steps - 1);

    std::vector<double> model ((size_t) grid.frames, 0.0);
    // Scratch kept per thread: fresh buffers of this size cost a page fault per page every band.
    thread_local std::vector<double> e;
    thread_local std::vector<double> r;
    e.resize ((size_t) steps * kModelBlock);
    r.resize ((size_t) (steps + 1) * kModelBlock);
    std::vector<std::array<double, kModelBlock>> lineGain ((size_t) lineCount);

    for (size_t first = 0; first < points.size(); first += kModelBlock)
    {
        const int width = (int) std::min<size_t> (kModelBlock, points.size() - first);
        for (int l = 0; l < lineCount; ++l)
            for (int j = 0; j < kModelBlock; ++j)
                lineGain[(size_t) l][(size_t) j] = j < width
                    ? std::pow (10.0, -lineFitDb (fits[(size_t) l], points[first + (size_t) j].hz, fs) / 10.0) / n
                    : 0.0;

        energyRecursion (grid.steps.data(), lineGain.data(), lineCount, steps, n, e.data(), r.data());

        for (int j = 0; j < width; ++j)
        {
            const double v = points[first + (size_t) j].weight;
            for (int t = 0; t < grid.frames; ++t)
                model[(size_t) t] += v * r[(size_t) frameStep[(size_t) t] * kModelBlock + (size_t) j];
        }
    }
    // Keep the scratch of common rooms only; a very long decay gives its memory back.
    if (e.size() > kKeptScratchValues)
    {
        std::vector<double>().swap (e);
        std::vector<double>().swap (r);
    }
    return model;
}
} // namespace

double checkBandTolerance (int band)
{
    return (band >= 2 && band <= 4) ? 0.05 : 0.1;
}

bool checkBandPasses (int band, double error)
{
    return std::abs (error) <= checkBandTolerance (band);
}

DecayModelGrid makeDecayModelGrid (const std::vector<int>& delays, double fs, const DecayFunction& decayS)
{
    DecayModelGrid g;
    g.q = (int) std::max (1L, std::lround (fs * 1e-4));
    g.stepS = g.q / fs;
    int maxDelay = 0;
    for (int d : delays)
    {
        g.steps.push_back ((int) std::max (1L, std::lround ((double) d / g.q)));
        maxDelay = std::max (maxDelay, d);
    }
    g.totalS = maxDelay / fs + 1.1 * decayS (10.0) + 0.05;
    g.frames = (int) std::floor (g.totalS / kFrameS);
    g.stepCount = (int) std::floor (g.totalS / g.stepS) + 1;
    return g;
}

namespace
{
// One fitter per line, with the 24 target decays and the longest octave-band decay of T.
std::vector<LineFitter> makeLineFitters (const std::vector<int>& delays, double fs, const DecayFunction& decayS)
{
    std::array<double, kFitPointCount> targets;
    for (int i = 0; i < kFitPointCount; ++i)
        targets[(size_t) i] = decayS (fitFrequency (i, fs));
    double maxDecay = 0.0;
    for (int j = 0; j < 7; ++j)
        maxDecay = std::max (maxDecay, decayS (1000.0 * std::pow (2.0, j - 3)));
    std::vector<LineFitter> fitters;
    fitters.reserve (delays.size());
    for (int d : delays)
        fitters.emplace_back (fs, d, targets, maxDecay);
    return fitters;
}

std::vector<LineFit> fitLines (std::vector<LineFitter>& fitters, int highShelfCount)
{
    std::vector<LineFit> fits (fitters.size());
    runParallel ((int) fitters.size(), [&] (int l) { fits[(size_t) l] = fitters[(size_t) l].fit (highShelfCount); });
    return fits;
}
} // namespace

std::vector<LineFit> linesT (const std::vector<int>& delays, double fs, const DecayFunction& decayS, int highShelfCount)
{
    auto fitters = makeLineFitters (delays, fs, decayS);
    return fitLines (fitters, highShelfCount);
}

int selectShelfCount (const std::function<void (int k, BandErrors& errors)>& errorsForK, BandErrors* errorsOut)
{
    for (int k = 1; k <= 3; ++k)
    {
        BandErrors errors;
        errors.fill (kNaN);
        errorsForK (k, errors);
        bool pass = true;
        for (int b = 0; b < kCheckBands; ++b)
            pass = pass && checkBandPasses (b, errors[(size_t) b]);
        if (pass || k == 3)
        {
            if (errorsOut != nullptr)
                *errorsOut = errors;
            return k;
        }
    }
    return 3;
}

double checkBandError (int band, const DecayModelGrid& grid, const std::vector<LineFit>& fits, double fs,
                       const DecayFunction& decayS)
{
    const CheckBandFilter filter (band, fs);
    if (filter.empty)
        return 0.0; // nothing of the band is below Nyquist: nothing to check
    const auto model = modelCurve (band, filter, grid, fits, fs);
    const auto target = targetCurve (band, filter, grid, fs, decayS);
    return decayTimeT30 (model, kFrameS) / decayTimeT30 (target, kFrameS) - 1.0;
}

int chooseHfT (const std::vector<int>& delays, double fs, const DecayFunction& decayS,
               std::vector<LineFit>* fitsOut, std::vector<double>* errorsOut)
{
    const DecayModelGrid grid = makeDecayModelGrid (delays, fs, decayS);
    // The fits with K shelves start from those with K - 1: keep every line's fitter across K.
    auto fitters = makeLineFitters (delays, fs, decayS);
    std::vector<LineFit> fits;
    BandErrors chosen;
    const int k = selectShelfCount (
        [&] (int shelves, BandErrors& errors)
        {
            fits = fitLines (fitters, shelves);
            // Once a band fails, this count is rejected whatever the other bands give, so the
            // bands not yet started are skipped (inline, the ones after it; spread over threads,
            // whichever had not begun): the choice is the same either way.
            std::atomic<bool> failed { false };
            runParallel (kCheckBands, [&] (int b)
                         {
                             if (shelves < 3 && failed.load (std::memory_order_relaxed))
                                 return;
                             errors[(size_t) b] = checkBandError (b, grid, fits, fs, decayS);
                             if (! checkBandPasses (b, errors[(size_t) b]))
                                 failed.store (true, std::memory_order_relaxed);
                         });
        },
        &chosen);
    if (fitsOut != nullptr)
        *fitsOut = fits;
    if (errorsOut != nullptr)
        errorsOut->assign (chosen.begin(), chosen.end());
    return k;
}

double decayTimeT30 (const std::vector<double>& energy, double dtS)
{
    if (energy.empty())
        return kNaN;
    const double e0 = energy[0];
    double n = 0.0, st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        const double level = 10.0 * std::log10 (std::max (energy[i], 1e-300) / e0);
        if (level > -5.0)
            continue;
        if (level < -35.0)
        {
            if (n < 3.0)
                return kNaN;
            const double slope = (n * stl - st * sl) / (n * stt - st * st);
            return -60.0 / slope;
        }
        if (! (level >= -35.0)) // NaN levels are not points of the curve
            continue;
        const double t = (double) i * dtS;
        n += 1.0;
        st += t;
        sl += level;
        stt += t * t;
        stl += t * level;
    }
    return kNaN;
}

double fdnDecayRate (const cp::DesignC& designC, double hz)
{
    double delaySum = 0.0;
    for (int d : designC.delays)
        delaySum += d;
    for (int d : designC.extraDelays)
        delaySum += d;
    double attenuation = 0.0;
    for (size_t i = 0; i < designC.delays.size(); ++i)
        if (i < designC.lineFits.size())
            attenuation += lineFitDb (designC.lineFits[i], hz, designC.fs);
    if (! (delaySum > 0.0))
        return 0.0;
    return std::log (10.0) / 10.0 * designC.fs * attenuation / delaySum;
}
} // namespace qv::rvb::room::design::att
