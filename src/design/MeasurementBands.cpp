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

// s[t]: 1 ms trailing mean of h^2 (kBandEnergyKernelBins x 48 samples), summed per 48-sample bin
// and divided by the energy. Built for AVX2 and the baseline: the same operations, wider.
QV_SIMD_CLONES void energyKernel (const double* h, double energy, double* kernel)
{
    for (int q = 0; q < kBandEnergyKernelBins; ++q)
    {
        // The 48 trailing sums of one bin side by side, each adding its terms in the same order as
        // one sum at a time would (h[tt], h[tt - 1], ...). From the second bin on every term
        // exists, so the lanes run without a bounds test.
        std::array<double, 48> s {};
        if (q == 0)
        {
            for (int u = 0; u < 48; ++u)
                for (int k = u; k < 48; ++k)
                    s[static_cast<std::size_t> (k)] += h[k - u];
        }
        else
        {
            const double* bin = h + 48 * q;
            for (int u = 0; u < 48; ++u)
            {
                const double* src = bin - u;
                for (int k = 0; k < 48; ++k)
                    s[static_cast<std::size_t> (k)] += src[k];
            }
        }
        double binSum = 0.0;
        for (double v : s)
            binSum += v / 48.0;
        kernel[q] = binSum / energy;
    }
}

// The eight filters' first `length` impulse response samples, computed side by side: every band's
// sections run in series per sample with the operations of filterSections, the bands as
// independent lanes. Built for AVX2 and the baseline: the same operations, wider.
constexpr int kBandSections = 4;
using BandLanes = std::array<double, kMeasurementBands>;

QV_SIMD_CLONES void filterImpulses (const std::array<std::array<BandLanes, 5>, kBandSections>& c, int length,
                                    std::array<std::vector<double>, kMeasurementBands>& responses)
{
    std::array<BandLanes, kBandSections> s1 {}, s2 {};
    for (int n = 0; n < length; ++n)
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
                const double out = b0[i] * in + s1[k][i];
                s1[k][i] = b1[i] * in - a1[i] * out + s2[k][i];
                s2[k][i] = b2[i] * in - a2[i] * out;
                v[i] = out;
            }
        }
        for (std::size_t i = 0; i < kMeasurementBands; ++i)
            responses[i][static_cast<std::size_t> (n)] = v[i];
    }
}

std::array<std::vector<double>, kMeasurementBands> impulseResponses (const std::array<BandSections, kMeasurementBands>& filters,
                                                                     int length)
{
    std::array<std::array<BandLanes, 5>, kBandSections> c {}; // per section: b0, b1, b2, a1, a2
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
    std::array<std::vector<double>, kMeasurementBands> responses;
    for (auto& r : responses)
        r.resize (static_cast<std::size_t> (length));
    filterImpulses (c, length, responses);
    return responses;
}

const MeasurementTables& measurementTables()
{
    static const MeasurementTables tables = [] {
        MeasurementTables t;
        constexpr int kLength = 96000;
        for (int i = 0; i < kMeasurementBands; ++i)
            t.filters[static_cast<std::size_t> (i)] =
                measurementBandFilter (measurementBandCentre (i), measurementBandHalfWidth (i), kRate);

        auto responses = impulseResponses (t.filters, kLength);

        for (int i = 0; i < kMeasurementBands; ++i)
        {
            auto& h = responses[static_cast<std::size_t> (i)];
            double energy = 0.0;
            for (double& v : h)
            {
                v *= v;
                energy += v;
            }
            auto& kernel = t.kernels[static_cast<std::size_t> (i)];
            kernel.assign (kBandEnergyKernelBins, 0.0);
            energyKernel (h.data(), energy, kernel.data());
        }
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
