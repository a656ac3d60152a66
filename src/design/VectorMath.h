#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Logarithms for the solver's hot loops: the C library's own, and one of four doubles at once
// for loops that may round differently. GCC vector arithmetic is element-wise IEEE arithmetic, so
// every lane rounds the same on every machine and in either build of a cloned function. Pure
// functions; any thread.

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

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // vectors pass between always-inlined helpers only
using Lanes4 = double __attribute__ ((vector_size (32)));
using Bits4 = long long __attribute__ ((vector_size (32)));

namespace detail
{
    [[gnu::always_inline]] inline Bits4 bitsOf (Lanes4 v)
    {
        Bits4 b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    }

    [[gnu::always_inline]] inline Lanes4 fromBits (Bits4 b)
    {
        Lanes4 v;
        std::memcpy (&v, &b, sizeof v);
        return v;
    }

    [[gnu::always_inline]] inline Lanes4 splat (double v)
    {
        return Lanes4 { v, v, v, v };
    }

    [[gnu::always_inline]] inline Bits4 splatBits (long long v)
    {
        return Bits4 { v, v, v, v };
    }

    // x = 2^k (1 + f) with 1 + f in [sqrt 1/2, sqrt 2); s = f / (2 + f) and the odd series of
    // ln (1 + f) = 2 atanh (s) past its first term, as R (s^2) with s (hfsq + R) the remainder
    // after f - f^2 / 2 (hfsq = f^2 / 2). The minimax coefficients are the classic ones of
    // fdlibm's log.
    struct Reduced
    {
        Lanes4 k, f, hfsq, sR;
    };

    [[gnu::always_inline]] inline Reduced reduce (Lanes4 x)
    {
        constexpr long long kSqrtHalfHigh = 0x3fe6a09e00000000LL;
        const Bits4 shifted = bitsOf (x) + splatBits (0x3ff0000000000000LL - kSqrtHalfHigh);
        // The biased exponent as the low bits of 2^52 + e: an exact conversion without an
        // integer-to-double instruction for 64-bit lanes.
        const Bits4 exponent = (shifted >> 52) | splatBits (0x4330000000000000LL);
        const Lanes4 k = fromBits (exponent) - splat (4503599627370496.0 + 1023.0);
        const Lanes4 m = fromBits ((shifted & splatBits (0x000fffffffffffffLL)) + splatBits (kSqrtHalfHigh));

        constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01,
                         lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01,
                         lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
                         lg7 = 1.479819860511658591e-01;
        const Lanes4 f = m - splat (1.0);
        const Lanes4 hfsq = splat (0.5) * f * f;
        const Lanes4 s = f / (splat (2.0) + f);
        const Lanes4 z = s * s;
        const Lanes4 w = z * z;
        const Lanes4 t1 = w * (splat (lg2) + w * (splat (lg4) + w * splat (lg6)));
        const Lanes4 t2 = z * (splat (lg1) + w * (splat (lg3) + w * (splat (lg5) + w * splat (lg7))));
        return { k, f, hfsq, s * (hfsq + (t2 + t1)) };
    }

    // Lanes outside the positive normal numbers (0, negatives, subnormals, inf, NaN).
    [[gnu::always_inline]] inline bool anyUnusual (Lanes4 x)
    {
        const Bits4 b = bitsOf (x);
        const Bits4 bad = (b < splatBits (0x0010000000000000LL)) | (b >= splatBits (0x7ff0000000000000LL));
        return (bad[0] | bad[1] | bad[2] | bad[3]) != 0;
    }

    template <typename Scalar>
    [[gnu::noinline]] inline void eachLane (const Lanes4& x, Lanes4& out, Scalar scalar)
    {
        for (int j = 0; j < 4; ++j)
        {
            const long long b = bitsOf (x)[j];
            if (b < 0x0010000000000000LL || b >= 0x7ff0000000000000LL)
                out[j] = scalar (x[j]);
        }
    }
} // namespace detail

/** Decimal logarithm of each lane, within two ulps of the library's: log (1 + f) split into a
    high part with a short mantissa and the rest, so that the scaling by 1 / ln 10 and the
    exponent's k log10 2 add little error. Lanes that are not positive normal numbers take the
    library's value. [any] */
[[gnu::always_inline]] inline Lanes4 log10x4 (Lanes4 x)
{
    using detail::splat;
    constexpr double invLn10Hi = 4.34294481878168880939e-01, invLn10Lo = 2.50829467116452752298e-11;
    constexpr double log10Of2Hi = 3.01029995663611771306e-01, log10Of2Lo = 3.69423907715893078616e-13;
    const auto r = detail::reduce (x);
    const Lanes4 hi = detail::fromBits (detail::bitsOf (r.f - r.hfsq) & detail::splatBits (-4294967296LL));
    const Lanes4 lo = r.f - hi - r.hfsq + r.sR;
    const Lanes4 valHi = hi * splat (invLn10Hi);
    const Lanes4 y = r.k * splat (log10Of2Hi);
    const Lanes4 w = y + valHi;
    const Lanes4 valLo = r.k * splat (log10Of2Lo) + (lo + hi) * splat (invLn10Lo) + lo * splat (invLn10Hi);
    Lanes4 result = (valLo + ((y - w) + valHi)) + w;
    if (__builtin_expect (detail::anyUnusual (x), 0))
        detail::eachLane (x, result, [] (double v) { return std::log10 (v); });
    return result;
}
#pragma GCC diagnostic pop
} // namespace qv::rvb::room::design::vm
