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

std::vector<double> diffuseCoherences (const std::vector<sb::Capsule>& capsules, const std::vector<double>& freqsHz)
{
    if (capsules.size() < 2)
        return std::vector<double> (freqsHz.size(), 1.0);
    const auto& a = capsules[0];
    const auto& b = capsules[1];
    const Vec3 d { b.position.x - a.position.x, b.position.y - a.position.y, b.position.z - a.position.z };

    // The direction grid once for every frequency: cos (k (D . u)) is even in u, so each direction
    // shares its cosine with its antipode (theta -> pi - theta, phi -> phi + pi) and only half the
    // cosines are taken. The power sums do not depend on the frequency.
    constexpr int kThetas = 180, kPhis = 360;
    std::vector<double> pairWeight ((std::size_t) (kThetas / 2 * kPhis)), projection (pairWeight.size());
    double sAA = 0.0, sBB = 0.0;
    std::array<double, kThetas> sinTheta {}, cosTheta {};
    std::array<double, kPhis> cosPhi {}, sinPhi {};
    for (int i = 0; i < kThetas; ++i)
    {
        const double theta = (i + 0.5) * std::numbers::pi / 180.0;
        sinTheta[(std::size_t) i] = std::sin (theta);
        cosTheta[(std::size_t) i] = std::cos (theta);
    }
    for (int j = 0; j < kPhis; ++j)
    {
        const double phi = (j + 0.5) * 2.0 * std::numbers::pi / 360.0;
        cosPhi[(std::size_t) j] = std::cos (phi);
        sinPhi[(std::size_t) j] = std::sin (phi);
    }
    auto direction = [&] (int i, int j) {
        const double st = sinTheta[(std::size_t) i];
        return Vec3 { st * cosPhi[(std::size_t) j], st * sinPhi[(std::size_t) j], cosTheta[(std::size_t) i] };
    };
    for (int i = 0; i < kThetas; ++i)
    {
        const double st = sinTheta[(std::size_t) i];
        for (int j = 0; j < kPhis; ++j)
        {
            const Vec3 u = direction (i, j);
            const double gA = a.omni + a.dipole * (a.axis.x * u.x + a.axis.y * u.y + a.axis.z * u.z);
            const double gB = b.omni + b.dipole * (b.axis.x * u.x + b.axis.y * u.y + b.axis.z * u.z);
            sAA += gA * gA * st;
            sBB += gB * gB * st;
            const bool upper = i < kThetas / 2;
            const int pi = upper ? i : kThetas - 1 - i;
            const int pj = upper ? j : (j + kPhis / 2) % kPhis;
            const auto slot = (std::size_t) (pi * kPhis + pj);
            pairWeight[slot] += gA * gB * st;
            if (upper)
                projection[slot] = d.x * u.x + d.y * u.y + d.z * u.z;
        }
    }

    std::vector<double> out;
    out.reserve (freqsHz.size());
    const double norm = std::sqrt (sAA * sBB);
    for (const double f : freqsHz)
    {
        const double k = 2.0 * std::numbers::pi * f / 343.0;
        double sAB = 0.0;
        for (std::size_t n = 0; n < pairWeight.size(); ++n)
            sAB += pairWeight[n] * std::cos (k * projection[n]);
        out.push_back (sAB / norm);
    }
    return out;
}

std::array<double, 4> lagrange3 (double x)
{
    return { -x * (x - 1.0) * (x - 2.0) / 6.0, (x + 1.0) * (x - 1.0) * (x - 2.0) / 2.0,
             -(x + 1.0) * x * (x - 2.0) / 2.0, (x + 1.0) * x * (x - 1.0) / 6.0 };
}
} // namespace qv::rvb::room::design::cp
