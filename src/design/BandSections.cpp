/*
 * Evaluates and applies cascades of second-order sections whose a0 is 1. The power response
 * multiplies every section's squared gain at one z^-1, so a cascade with no sections gives 1.
 * Filtering runs each section over the whole signal, one section after another. No state is shared
 * between calls.
 */
#include "design/BandSections.h"

#include "design/SolverMath.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kPi = std::numbers::pi;
} // namespace

double sectionCascadePower (const BandSections& sections, double f, double fs)
{
    // Normalised angular frequency. At f = fs / 4, w = pi / 2 and z1 = -j, so z2 = z1 * z1 = -1.
    const double w = 2.0 * kPi * f / fs;
    const std::complex<double> z1 { std::cos (w), -std::sin (w) }; // z^-1
    return sectionCascadePowerAt (sections, z1, z1 * z1);
}

double sectionCascadePowerAt (const BandSections& sections, std::complex<double> z1, std::complex<double> z2)
{
    double power = 1.0;
    for (const auto& s : sections)
    {
        const auto num = s.b0 + s.b1 * z1 + s.b2 * z2;
        const auto den = 1.0 + s.a1 * z1 + s.a2 * z2;
        // One non-finite denominator makes the whole product NaN, so a bad section shows up in the
        // result instead of being scaled into it.
        if (! std::isfinite (den.real()) || ! std::isfinite (den.imag()))
            return std::numeric_limits<double>::quiet_NaN();
        const auto q = smithDivide (num, den);
        power *= q.real() * q.real() + q.imag() * q.imag();
    }
    return power;
}

std::vector<double> filterSections (const BandSections& sections, const std::vector<double>& x)
{
    std::vector<double> y = x;
    for (const auto& s : sections)
    {
        // Every section starts from zero state. Running the sections one after another over the
        // whole signal gives the same output as cascading them sample by sample.
        double s1 = 0.0, s2 = 0.0;
        for (double& v : y)
        {
            const double in = v;
            // Transposed direct form II: s1 and s2 carry the delayed partial sums into the next
            // sample.
            const double out = s.b0 * in + s1;
            s1 = s.b1 * in - s.a1 * out + s2;
            s2 = s.b2 * in - s.a2 * out;
            v = out;
        }
    }
    return y;
}
} // namespace qv::rvb::room::design::cp
