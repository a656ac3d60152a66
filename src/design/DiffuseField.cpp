#include "design/DiffuseField.h"

#include "design/SceneModel.h"
#include "design/SimdClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace qv::rvb::room::design::sb
{
namespace
{
constexpr double kRate = 48000.0;
constexpr double kLn1e6 = 13.815510557964274; // energy decay rate x decay time
constexpr std::size_t kBands = cp::kMeasurementBands;
constexpr std::size_t kKernelBins = cp::kBandEnergyKernelBins;
// Below this a frequency's remaining terms are at most 1e-300 of its first: nothing a sum of
// the field's positive terms can still show.
constexpr double kNegligibleRatio = 1e-300;

struct GridTables
{
    std::array<std::vector<double>, cp::kMeasurementBands> measurementPower; // |H_b(f_j)|^2
    std::array<std::vector<double>, cp::kAnalysisBands> analysisWeight;
    std::vector<double> kernels; // [bin][band]: the eight energy kernels side by side
};

const GridTables& gridTables()
{
    static const GridTables tables = [] {
        GridTables t;
        const auto& grid = frequencyGrid();
        for (int b = 0; b < cp::kMeasurementBands; ++b)
            for (double f : grid.hz)
                t.measurementPower[static_cast<std::size_t> (b)].push_back (
                    cp::sectionCascadePower (cp::measurementBands (b), f, kRate));
        for (int b = 0; b < cp::kAnalysisBands; ++b)
            for (double f : grid.hz)
                t.analysisWeight[static_cast<std::size_t> (b)].push_back (cp::analysisBandWeight (b, f));
        t.kernels.assign (kKernelBins * kBands, 0.0);
        for (std::size_t b = 0; b < kBands; ++b)
        {
            const auto& h = cp::bandEnergyKernel (static_cast<int> (b));
            for (std::size_t i = 0; i < kKernelBins && i < h.size(); ++i)
                t.kernels[i * kBands + b] = h[i];
        }
        return t;
    }();
    return tables;
}

void checkBand (int band, int count)
{
    if (band < 0 || band >= count)
        throw std::out_of_range ("band index out of range");
}

// Eight bands side by side: element-wise operations, the same on every machine.
using Lanes4 = double __attribute__ ((vector_size (32)));
struct Bands8
{
    Lanes4 lo {}, hi {};
};

inline Bands8 load8 (const double* p)
{
    Bands8 v;
    std::memcpy (&v.lo, p, sizeof v.lo);
    std::memcpy (&v.hi, p + 4, sizeof v.hi);
    return v;
}

inline void store8 (double* p, const Bands8& v)
{
    std::memcpy (p, &v.lo, sizeof v.lo);
    std::memcpy (p + 4, &v.hi, sizeof v.hi);
}

inline Bands8 splat (double x)
{
    return { Lanes4 { x, x, x, x }, Lanes4 { x, x, x, x } };
}

// The convolved measurement envelopes of frequencies j0 and j1 (j1 may repeat j0 with zero
// coefficients), added into d[bin][band] in that order. Per frequency and band, y[i] = ratio
// y[i - 1] + kernel[i] is the kernel convolved with ratio^k; after the kernel it decays
// geometrically from y[M - 1].
QV_SIMD_CLONES
void addConvolvedPair (const double* kernels, std::size_t count, const std::array<double, kBands>& c0, double q0,
                       const std::array<double, kBands>& c1, double q1, double* d)
{
    static_assert (kBands == 8);
    const Bands8 a0 = load8 (c0.data()), a1 = load8 (c1.data());
    const Bands8 r0 = splat (q0), r1 = splat (q1);
    Bands8 y0, y1;
    const std::size_t head = std::min (count, kKernelBins);
    for (std::size_t i = 0; i < head; ++i)
    {
        const Bands8 h = load8 (kernels + i * kBands);
        y0.lo = r0.lo * y0.lo + h.lo;
        y0.hi = r0.hi * y0.hi + h.hi;
        y1.lo = r1.lo * y1.lo + h.lo;
        y1.hi = r1.hi * y1.hi + h.hi;
        Bands8 di = load8 (d + i * kBands);
        di.lo += a0.lo * y0.lo;
        di.hi += a0.hi * y0.hi;
        di.lo += a1.lo * y1.lo;
        di.hi += a1.hi * y1.hi;
        store8 (d + i * kBands, di);
    }
    if (count <= kKernelBins)
        return;
    const Bands8 t0 { a0.lo * y0.lo, a0.hi * y0.hi }, t1 { a1.lo * y1.lo, a1.hi * y1.hi };
    double p0 = 1.0, p1 = 1.0;
    std::size_t i = kKernelBins;
    for (; i < count; ++i)
    {
        p0 *= q0;
        p1 *= q1;
        if (p0 < kNegligibleRatio || p1 < kNegligibleRatio)
            break;
        const Bands8 s0 = splat (p0), s1 = splat (p1);
        Bands8 di = load8 (d + i * kBands);
        di.lo += t0.lo * s0.lo;
        di.hi += t0.hi * s0.hi;
        di.lo += t1.lo * s1.lo;
        di.hi += t1.hi * s1.hi;
        store8 (d + i * kBands, di);
    }
    // One of the two has died away: the other goes on alone, from the bin where the loop stopped.
    if (i >= count)
        return;
    const bool firstLives = p0 >= kNegligibleRatio;
    const Bands8 t = firstLives ? t0 : t1;
    const double q = firstLives ? q0 : q1;
    double p = firstLives ? p0 : p1;
    while (p >= kNegligibleRatio)
    {
        const Bands8 sp = splat (p);
        Bands8 di = load8 (d + i * kBands);
        di.lo += t.lo * sp.lo;
        di.hi += t.hi * sp.hi;
        store8 (d + i * kBands, di);
        if (++i >= count)
            break;
        p *= q;
    }
}

// The analysis energies of frequencies j0 and j1 (j1 may be absent): ww x scale x ratio^k added
// bin by bin to each band whose weight is positive, j0 before j1 in every bin, as one frequency
// after another would add them. The bands of one frequency share its running product.
struct AnalysisTerms
{
    double scale = 0.0, ratio = 0.0;
    int count = 0;
    std::array<std::size_t, cp::kAnalysisBands> band {};
    std::array<double, cp::kAnalysisBands> ww {};
};

QV_SIMD_CLONES
void addAnalysisPair (const AnalysisTerms& a, const AnalysisTerms& b, std::size_t count,
                      std::array<std::vector<double>, cp::kAnalysisBands>& sums)
{
    double qa = 1.0, qb = 1.0;
    for (std::size_t k = 0; k < count; ++k)
    {
        const bool liveA = qa >= kNegligibleRatio, liveB = qb >= kNegligibleRatio;
        if (! liveA && ! liveB)
            break;
        if (liveA)
        {
            const double e = a.scale * qa;
            for (int i = 0; i < a.count; ++i)
                sums[a.band[(std::size_t) i]][k] += a.ww[(std::size_t) i] * e;
        }
        if (liveB)
        {
            const double e = b.scale * qb;
            for (int i = 0; i < b.count; ++i)
                sums[b.band[(std::size_t) i]][k] += b.ww[(std::size_t) i] * e;
        }
        qa *= a.ratio;
        qb *= b.ratio;
    }
}
} // namespace

DiffuseSources diffuseSources (const SceneGeometry& g)
{
    DiffuseSources s;
    for (std::size_t e = 0; e < 2; ++e)
    {
        const double r = g.directDistance[e];
        s.level[e] = g.capsulePower * 0.25 * 4.0 * std::numbers::pi * 343.0 * r * r / g.box.volume * g.distanceGain[e]
                     * g.distanceGain[e];
        s.travelS[e] = r / 343.0;
    }
    return s;
}

GeometricEnvelope diffuseEnvelopeAt (const DiffuseSources& src, double gridWeight, double decayS)
{
    const double o = kLn1e6 / decayS;
    double s = 0.0;
    for (std::size_t e = 0; e < 2; ++e)
        s += src.level[e] * std::exp (-o * src.travelS[e]);
    const double b = -std::expm1 (-o / 1000.0) / o;
    return { s * gridWeight * b, std::exp (-o / 1000.0) };
}

const std::vector<double>& measurementPowerOnGrid (int band)
{
    checkBand (band, cp::kMeasurementBands);
    return gridTables().measurementPower[static_cast<std::size_t> (band)];
}

const std::vector<double>& analysisWeightOnGrid (int band)
{
    checkBand (band, cp::kAnalysisBands);
    return gridTables().analysisWeight[static_cast<std::size_t> (band)];
}

DiffuseBands diffuseBandEnvelopes (const SceneGeometry& g, int n, const std::vector<double>& decayOnGrid)
{
    const auto& grid = frequencyGrid();
    const auto& tables = gridTables();
    const auto src = diffuseSources (g);
    const auto count = static_cast<std::size_t> (std::max (n, 0));
    DiffuseBands out;
    for (auto& v : out.energy)
        v.assign (count, 0.0);
    std::vector<double> d (count * kBands, 0.0);

    const std::size_t frequencies = std::min (grid.hz.size(), decayOnGrid.size());
    std::array<double, kBands> pending {};
    double pendingRatio = 0.0;
    bool havePending = false;
    AnalysisTerms pendingTerms;
    for (std::size_t j = 0; j < frequencies; ++j)
    {
        const auto env = diffuseEnvelopeAt (src, grid.weight[j], decayOnGrid[j]);
        AnalysisTerms terms;
        terms.scale = env.scale;
        terms.ratio = env.ratio;
        for (std::size_t b = 0; b < out.energy.size(); ++b)
        {
            const double w = tables.analysisWeight[b][j];
            if (w > 0.0)
            {
                terms.band[(std::size_t) terms.count] = b;
                terms.ww[(std::size_t) terms.count++] = w * w;
            }
        }
        if (j % 2 == 0)
            pendingTerms = terms;
        else
            addAnalysisPair (pendingTerms, terms, count, out.energy);
        if (j % 2 == 0 && j + 1 == frequencies)
            addAnalysisPair (pendingTerms, AnalysisTerms {}, count, out.energy);
        std::array<double, kBands> c {};
        for (std::size_t b = 0; b < kBands; ++b)
        {
            const double p = tables.measurementPower[b][j];
            c[b] = p >= 1e-30 ? p * env.scale : 0.0;
        }
        if (! havePending)
        {
            pending = c;
            pendingRatio = env.ratio;
            havePending = true;
            continue;
        }
        addConvolvedPair (tables.kernels.data(), count, pending, pendingRatio, c, env.ratio, d.data());
        havePending = false;
    }
    if (havePending)
        addConvolvedPair (tables.kernels.data(), count, pending, pendingRatio, {}, 0.0, d.data());

    for (std::size_t b = 0; b < kBands; ++b)
    {
        auto& v = out.decay[b];
        v.resize (count);
        for (std::size_t i = 0; i < count; ++i)
            v[i] = d[i * kBands + b];
    }
    return out;
}
} // namespace qv::rvb::room::design::sb
