#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Logarithms for the solver's hot loops. Pure functions; any thread.

namespace qv::rvb::room::design::vm
{
/** The C library's decimal logarithm to the bit, without its wrapper: x = 2^n m with m in [1, 2)
    (in [1/2, 1) below 1), log10 x = n log10 2 + log (m) / ln 10 with log10 2 in two parts, as
    glibc's log10 forms it around its natural logarithm. Values other than positive normal numbers
    go to the library. [any] */
inline double log10AsLibrary (double x)
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    const auto high = (std::int32_t) (bits >> 32);
    if (high < 0x00100000 || high >= 0x7ff00000)
        return std::log10 (x);
    const std::int32_t n = (high >> 20) - 1023;
    const std::int32_t below = n < 0 ? 1 : 0;
    const auto mantissaHigh = (std::uint32_t) ((high & 0x000fffff) | ((0x3ff - below) << 20));
    bits = ((std::uint64_t) mantissaHigh << 32) | (bits & 0xffffffffu);
    double m;
    std::memcpy (&m, &bits, sizeof m);
    const double y = (double) (n + below);
    constexpr double invLn10 = 4.34294481903251816668e-01;
    constexpr double log10Of2Hi = 3.01029995663611771306e-01, log10Of2Lo = 3.69423907715893078616e-13;
    const double z = y * log10Of2Lo + invLn10 * std::log (m);
    return z + y * log10Of2Hi;
}
} // namespace qv::rvb::room::design::vm
