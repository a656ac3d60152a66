#pragma once

#include <cmath>
#include <complex>
#include <stdexcept>

// Small scalar helpers shared by several solver stages. Pure functions, any thread.

namespace qv::rvb::room::design
{
/** Raised to the lower bound first, then lowered to the upper one (an inverted range gives the
    upper). Unlike std::clamp it has no precondition on lo <= hi. [any] */
inline double clampLoHi (double v, double lo, double hi)
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

/** Throws std::out_of_range "band index out of range" unless 0 <= band < count. [any] */
inline void checkBandIndex (int band, int count)
{
    if (band < 0 || band >= count)
        throw std::out_of_range ("band index out of range");
}

/** n / d by Smith's method: scales by the larger part of d, so it neither overflows nor
    underflows where the textbook formula would. [any] */
inline std::complex<double> smithDivide (std::complex<double> n, std::complex<double> d)
{
    const double dr = d.real(), di = d.imag();
    if (std::abs (dr) >= std::abs (di))
    {
        const double r = di / dr;
        const double den = dr + di * r;
        return { (n.real() + n.imag() * r) / den, (n.imag() - n.real() * r) / den };
    }
    const double r = dr / di;
    const double den = dr * r + di;
    return { (n.real() * r + n.imag()) / den, (n.imag() * r - n.real()) / den };
}
} // namespace qv::rvb::room::design
