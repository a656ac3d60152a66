#include "design/LineFit.h"

#include "design/SimdClones.h"
#include "design/VectorMath.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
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

// A shelf's two halves: its gains follow the cut alone, its allpass the frequency alone.
DampingShelf shelfGains (double g, bool lowShelf)
{
    const double gain = std::pow (10.0, -(g * g) / 20.0);
    DampingShelf s;
    s.k0 = (1.0 + gain) / 2.0;
    s.k1 = (lowShelf ? -1.0 : 1.0) * (1.0 - gain) / 2.0;
    return s;
}

double shelfAllpass (double logHz, double fs)
{
    const double t = std::tan (kPi * std::exp (logHz) / fs);
    return (1.0 - t) / (1.0 + t);
}

// Sections of a parameter vector: the low shelf first, then the high shelves.
int sectionsOf (std::span<const double> x, double fs, std::array<DampingShelf, 4>& out)
{
    const int n = static_cast<int> (x.size()) / 2;
    for (int s = 0; s < n; ++s)
        out[(size_t) s] = designDampingShelf ({ x[(size_t) (2 * s)], x[(size_t) (2 * s + 1)] }, s == 0, fs);
    return n;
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

// The 24 fit points as six vectors of four. GCC vector arithmetic is element-wise IEEE
// arithmetic, so every lane rounds as the scalar form of the same expression would; the AVX2
// clone runs the same operations in wider registers.
#pragma GCC diagnostic ignored "-Wpsabi" // vectors pass between always-inlined helpers only
using Lanes = double __attribute__ ((vector_size (32)));
constexpr int kLanes = 4;
constexpr int kPointGroups = kFitPointCount / kLanes;
static_assert (kFitPointCount % kLanes == 0);
using PointLanes = std::array<Lanes, kPointGroups>;

[[gnu::always_inline]] inline Lanes splat (double v)
{
    return Lanes { v, v, v, v };
}

[[gnu::always_inline]] inline Lanes lanesAt (const std::array<double, kFitPointCount>& values, int group)
{
    Lanes v;
    std::memcpy (&v, values.data() + group * kLanes, sizeof v);
    return v;
}

// clampTo per lane: std::min (hi, v) is (v < hi ? v : hi), std::max (lo, m) is (lo < m ? m : lo).
[[gnu::always_inline]] inline Lanes clampLanes (Lanes v, double lo, double hi)
{
    const Lanes h = splat (hi), l = splat (lo);
    const Lanes m = v < h ? v : h;
    return l < m ? m : l;
}

// realAllpass and powerFactor below, per lane.
[[gnu::always_inline]] inline Lanes realAllpassLanes (double a, Lanes cosW)
{
    const double a2 = a * a;
    return clampLanes ((splat (1.0 + a2) * cosW - splat (2.0 * a)) / (splat (1.0) - splat (2.0 * a) * cosW + splat (a2)),
                       -1.0, 1.0);
}

[[gnu::always_inline]] inline Lanes powerFactorLanes (const DampingShelf& s, Lanes reA)
{
    return splat (s.k0 * s.k0 + s.k1 * s.k1) + splat (2.0 * s.k0 * s.k1) * reA;
}

// The problem's per-point values as vectors; unused points have their lanes' mask clear.
struct ProblemLanes
{
    PointLanes cosW {}, targetDb {}, used {};
    double baseDb = 0.0;

    explicit ProblemLanes (const LineFitProblem& p) : baseDb (p.baseDb)
    {
        for (int g = 0; g < kPointGroups; ++g)
        {
            cosW[(size_t) g] = lanesAt (p.cosW, g);
            targetDb[(size_t) g] = lanesAt (p.targetDb, g);
            for (int j = 0; j < kLanes; ++j)
                used[(size_t) g][j] = p.used[(size_t) (g * kLanes + j)] ? 1.0 : 0.0;
        }
    }

    // (baseDb - 10 log10 (power) - target) / target, 0 where the point is not used.
    [[gnu::always_inline]] inline Lanes residual (int g, Lanes power) const
    {
        const Lanes logPower { vm::log10AsLibrary (power[0]), vm::log10AsLibrary (power[1]), vm::log10AsLibrary (power[2]),
                                 vm::log10AsLibrary (power[3]) };
        const Lanes model = splat (baseDb) - splat (10.0) * logPower;
        const Lanes target = targetDb[(size_t) g];
        const Lanes r = (model - target) / target;
        return used[(size_t) g] != splat (0.0) ? r : splat (0.0);
    }
};

// The residuals of one parameter vector with every section's factors kept, so that a Jacobian
// column, which moves one parameter of one section, recomputes that section alone. The cascade's
// product runs over the sections in order, as cascadeAttenuationDb does, so every residual has
// the same bits as a full evaluation.
struct CachedResiduals
{
    int sectionCount = 0;
    std::array<DampingShelf, 4> sections {};
    std::array<PointLanes, 4> reA {};
    std::array<PointLanes, 4> factor {};

    [[gnu::always_inline]] inline void evaluate (const LineFitProblem& p, const ProblemLanes& pl, std::span<const double> x,
                                                 PointLanes& r)
    {
        sectionCount = sectionsOf (x, p.fs, sections);
        for (int s = 0; s < sectionCount; ++s)
            for (int g = 0; g < kPointGroups; ++g)
            {
                reA[(size_t) s][(size_t) g] = realAllpassLanes (sections[(size_t) s].a, pl.cosW[(size_t) g]);
                factor[(size_t) s][(size_t) g] = powerFactorLanes (sections[(size_t) s], reA[(size_t) s][(size_t) g]);
            }
        for (int g = 0; g < kPointGroups; ++g)
        {
            Lanes power = splat (1.0);
            for (int s = 0; s < sectionCount; ++s)
                power *= factor[(size_t) s][(size_t) g];
            r[(size_t) g] = pl.residual (g, power);
        }
    }

    // Residuals with parameter k moved to value; the other sections keep their factors. The
    // allpass depends on the frequency alone and the gains on the cut alone, so the moved
    // section keeps the half its parameter does not touch.
    [[gnu::always_inline]] inline void column (const LineFitProblem& p, const ProblemLanes& pl, int k, double value,
                                               PointLanes& r) const
    {
        const int s = k / 2;
        DampingShelf moved = sections[(size_t) s];
        if (k % 2 == 0)
            moved.a = shelfAllpass (value, p.fs);
        else
        {
            const DampingShelf gains = shelfGains (value, s == 0);
            moved.k0 = gains.k0;
            moved.k1 = gains.k1;
        }
        for (int g = 0; g < kPointGroups; ++g)
        {
            const Lanes ra = k % 2 == 0 ? realAllpassLanes (moved.a, pl.cosW[(size_t) g]) : reA[(size_t) s][(size_t) g];
            const Lanes movedFactor = powerFactorLanes (moved, ra);
            Lanes power = splat (1.0);
            for (int q = 0; q < sectionCount; ++q)
                power *= q == s ? movedFactor : factor[(size_t) q][(size_t) g];
            r[(size_t) g] = pl.residual (g, power);
        }
    }
};

// Sum of squares over the points in order.
[[gnu::always_inline]] inline double costOf (const PointLanes& r)
{
    double c = 0.0;
    for (const Lanes& v : r)
        for (int j = 0; j < kLanes; ++j)
            c += v[j] * v[j];
    return c;
}

} // namespace

// Only the last shelf's gains move: the other sections' product and the last allpass are formed
// once, in the order cascadeAttenuationDb forms them.
double bisectLastCut (const LineFitProblem& p, std::span<const double> x)
{
    std::array<DampingShelf, 4> sections;
    const int n = sectionsOf (x, p.fs, sections);
    const int i = p.bisectionPoint;
    const double cosW = p.cosW[(size_t) i];
    double others = 1.0;
    for (int s = 0; s + 1 < n; ++s)
        others *= powerFactor (sections[(size_t) s], realAllpass (sections[(size_t) s].a, cosW));
    DampingShelf last = sections[(size_t) (n - 1)];
    const double lastReA = realAllpass (last.a, cosW);
    double lo = 0.0;
    double hi = kMaxShelfG;
    for (int it = 0; it < 60; ++it)
    {
        const double mid = 0.5 * (lo + hi);
        const DampingShelf gains = shelfGains (mid, n == 1);
        last.k0 = gains.k0;
        last.k1 = gains.k1;
        double residual = 0.0;
        if (p.used[(size_t) i])
        {
            const double model = p.baseDb - 10.0 * vm::log10AsLibrary (others * powerFactor (last, lastReA));
            residual = (model - p.targetDb[(size_t) i]) / p.targetDb[(size_t) i];
        }
        if (residual < 0.0)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

DampingShelf designDampingShelf (ShelfPair pair, bool lowShelf, double fs)
{
    DampingShelf s = shelfGains (pair.g, lowShelf);
    s.a = shelfAllpass (pair.logHz, fs);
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

double cascadePowerGain (std::span<const DampingShelf> sections, double cosW)
{
    double power = 1.0;
    for (const auto& s : sections)
        power *= powerFactor (s, realAllpass (s.a, cosW));
    return power;
}

double cascadeAttenuationDb (std::span<const DampingShelf> sections, double baseDb, double cosW)
{
    return baseDb - 10.0 * std::log10 (cascadePowerGain (sections, cosW));
}

int lineFitSections (const LineFit& fit, double fs, std::array<DampingShelf, 4>& out)
{
    const int highCount = std::clamp (fit.shelfCount, 0, 3);
    out[0] = designDampingShelf (fit.lowShelf, true, fs);
    for (int s = 0; s < highCount; ++s)
        out[(size_t) (s + 1)] = designDampingShelf (fit.highShelves[(size_t) s], false, fs);
    return highCount + 1;
}

double lineFitDb (const LineFit& fit, double hz, double fs)
{
    std::array<DampingShelf, 4> sections;
    const int count = lineFitSections (fit, fs, sections);
    return cascadeAttenuationDb (std::span<const DampingShelf> (sections.data(), (size_t) count), fit.baseDb,
                                 std::cos (2.0 * kPi * hz / fs));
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

namespace
{
// One row of an n x n system (n at most 8) as W vectors of four; lanes past n stay 0.
template <int W>
using Row = std::array<Lanes, W>;

template <int W>
[[gnu::always_inline]] inline void scaleRow (Row<W>& row, double f)
{
    for (auto& v : row)
        v *= splat (f);
}

template <int W>
[[gnu::always_inline]] inline void subtractScaled (Row<W>& row, double f, const Row<W>& other)
{
    for (int w = 0; w < W; ++w)
        row[(size_t) w] -= splat (f) * other[(size_t) w];
}

// A = J^T J and b = J^T r, every entry summed over the points in order from 0; all entries move
// through the points together, so that the sums are independent chains instead of one at a time.
// J arrives one parameter per row, six vectors of points each; the products need it one point
// per row, a vector of parameters.
template <int W>
[[gnu::always_inline]] inline void normalEquations (const std::array<PointLanes, kMaxParams>& jac, const PointLanes& r,
                                                    int n, std::array<Row<W>, kMaxParams>& a, Row<W>& b)
{
    std::array<std::array<double, 4 * W>, kFitPointCount> byPoint {};
    for (int k = 0; k < n; ++k)
        for (int g = 0; g < kPointGroups; ++g)
            for (int j = 0; j < kLanes; ++j)
                byPoint[(size_t) (g * kLanes + j)][(size_t) k] = jac[(size_t) k][(size_t) g][j];
    for (int j = 0; j < n; ++j)
        a[(size_t) j] = {};
    b = {};
    for (int i = 0; i < kFitPointCount; ++i)
    {
        Row<W> column;
        std::memcpy (&column, byPoint[(size_t) i].data(), sizeof column);
        const double ri = r[(size_t) (i / kLanes)][i % kLanes];
        for (int j = 0; j < n; ++j)
        {
            const double cj = byPoint[(size_t) i][(size_t) j];
            for (int w = 0; w < W; ++w)
                a[(size_t) j][(size_t) w] += splat (cj) * column[(size_t) w];
        }
        for (int w = 0; w < W; ++w)
            b[(size_t) w] += column[(size_t) w] * splat (ri);
    }
}

// solveGaussJordan on rows of vectors: the same pivots and the same operations per entry.
template <int W>
[[gnu::always_inline]] inline bool solveRows (std::array<Row<W>, kMaxParams>& m, std::array<double, kMaxParams>& rhs, int n)
{
    for (int c = 0; c < n; ++c)
    {
        auto at = [&] (int r, int col) { return m[(size_t) r][(size_t) (col / kLanes)][col % kLanes]; };
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs (at (r, c)) > std::abs (at (pivot, c)))
                pivot = r;
        if (! (std::abs (at (pivot, c)) >= 1e-300))
            return false;
        if (pivot != c)
        {
            std::swap (m[(size_t) pivot], m[(size_t) c]);
            std::swap (rhs[(size_t) pivot], rhs[(size_t) c]);
        }
        const double inv = 1.0 / at (c, c);
        scaleRow<W> (m[(size_t) c], inv);
        rhs[(size_t) c] *= inv;
        for (int r = 0; r < n; ++r)
        {
            if (r == c)
                continue;
            const double f = at (r, c);
            if (f == 0.0)
                continue;
            subtractScaled<W> (m[(size_t) r], f, m[(size_t) c]);
            rhs[(size_t) r] -= f * rhs[(size_t) c];
        }
    }
    return true;
}

template <int W>
[[gnu::always_inline]] inline int refine (const LineFitProblem& p, std::span<double> x, int maxSteps, double& costOut)
{
    const int n = static_cast<int> (x.size());
    const Bounds bounds (p.fs);
    bounds.clamp (x);
    const ProblemLanes pl (p);

    double lambda = 0.001;
    PointLanes r;
    CachedResiduals cached, trial;
    cached.evaluate (p, pl, x, r);
    double c = costOf (r);

    std::array<PointLanes, kMaxParams> jac;
    std::array<double, kMaxParams> xs;
    std::array<Row<W>, kMaxParams> a;
    std::array<Row<W>, kMaxParams> m;
    Row<W> b;
    std::array<double, kMaxParams> delta;
    PointLanes rStep;
    const std::span<double> xTry (xs.data(), (size_t) n);

    int steps = 0;
    while (steps < maxSteps)
    {
        for (int k = 0; k < n; ++k)
        {
            double h = std::max (std::abs (x[(size_t) k]), 1.0) * 1e-6;
            if (x[(size_t) k] + h > bounds.upper (k))
                h = -h;
            cached.column (p, pl, k, x[(size_t) k] + h, rStep);
            for (int g = 0; g < kPointGroups; ++g)
                jac[(size_t) k][(size_t) g] = (rStep[(size_t) g] - r[(size_t) g]) / splat (h);
        }
        normalEquations<W> (jac, r, n, a, b);

        bool accepted = false;
        double cNew = c;
        for (int attempt = 0; attempt < kMaxTries && ! accepted; ++attempt)
        {
            std::copy (a.begin(), a.begin() + n, m.begin());
            for (int k = 0; k < n; ++k)
            {
                auto& diagonal = m[(size_t) k][(size_t) (k / kLanes)][k % kLanes];
                diagonal = a[(size_t) k][(size_t) (k / kLanes)][k % kLanes] * (1.0 + lambda) + 1e-12;
                delta[(size_t) k] = -b[(size_t) (k / kLanes)][k % kLanes];
            }
            if (solveRows<W> (m, delta, n))
            {
                for (int k = 0; k < n; ++k)
                    xs[(size_t) k] = x[(size_t) k] + delta[(size_t) k];
                bounds.clamp (xTry);
                trial.evaluate (p, pl, xTry, rStep);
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
} // namespace

QV_SIMD_CLONES
int refineLineFit (const LineFitProblem& p, std::span<double> x, int maxSteps, double& costOut)
{
    if (x.size() > (size_t) kMaxParams)
        throw std::invalid_argument ("line fit: too many parameters");
    return x.size() <= (size_t) kLanes ? refine<1> (p, x, maxSteps, costOut) : refine<2> (p, x, maxSteps, costOut);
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

bool LineFitter::fitted (int k) const
{
    return winners[(size_t) (std::clamp (k, 1, 3) - 1)].valid;
}

std::vector<std::vector<double>> LineFitter::starts (int k) const
{
    std::vector<std::vector<double>> out;
    const Bounds bounds (problem.fs);
    // The optimiser's first act is to clamp the start into the bounds. Starts that clamp to the
    // same bits (a shelf moved past the top frequency by two factors, say) refine to the same
    // result, whose cost is not strictly lower than itself: only the first is refined.
    auto add = [&] (std::vector<double> x)
    {
        bounds.clamp (x);
        for (const auto& earlier : out)
            if (earlier.size() == x.size() && std::memcmp (earlier.data(), x.data(), x.size() * sizeof (double)) == 0)
                return;
        out.push_back (std::move (x));
    };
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
            add (withBisectedCut ({ lowStart, 0.1, std::log (hz), 0.0 }));
    }
    else if (k == 2)
    {
        const std::vector<double>& prev = winners[0].x;
        for (double m : { 0.25, 0.5, 2.0, 4.0 })
            add (extended (prev, std::log (std::exp (prev[2]) * m)));
        for (double f1 : candidatesHz)
            for (double f2 : candidatesHz)
                if (f2 > 1.9 * f1)
                    add (withBisectedCut ({ lowStart, 0.1, std::log (f1), 1.0, std::log (f2), 0.0 }));
    }
    else
    {
        const std::vector<double>& prev = winners[1].x;
        for (int shelf = 0; shelf < 2; ++shelf)
            for (double m : { 0.5, 1.0, 2.0 })
                add (extended (prev, std::log (std::exp (prev[(size_t) (2 + 2 * shelf)]) * m)));
        for (double hz : candidatesHz)
        {
            const double l = std::log (hz);
            add (withBisectedCut ({ lowStart, 0.1, l, kMaxShelfG, l, kMaxShelfG, l, 0.0 }));
        }
    }
    return out;
}

LineFitter::Refined LineFitter::refine (std::vector<double> start) const
{
    Refined r { std::move (start) };
    r.steps = refineLineFit (problem, r.x, kMaxAcceptedSteps, r.cost);
    return r;
}

void LineFitter::choose (int k, std::span<Refined> refined)
{
    Winner& best = winners[(size_t) (k - 1)];
    for (auto& r : refined)
        if (! best.valid || r.cost < best.cost) // later starts win only when strictly better
        {
            best.x = std::move (r.x);
            best.cost = r.cost;
            best.steps = r.steps;
            best.valid = true;
        }
}

const LineFitter::Winner& LineFitter::winner (int k)
{
    Winner& best = winners[(size_t) (k - 1)];
    if (best.valid)
        return best;
    if (k > 1)
        winner (k - 1);
    std::vector<Refined> refined;
    for (auto& start : starts (k))
        refined.push_back (refine (std::move (start)));
    choose (k, refined);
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
