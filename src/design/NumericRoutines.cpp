#include "design/NumericRoutines.h"

#include "design/BandAnalysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qv::rvb::room::design::cp
{
const std::vector<double>& smoothingWindow (int n)
{
    static const std::vector<std::vector<double>> table = [] {
        std::vector<std::vector<double>> t (kSmoothingWindowCount);
        for (int len = 1; len < kSmoothingWindowCount; ++len)
        {
            auto& w = t[static_cast<std::size_t> (len)];
            w.resize (static_cast<std::size_t> (len));
            double sum = 0.0;
            for (int k = 0; k < len; ++k)
            {
                const double s = std::sin ((k + 0.5) * std::numbers::pi / len);
                w[static_cast<std::size_t> (k)] = s * s;
                sum += s * s;
            }
            for (double& v : w)
                v /= sum;
        }
        return t;
    }();
    if (n < 0 || n >= kSmoothingWindowCount)
        throw std::out_of_range ("smoothing window length out of range");
    return table[static_cast<std::size_t> (n)];
}

int bandWindowLength (int band)
{
    const int b = band > 6 ? 7 : std::max (band, 0);
    const double h = measurementBandHalfWidth (b);
    const double widthHz = (std::pow (2.0, h) - std::pow (2.0, -h)) * measurementBandCentre (b);
    return static_cast<int> (std::lround (std::max (5.0, 35000.0 / widthHz)));
}

int bandGroup (int band, int groups)
{
    // Indexed by analysis band 0..8 (band 7 is the low band, 8 the high band).
    static constexpr int kThree[] { 0, 0, 1, 1, 1, 2, 2, 0, 2 };
    static constexpr int kFive[] { 0, 0, 1, 1, 1, 2, 3, 0, 4 };
    if (band < 0 || band >= kAnalysisBands)
        throw std::out_of_range ("band index out of range");
    return groups == 3 ? kThree[band] : kFive[band];
}

double diffuseCoherence (const std::vector<sb::Capsule>& capsules, double f)
{
    if (capsules.size() < 2)
        return 1.0;
    const auto& a = capsules[0];
    const auto& b = capsules[1];
    const double k = 2.0 * std::numbers::pi * f / 343.0;
    const Vec3 d { b.position.x - a.position.x, b.position.y - a.position.y, b.position.z - a.position.z };
    double sAB = 0.0, sAA = 0.0, sBB = 0.0;
    for (int i = 0; i < 180; ++i)
    {
        const double theta = (i + 0.5) * std::numbers::pi / 180.0;
        const double st = std::sin (theta), ct = std::cos (theta);
        for (int j = 0; j < 360; ++j)
        {
            const double phi = (j + 0.5) * 2.0 * std::numbers::pi / 360.0;
            const Vec3 u { st * std::cos (phi), st * std::sin (phi), ct };
            const double gA = a.omni + a.dipole * (a.axis.x * u.x + a.axis.y * u.y + a.axis.z * u.z);
            const double gB = b.omni + b.dipole * (b.axis.x * u.x + b.axis.y * u.y + b.axis.z * u.z);
            sAB += gA * gB * std::cos (k * (d.x * u.x + d.y * u.y + d.z * u.z)) * st;
            sAA += gA * gA * st;
            sBB += gB * gB * st;
        }
    }
    return sAB / std::sqrt (sAA * sBB);
}

std::array<double, 4> lagrange3 (double x)
{
    return { -x * (x - 1.0) * (x - 2.0) / 6.0, (x + 1.0) * (x - 1.0) * (x - 2.0) / 2.0,
             -(x + 1.0) * x * (x - 2.0) / 2.0, (x + 1.0) * x * (x - 1.0) / 6.0 };
}
} // namespace qv::rvb::room::design::cp
