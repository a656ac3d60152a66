#include "design/MeasurementBands.h"

#include "design/SimdClones.h"
#include "design/SolverMath.h"

#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kRate = 48000.0;

struct MeasurementTables
{
    std::array<BandSections, kMeasurementBands> filters;
    std::array<std::vector<double>, kMeasurementBands> kernels;
};

constexpr int kBinSamples = 48; // 1 ms at 48 kHz
constexpr int kBandSections = 4;
constexpr int kChunkBins = 50;  // the responses are made and read this many bins at a time
constexpr int kChunkSamples = kChunkBins * kBinSamples;
static_assert (kBandEnergyKernelBins % kChunkBins == 0);

// Bins first .. first + count - 1 of a squared response: per bin, the sum over its 48 samples of
// the 1 ms trailing mean of h^2 (newest term first). h points at the first sample of bin `first`;
// from the second bin of the response on, the 47 samples before it are read too. Built for AVX2
// and the baseline: the same operations, wider.
QV_SIMD_CLONES void energyKernelBins (const double* h, int first, int count, double* binSums)
{
    for (int i = 0; i < count; ++i)
    {
        // The 48 trailing sums of one bin side by side, each adding its terms in the same order as
        // one sum at a time would (h[tt], h[tt - 1], ...). From the second bin on every term
        // exists, so the lanes run without a bounds test.
        const double* bin = h + kBinSamples * i;
        std::array<double, kBinSamples> s {};
        if (first + i == 0)
        {
            for (int u = 0; u < kBinSamples; ++u)
                for (int k = u; k < kBinSamples; ++k)
                    s[static_cast<std::size_t> (k)] += bin[k - u];
        }
        else
        {
            for (int u = 0; u < kBinSamples; ++u)
            {
                const double* src = bin - u;
                for (int k = 0; k < kBinSamples; ++k)
                    s[static_cast<std::size_t> (k)] += src[k];
            }
        }
        double binSum = 0.0;
        for (double v : s)
            binSum += v / 48.0;
        binSums[i] = binSum;
    }
}

// The eight filters' impulse responses, computed side by side and a piece at a time: every band's
// sections run in series per sample with the operations of filterSections, the bands as
// independent lanes, the state carried from piece to piece. Built for AVX2 and the baseline: the
// same operations, wider.
using BandLanes = std::array<double, kMeasurementBands>;
using BandCoefficients = std::array<std::array<BandLanes, 5>, kBandSections>; // b0, b1, b2, a1, a2

struct FilterState
{
    std::array<BandLanes, kBandSections> s1 {}, s2 {};
};

QV_SIMD_CLONES void filterImpulses (const BandCoefficients& c, int start, int length, FilterState& state,
                                    std::array<double*, kMeasurementBands> out)
{
    auto s1 = state.s1; // in registers while the piece runs
    auto s2 = state.s2;
    for (int n = start; n < start + length; ++n)
    {
        BandLanes v {};
        if (n == 0)
            v.fill (1.0);
        for (std::size_t k = 0; k < kBandSections; ++k)
        {
            const auto& [b0, b1, b2, a1, a2] = c[k];
            for (std::size_t i = 0; i < kMeasurementBands; ++i)
            {
                const double in = v[i];
                const double outValue = b0[i] * in + s1[k][i];
                s1[k][i] = b1[i] * in - a1[i] * outValue + s2[k][i];
                s2[k][i] = b2[i] * in - a2[i] * outValue;
                v[i] = outValue;
            }
        }
        for (std::size_t i = 0; i < kMeasurementBands; ++i)
            out[i][n - start] = v[i];
    }
    state.s1 = s1;
    state.s2 = s2;
}

BandCoefficients coefficientLanes (const std::array<BandSections, kMeasurementBands>& filters)
{
    BandCoefficients c {};
    for (std::size_t i = 0; i < kMeasurementBands; ++i)
    {
        if (filters[i].size() != kBandSections)
            throw std::logic_error ("measurement band filter of unexpected order");
        for (std::size_t k = 0; k < kBandSections; ++k)
        {
            const auto& sec = filters[i][k];
            c[k][0][i] = sec.b0;
            c[k][1][i] = sec.b1;
            c[k][2][i] = sec.b2;
            c[k][3][i] = sec.a1;
            c[k][4][i] = sec.a2;
        }
    }
    return c;
}

const MeasurementTables& measurementTables()
{
    static const MeasurementTables tables = [] {
        MeasurementTables t;
        for (int i = 0; i < kMeasurementBands; ++i)
            t.filters[static_cast<std::size_t> (i)] =
                measurementBandFilter (measurementBandCentre (i), measurementBandHalfWidth (i), kRate);
        const BandCoefficients c = coefficientLanes (t.filters);

        // Each kernel bin reads its own 48 squared samples and the 48 before them, and the energy
        // is the squares' sum in sample order: the responses are made a piece at a time behind the
        // previous piece's last bin, so the tables need a few pages instead of 6 MB.
        constexpr std::size_t kRow = kBinSamples + kChunkSamples;
        std::vector<double> rows (kRow * kMeasurementBands, 0.0);
        std::array<double*, kMeasurementBands> pieces {};
        for (std::size_t i = 0; i < kMeasurementBands; ++i)
        {
            pieces[i] = rows.data() + i * kRow + kBinSamples;
            t.kernels[i].assign (kBandEnergyKernelBins, 0.0);
        }
        std::array<double, kMeasurementBands> energy {};
        FilterState state;
        for (int first = 0; first < kBandEnergyKernelBins; first += kChunkBins)
        {
            for (std::size_t i = 0; i < kMeasurementBands; ++i) // the previous piece's last bin
                std::copy (pieces[i] + kChunkSamples - kBinSamples, pieces[i] + kChunkSamples, pieces[i] - kBinSamples);
            filterImpulses (c, first * kBinSamples, kChunkSamples, state, pieces);
            for (std::size_t i = 0; i < kMeasurementBands; ++i)
            {
                for (double* v = pieces[i]; v != pieces[i] + kChunkSamples; ++v)
                {
                    *v *= *v;
                    energy[i] += *v;
                }
                energyKernelBins (pieces[i], first, kChunkBins, t.kernels[i].data() + first);
            }
        }
        for (std::size_t i = 0; i < kMeasurementBands; ++i)
            for (double& v : t.kernels[i])
                v /= energy[i];
        return t;
    }();
    return tables;
}
} // namespace

BandSections measurementBandFilter (double fcHz, double halfWidthOct, double fs)
{
    const double fl = fcHz * std::pow (2.0, -halfWidthOct);
    const double fu = fcHz * std::pow (2.0, halfWidthOct);
    constexpr double kQDivisors[] { 1.082392200292394, 2.613125929752753 };
    BandSections out;
    out.reserve (4);
    for (int lowPass = 0; lowPass < 2; ++lowPass)
    {
        const double w = 2.0 * kPi * (lowPass ? fu : fl) / fs;
        const double cw = std::cos (w);
        for (double divisor : kQDivisors)
        {
            const double alpha = std::sin (w) / divisor;
            const double a0 = 1.0 + alpha;
            BandSection s;
            if (lowPass)
            {
                s.b0 = s.b2 = (1.0 - cw) / 2.0 / a0;
                s.b1 = (1.0 - cw) / a0;
            }
            else
            {
                s.b0 = s.b2 = (1.0 + cw) / 2.0 / a0;
                s.b1 = -(1.0 + cw) / a0;
            }
            s.a1 = -2.0 * cw / a0;
            s.a2 = (1.0 - alpha) / a0;
            out.push_back (s);
        }
    }
    return out;
}

double measurementBandCentre (int band)
{
    checkBandIndex (band, kMeasurementBands);
    return band == 7 ? 8000.0 : 125.0 * std::pow (2.0, band);
}

double measurementBandHalfWidth (int band)
{
    checkBandIndex (band, kMeasurementBands);
    return band == 7 ? 1.0 / 6.0 : 0.5;
}

const BandSections& measurementBands (int band)
{
    checkBandIndex (band, kMeasurementBands);
    return measurementTables().filters[static_cast<std::size_t> (band)];
}

const std::vector<double>& bandEnergyKernel (int band)
{
    checkBandIndex (band, kMeasurementBands);
    return measurementTables().kernels[static_cast<std::size_t> (band)];
}
} // namespace qv::rvb::room::design::cp
