#include "design/LineFit.h"

#include "design/SimdClones.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace qv::rvb::room::design::att
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr int kBisectionPoint = 19; // 8 kHz
constexpr int kMaxAcceptedSteps = 400;
constexpr int kMaxTries = 12;
constexpr int kMaxParams = 8;
constexpr double kCandidateHz[] { 1000.0, 2000.0, 4000.0, 6000.0, 8000.0, 12000.0, 16000.0, 24000.0, 40000.0, 60000.0 };

double clampTo (double v, double lo, double hi)
{
    return std::max (lo, std::min (hi, v));
}

struct Bounds
{
    double logHzLo = 0.0;
    double logHzHi = 0.0;

    explicit Bounds (double fs) : logHzLo (std::log (100.0)), logHzHi (std::log (0.45 * fs)) {}

    double lower (int k) const { return (k % 2 == 0) ? logHzLo : 0.0; }
    double upper (int k) const { return (k % 2 == 0) ? logHzHi : kMaxShelfG; }

    void clamp (std::span<double> x) const
    {
        for (int k = 0; k < static_cast<int> (x.size()); ++k)
            x[(size_t) k] = clampTo (x[(size_t) k], lower (k), upper (k));
    }
};

// Sections of a parameter vector: the low shelf first, then the high shelves.
int sectionsOf (std::span<const double> x, double fs, std::array<DampingShelf, 4>& out)
{
    const int n = static_cast<int> (x.size()) / 2;
    for (int s = 0; s < n; ++s)
        out[(size_t) s] = designDampingShelf ({ x[(size_t) (2 * s)], x[(size_t) (2 * s + 1)] }, s == 0, fs);
    return n;
}

double residualAt (const LineFitProblem& p, std::span<const DampingShelf> sections, int i)
{
    if (! p.used[(size_t) i])
        return 0.0;
    const double model = cascadeAttenuationDb (sections, p.baseDb, p.cosW[(size_t) i]);
    return (model - p.targetDb[(size_t) i]) / p.targetDb[(size_t) i];
}

// Re A(e^jw) of a section and its power factor k0^2 + k1^2 + 2 k0 k1 Re A, as
// cascadeAttenuationDb forms them.
double realAllpass (double a, double cosW)
{
    const double a2 = a * a;
    return clampTo (((1.0 + a2) * cosW - 2.0 * a) / (1.0 - 2.0 * a * cosW + a2), -1.0, 1.0);
}

double powerFactor (const DampingShelf& s, double reA)
{
    return s.k0 * s.k0 + s.k1 * s.k1 + 2.0 * s.k0 * s.k1 * reA;
}

// The residuals of one parameter vector with every section's factors kept, so that a Jacobian
// column, which moves one parameter of one section, recomputes that section alone. The cascade's
// product runs over the sections in order, as cascadeAttenuationDb does, so every residual has
// the same bits as a full evaluation.
struct CachedResiduals
{
    int sectionCount = 0;
    std::array<DampingShelf, 4> sections {};
    std::array<std::array<double, kFitPointCount>, 4> reA {};
    std::array<std::array<double, kFitPointCount>, 4> factor {};

    void evaluate (const LineFitProblem& p, std::span<const double> x, std::array<double, kFitPointCount>& r)
    {
        sectionCount = sectionsOf (x, p.fs, sections);
        for (int s = 0; s < sectionCount; ++s)
            for (int i = 0; i < kFitPointCount; ++i)
            {
                reA[(size_t) s][(size_t) i] = realAllpass (sections[(size_t) s].a, p.cosW[(size_t) i]);
                factor[(size_t) s][(size_t) i] = powerFactor (sections[(size_t) s], reA[(size_t) s][(size_t) i]);
            }
        for (int i = 0; i < kFitPointCount; ++i)
            r[(size_t) i] = residualFrom (p, i, -1, 0.0);
    }

    // Residuals with parameter k moved to value; the other sections keep their factors.
    void column (const LineFitProblem& p, std::span<const double> x, int k, double value,
                 std::array<double, kFitPointCount>& r) const
    {
        const int s = k / 2;
        ShelfPair pair { x[(size_t) (2 * s)], x[(size_t) (2 * s + 1)] };
        (k % 2 == 0 ? pair.logHz : pair.g) = value;
        const DampingShelf moved = designDampingShelf (pair, s == 0, p.fs);
        for (int i = 0; i < kFitPointCount; ++i)
        {
            // The allpass depends on the frequency alone, the gains on the cut alone.
            const double ra = k % 2 == 0 ? realAllpass (moved.a, p.cosW[(size_t) i]) : reA[(size_t) s][(size_t) i];
            r[(size_t) i] = residualFrom (p, i, s, powerFactor (moved, ra));
        }
    }

private:
    double residualFrom (const LineFitProblem& p, int i, int movedSection, double movedFactor) const
    {
        if (! p.used[(size_t) i])
            return 0.0;
        double power = 1.0;
        for (int s = 0; s < sectionCount; ++s)
            power *= s == movedSection ? movedFactor : factor[(size_t) s][(size_t) i];
        const double model = p.baseDb - 10.0 * std::log10 (power);
        return (model - p.targetDb[(size_t) i]) / p.targetDb[(size_t) i];
    }
};

double costOf (const std::array<double, kFitPointCount>& r)
{
    double c = 0.0;
    for (double v : r)
        c += v * v;
    return c;
}


// The cut of the last shelf that makes the residual at 8 kHz (or the highest point below it that
// the rate allows) change sign.
double bisectLastCut (const LineFitProblem& p, std::vector<double> x)
{
    double lo = 0.0;
    double hi = kMaxShelfG;
    std::array<DampingShelf, 4> sections;
    for (int it = 0; it < 60; ++it)
    {
        const double mid = 0.5 * (lo + hi);
        x.back() = mid;
        const int n = sectionsOf (x, p.fs, sections);
        if (residualAt (p, std::span<const DampingShelf> (sections.data(), (size_t) n), p.bisectionPoint) < 0.0)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

} // namespace

DampingShelf designDampingShelf (ShelfPair pair, bool lowShelf, double fs)
{
    const double gain = std::pow (10.0, -(pair.g * pair.g) / 20.0);
    const double t = std::tan (kPi * std::exp (pair.logHz) / fs);
    DampingShelf s;
    s.k0 = (1.0 + gain) / 2.0;
    s.k1 = (lowShelf ? -1.0 : 1.0) * (1.0 - gain) / 2.0;
    s.a = (1.0 - t) / (1.0 + t);
    return s;
}

double fitFrequency (int i, double fs)
{
    if (i >= kFitPointCount - 1)
        return std::min (0.45 * fs, 20000.0);
    return 1000.0 * std::pow (2.0, (i - 10) / 3.0);
}

bool fitPointUsed (int i, double fs)
{
    return fitFrequency (i, fs) <= 0.5 * fs;
}

double cascadeAttenuationDb (std::span<const DampingShelf> sections, double baseDb, double cosW)
{
    double power = 1.0;
    for (const auto& s : sections)
        power *= powerFactor (s, realAllpass (s.a, cosW));
    return baseDb - 10.0 * std::log10 (power);
}

double lineFitDb (const LineFit& fit, double hz, double fs)
{
    std::array<DampingShelf, 4> sections;
    const int highCount = std::clamp (fit.shelfCount, 0, 3);
    sections[0] = designDampingShelf (fit.lowShelf, true, fs);
    for (int s = 0; s < highCount; ++s)
        sections[(size_t) (s + 1)] = designDampingShelf (fit.highShelves[(size_t) s], false, fs);
    return cascadeAttenuationDb (std::span<const DampingShelf> (sections.data(), (size_t) (highCount + 1)),
                                 fit.baseDb, std::cos (2.0 * kPi * hz / fs));
}

LineFitProblem makeLineFitProblem (double fs, double delaySamples,
                                   const std::array<double, kFitPointCount>& targetS, double maxDecayS)
{
    LineFitProblem p;
    p.fs = fs;
    p.baseDb = 60.0 * delaySamples / (fs * maxDecayS);
    for (int i = 0; i < kFitPointCount; ++i)
    {
        p.targetDb[(size_t) i] = 60.0 * delaySamples / (fs * targetS[(size_t) i]);
        p.cosW[(size_t) i] = std::cos (2.0 * kPi * fitFrequency (i, fs) / fs);
        p.used[(size_t) i] = fitPointUsed (i, fs);
    }
    p.bisectionPoint = kBisectionPoint;
    while (p.bisectionPoint > 0 && ! p.used[(size_t) p.bisectionPoint])
        --p.bisectionPoint;
    return p;
}

bool solveGaussJordan (std::span<double> m, std::span<double> rhs, int n)
{
    auto at = [&] (int r, int c) -> double& { return m[(size_t) (r * n + c)]; };
    for (int c = 0; c < n; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs (at (r, c)) > std::abs (at (pivot, c)))
                pivot = r;
        if (! (std::abs (at (pivot, c)) >= 1e-300))
            return false;
        if (pivot != c)
        {
            for (int k = 0; k < n; ++k)
                std::swap (at (pivot, k), at (c, k));
            std::swap (rhs[(size_t) pivot], rhs[(size_t) c]);
        }
        const double inv = 1.0 / at (c, c);
        for (int k = 0; k < n; ++k)
            at (c, k) *= inv;
        rhs[(size_t) c] *= inv;
        for (int r = 0; r < n; ++r)
        {
            if (r == c)
                continue;
            const double f = at (r, c);
            if (f == 0.0)
                continue;
            for (int k = 0; k < n; ++k)
                at (r, k) -= f * at (c, k);
            rhs[(size_t) r] -= f * rhs[(size_t) c];
        }
    }
    return true;
}

// A = J^T J and b = J^T r, every entry summed over the points in order from 0; all entries move
// through the points together, so that the sums are independent chains instead of one at a time.
QV_SIMD_CLONES
static void normalEquations (const std::array<std::array<double, kFitPointCount>, kMaxParams>& jac,
                      const std::array<double, kFitPointCount>& r, int n,
                      std::array<double, kMaxParams * kMaxParams>& a, std::array<double, kMaxParams>& b)
{
    std::array<std::array<double, kMaxParams>, kMaxParams> sums {};
    std::array<double, kMaxParams> rhs {};
    for (int i = 0; i < kFitPointCount; ++i)
    {
        std::array<double, kMaxParams> column {};
        for (int k = 0; k < kMaxParams; ++k)
            column[(size_t) k] = k < n ? jac[(size_t) k][(size_t) i] : 0.0;
        for (int j = 0; j < kMaxParams; ++j)
        {
            for (int k = 0; k < kMaxParams; ++k)
                sums[(size_t) j][(size_t) k] += column[(size_t) j] * column[(size_t) k];
            rhs[(size_t) j] += column[(size_t) j] * r[(size_t) i];
        }
    }
    for (int j = 0; j < n; ++j)
    {
        for (int k = 0; k < n; ++k)
            a[(size_t) (j * n + k)] = sums[(size_t) j][(size_t) k];
        b[(size_t) j] = rhs[(size_t) j];
    }
}

int refineLineFit (const LineFitProblem& p, std::span<double> x, int maxSteps, double& costOut)
{
    const int n = static_cast<int> (x.size());
    const Bounds bounds (p.fs);
    bounds.clamp (x);

    double lambda = 0.001;
    std::array<double, kFitPointCount> r;
    CachedResiduals cached, trial;
    cached.evaluate (p, x, r);
    double c = costOf (r);

    std::array<std::array<double, kFitPointCount>, kMaxParams> jac;
    std::array<double, kMaxParams> xs;
    std::array<double, kMaxParams * kMaxParams> a;
    std::array<double, kMaxParams * kMaxParams> m;
    std::array<double, kMaxParams> b;
    std::array<double, kMaxParams> delta;
    std::array<double, kFitPointCount> rStep;
    const std::span<double> xTry (xs.data(), (size_t) n);

    int steps = 0;
    while (steps < maxSteps)
    {
        for (int k = 0; k < n; ++k)
        {
            double h = std::max (std::abs (x[(size_t) k]), 1.0) * 1e-6;
            if (x[(size_t) k] + h > bounds.upper (k))
                h = -h;
            cached.column (p, x, k, x[(size_t) k] + h, rStep);
            for (int i = 0; i < kFitPointCount; ++i)
                jac[(size_t) k][(size_t) i] = (rStep[(size_t) i] - r[(size_t) i]) / h;
        }
        normalEquations (jac, r, n, a, b);

        bool accepted = false;
        double cNew = c;
        for (int attempt = 0; attempt < kMaxTries && ! accepted; ++attempt)
        {
            std::copy (a.begin(), a.begin() + n * n, m.begin());
            for (int k = 0; k < n; ++k)
            {
                m[(size_t) (k * n + k)] = a[(size_t) (k * n + k)] * (1.0 + lambda) + 1e-12;
                delta[(size_t) k] = -b[(size_t) k];
            }
            if (solveGaussJordan (std::span<double> (m.data(), (size_t) (n * n)), std::span<double> (delta.data(), (size_t) n), n))
            {
                for (int k = 0; k < n; ++k)
                    xs[(size_t) k] = x[(size_t) k] + delta[(size_t) k];
                bounds.clamp (xTry);
                trial.evaluate (p, xTry, rStep);
                cNew = costOf (rStep);
                if (cNew < c)
                {
                    accepted = true;
                    break;
                }
            }
            lambda *= 4.0;
        }
        if (! accepted)
            break;

        std::copy (xTry.begin(), xTry.end(), x.begin());
        r = rStep;
        cached = trial; // the accepted point's factors serve the next Jacobian
        lambda = std::max (1e-12, lambda / 3.0);
        ++steps;
        const bool converged = c - cNew < std::max (1e-30, cNew) * 1e-14;
        c = cNew;
        if (converged)
            break;
    }
    costOut = c;
    return steps;
}

LineFitter::LineFitter (double fs, double delaySamples, const std::array<double, kFitPointCount>& targetS, double maxDecayS)
    : problem (makeLineFitProblem (fs, delaySamples, targetS, maxDecayS))
{
    for (double hz : kCandidateHz)
        if (hz <= 0.45 * fs)
            candidatesHz.push_back (hz);
    if (candidatesHz.empty()) // absurdly low rates: one shelf at the top of the range
        candidatesHz.push_back (0.45 * fs);
}

std::vector<double> LineFitter::withBisectedCut (std::vector<double> x) const
{
    x.back() = bisectLastCut (problem, x);
    return x;
}

void LineFitter::tryStart (Winner& best, std::vector<double> x) const
{
    double cost = 0.0;
    const int steps = refineLineFit (problem, x, kMaxAcceptedSteps, cost);
    if (! best.valid || cost < best.cost) // later starts win only when strictly better
        best = { std::move (x), cost, steps, true };
}

const LineFitter::Winner& LineFitter::winner (int k)
{
    Winner& best = winners[(size_t) (k - 1)];
    if (best.valid)
        return best;

    auto extended = [] (std::vector<double> x, double logHz)
    {
        x.push_back (logHz);
        x.push_back (0.5);
        return x;
    };
    const double lowStart = std::log (200.0);
    if (k == 1)
    {
        for (double hz : candidatesHz)
            tryStart (best, withBisectedCut ({ lowStart, 0.1, std::log (hz), 0.0 }));
    }
    else if (k == 2)
    {
        const std::vector<double> prev = winner (1).x;
        for (double m : { 0.25, 0.5, 2.0, 4.0 })
            tryStart (best, extended (prev, std::log (std::exp (prev[2]) * m)));
        for (double f1 : candidatesHz)
            for (double f2 : candidatesHz)
                if (f2 > 1.9 * f1)
                    tryStart (best, withBisectedCut ({ lowStart, 0.1, std::log (f1), 1.0, std::log (f2), 0.0 }));
    }
    else
    {
        const std::vector<double> prev = winner (2).x;
        for (int shelf = 0; shelf < 2; ++shelf)
            for (double m : { 0.5, 1.0, 2.0 })
                tryStart (best, extended (prev, std::log (std::exp (prev[(size_t) (2 + 2 * shelf)]) * m)));
        for (double hz : candidatesHz)
        {
            const double l = std::log (hz);
            tryStart (best, withBisectedCut ({ lowStart, 0.1, l, kMaxShelfG, l, kMaxShelfG, l, 0.0 }));
        }
    }
    return best;
}

LineFit LineFitter::fit (int highShelfCount)
{
    const int k = std::clamp (highShelfCount, 1, 3);
    const Winner& best = winner (k);
    LineFit fit;
    fit.baseDb = problem.baseDb;
    fit.shelfCount = k;
    fit.cost = best.cost;
    fit.iterations = best.steps;
    fit.lowShelf = { best.x[0], best.x[1] };
    for (int s = 0; s < k; ++s)
        fit.highShelves[(size_t) s] = { best.x[(size_t) (2 + 2 * s)], best.x[(size_t) (3 + 2 * s)] };
    return fit;
}

LineFit fitLine (double fs, double delaySamples, const std::array<double, kFitPointCount>& targetS,
                 double maxDecayS, int highShelfCount)
{
    return LineFitter (fs, delaySamples, targetS, maxDecayS).fit (highShelfCount);
}
} // namespace qv::rvb::room::design::att
