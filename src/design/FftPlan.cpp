#include "design/FftPlan.h"

#include "design/SimdClones.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace qv::rvb::room::design::cp
{
namespace
{
using Complex = std::complex<double>;

// Two complex values side by side (re, im, re, im), and one. GCC vector arithmetic is element-wise
// IEEE arithmetic: each butterfly below does exactly the operations of the scalar form
//     vr = br wr - bi wi,  vi = br wi + bi wr,  lo = u + v,  hi = u - v
// (b (-wi) added is b wi subtracted; sums are commutative), so every value rounds the same.
// Passed between always-inlined helpers only, so the AVX argument ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
using V8 = double __attribute__ ((vector_size (64)));
using V4 = double __attribute__ ((vector_size (32)));
using V2 = double __attribute__ ((vector_size (16)));
using I8 = long long __attribute__ ((vector_size (64)));
using I4 = long long __attribute__ ((vector_size (32)));
using I2 = long long __attribute__ ((vector_size (16)));

template <typename V>
[[gnu::always_inline]] inline V load (const Complex* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void store (Complex* p, V v) noexcept
{
    std::memcpy (static_cast<void*> (p), &v, sizeof v);
}

// b w, with w's imaginary part multiplied by the direction sign; signs = (-s, s, -s, s).
[[gnu::always_inline]] inline V8 twiddled (V8 b, V8 w, V8 signs) noexcept
{
    const V8 wr = __builtin_shuffle (w, I8 { 0, 0, 2, 2, 4, 4, 6, 6 });
    const V8 wi = __builtin_shuffle (w, I8 { 1, 1, 3, 3, 5, 5, 7, 7 }) * signs;
    const V8 bs = __builtin_shuffle (b, I8 { 1, 0, 3, 2, 5, 4, 7, 6 });
    return b * wr + bs * wi;
}

[[gnu::always_inline]] inline V4 twiddled (V4 b, V4 w, V4 signs) noexcept
{
    const V4 wr = __builtin_shuffle (w, I4 { 0, 0, 2, 2 });
    const V4 wi = __builtin_shuffle (w, I4 { 1, 1, 3, 3 }) * signs;
    const V4 bs = __builtin_shuffle (b, I4 { 1, 0, 3, 2 });
    return b * wr + bs * wi;
}

[[gnu::always_inline]] inline V2 twiddled (V2 b, V2 w, V2 signs) noexcept
{
    const V2 wr = __builtin_shuffle (w, I2 { 0, 0 });
    const V2 wi = __builtin_shuffle (w, I2 { 1, 1 }) * signs;
    const V2 bs = __builtin_shuffle (b, I2 { 1, 0 });
    return b * wr + bs * wi;
}

// One stage of length len on the block at a; stage holds its len / 2 twiddles. Scaled: outputs
// multiplied by scale (exact: a power of two), as the inverse's division by n would do afterwards.
template <typename V, bool Scaled>
[[gnu::always_inline]] inline void radix2 (Complex* a, std::size_t len, const Complex* stage, V signs, V scale) noexcept
{
    constexpr std::size_t step = sizeof (V) / sizeof (Complex);
    const std::size_t h = len / 2;
    for (std::size_t k = 0; k < h; k += step)
    {
        const V u = load<V> (a + k);
        const V v = twiddled (load<V> (a + k + h), load<V> (stage + k), signs);
        V lo = u + v, hi = u - v;
        if constexpr (Scaled)
        {
            lo *= scale;
            hi *= scale;
        }
        store (a + k, lo);
        store (a + k + h, hi);
    }
}

// Stages len and 2 len on the block of 2 len values at a, each value read and written once: per k
// the four values k, k + h, k + len, k + len + h (h = len / 2) go through the stage-len butterflies
// (twiddle k of stage len) and then the stage-2len ones (twiddles k and k + h of stage 2 len).
template <typename V, bool Scaled>
[[gnu::always_inline]] inline void radix4 (Complex* a, std::size_t len, const Complex* stage1, const Complex* stage2,
                                           V signs, V scale) noexcept
{
    constexpr std::size_t step = sizeof (V) / sizeof (Complex);
    const std::size_t h = len / 2;
    for (std::size_t k = 0; k < h; k += step)
    {
        const V x0 = load<V> (a + k), x1 = load<V> (a + k + h);
        const V x2 = load<V> (a + k + len), x3 = load<V> (a + k + len + h);
        const V w1 = load<V> (stage1 + k);
        const V v01 = twiddled (x1, w1, signs);
        const V y0 = x0 + v01, y1 = x0 - v01;
        const V v23 = twiddled (x3, w1, signs);
        const V y2 = x2 + v23, y3 = x2 - v23;
        const V va = twiddled (y2, load<V> (stage2 + k), signs);
        const V vb = twiddled (y3, load<V> (stage2 + k + h), signs);
        V z0 = y0 + va, z2 = y0 - va, z1 = y1 + vb, z3 = y1 - vb;
        if constexpr (Scaled)
        {
            z0 *= scale;
            z1 *= scale;
            z2 *= scale;
            z3 *= scale;
        }
        store (a + k, z0);
        store (a + k + h, z1);
        store (a + k + len, z2);
        store (a + k + len + h, z3);
    }
}

// Wide: four values per register (AVX-512) for the stages whose half-length holds four or more.
template <bool Wide>
struct Pass
{
    Complex* data;
    const Complex* const* twiddles; // of the stage of length 2^(s + 1) at s
    V8 signs8;
    V4 signs4;
    V2 signs2;
    V8 scale8;
    V4 scale4;
    V2 scale2;

    // Stage len alone (blocks of len from start to end); scaled when it is the last stage.
    [[gnu::always_inline]] inline void single (std::size_t start, std::size_t end, std::size_t len, const Complex* stage,
                                               bool scaled) const noexcept
    {
        for (std::size_t s = start; s < end; s += len)
        {
            if (Wide && len >= 8)
                scaled ? radix2<V8, true> (data + s, len, stage, signs8, scale8)
                       : radix2<V8, false> (data + s, len, stage, signs8, scale8);
            else if (len >= 4)
                scaled ? radix2<V4, true> (data + s, len, stage, signs4, scale4)
                       : radix2<V4, false> (data + s, len, stage, signs4, scale4);
            else
                scaled ? radix2<V2, true> (data + s, len, stage, signs2, scale2)
                       : radix2<V2, false> (data + s, len, stage, signs2, scale2);
        }
    }

    // Stages len and 2 len (blocks of 2 len from start to end).
    [[gnu::always_inline]] inline void pair (std::size_t start, std::size_t end, std::size_t len, const Complex* stage1,
                                             const Complex* stage2, bool scaled) const noexcept
    {
        for (std::size_t s = start; s < end; s += 2 * len)
        {
            if (Wide && len >= 8)
                scaled ? radix4<V8, true> (data + s, len, stage1, stage2, signs8, scale8)
                       : radix4<V8, false> (data + s, len, stage1, stage2, signs8, scale8);
            else if (len >= 4)
                scaled ? radix4<V4, true> (data + s, len, stage1, stage2, signs4, scale4)
                       : radix4<V4, false> (data + s, len, stage1, stage2, signs4, scale4);
            else
                scaled ? radix4<V2, true> (data + s, len, stage1, stage2, signs2, scale2)
                       : radix4<V2, false> (data + s, len, stage1, stage2, signs2, scale2);
        }
    }

    // Stages from len up to last (inclusive) on [start, end), two at a time.
    [[gnu::always_inline]] inline void stages (std::size_t start, std::size_t end, std::size_t len, std::size_t last,
                                               std::size_t n, bool inverse) const noexcept
    {
        const Complex* const* stage = twiddles + (std::countr_zero (len) - 1);
        for (; 2 * len <= last; len *= 4, stage += 2)
            pair (start, end, len, stage[0], stage[1], inverse && 2 * len == n);
        if (len <= last)
            single (start, end, len, stage[0], inverse && len == n);
    }
};
} // namespace

FftPlan makeFftPlan (std::size_t n)
{
    using Stage = std::vector<Complex>;
    FftPlan plan;
    plan.n = n;
    const int count = n > 1 ? std::countr_zero (n) : 0;
    plan.stages.resize (static_cast<std::size_t> (count));
    {
        // Stage tables in use by some plan, shared by the plans made after them.
        static std::mutex mutex;
        static std::vector<std::weak_ptr<const Stage>> made;
        const std::lock_guard<std::mutex> lock (mutex);
        made.resize (std::max (made.size(), plan.stages.size()));
        // Any stage may be missing (plans release theirs on other threads). This plan's longest
        // stage is computed when missing; a shorter missing one takes every (longest / len)-th
        // entry of it: the angles -2 pi k m / (len m) with m
        // a power of two round exactly as -2 pi k / len, so every table has the same bits.
        const Stage* longest = nullptr;
        for (int s = count - 1; s >= 0; --s)
        {
            auto& stage = plan.stages[static_cast<std::size_t> (s)];
            stage = made[static_cast<std::size_t> (s)].lock();
            if (stage == nullptr)
            {
                const std::size_t len = std::size_t { 2 } << s;
                auto table = std::make_shared<Stage> (len / 2);
                if (longest != nullptr)
                {
                    const std::size_t step = 2 * longest->size() / len;
                    for (std::size_t k = 0; k < len / 2; ++k)
                        (*table)[k] = (*longest)[k * step];
                }
                else
                {
                    for (std::size_t k = 0; k < len / 2; ++k)
                    {
                        const double a = -2.0 * std::numbers::pi * static_cast<double> (k) / static_cast<double> (len);
                        (*table)[k] = { std::cos (a), std::sin (a) };
                    }
                }
                made[static_cast<std::size_t> (s)] = table;
                stage = std::move (table);
            }
            if (longest == nullptr)
                longest = stage.get();
        }
    }
    plan.reversed.resize (n);
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        plan.reversed[i] = static_cast<std::uint32_t> (j);
    }
    return plan;
}

void fftWith (std::vector<Complex>& data, bool inverse, const FftPlan& plan)
{
    const std::size_t n = data.size();
    for (std::size_t i = 1; i < n; ++i)
        if (const std::size_t j = plan.reversed[i]; i < j)
            std::swap (data[i], data[j]);
    fftOfReordered (data, inverse, plan);
}

namespace
{
// Whether sixteen values are all zeros (of either sign).
[[gnu::always_inline]] inline bool isZero16 (const Complex* p) noexcept
{
    using U4 = unsigned long long __attribute__ ((vector_size (32)));
    U4 bits[8];
    std::memcpy (bits, p, sizeof bits);
    const U4 any = (bits[0] | bits[1] | bits[2] | bits[3] | bits[4] | bits[5] | bits[6] | bits[7]) << 1;
    return (any[0] | any[1] | any[2] | any[3]) == 0;
}
} // namespace

namespace
{
template <bool Wide>
[[gnu::always_inline]] inline void transform (std::vector<Complex>& data, bool inverse, const FftPlan& plan, bool mostlyZero)
{
    const std::size_t n = data.size();
    if (n < 2)
        return;
    const double sign = inverse ? -1.0 : 1.0;
    const double scale = inverse ? 1.0 / static_cast<double> (n) : 1.0; // exact: n is a power of two
    std::array<const Complex*, 64> twiddles {};
    for (std::size_t s = 0; s < plan.stages.size(); ++s)
        twiddles[s] = plan.stages[s]->data();
    const Pass<Wide> pass { data.data(), twiddles.data(),
                            V8 { -sign, sign, -sign, sign, -sign, sign, -sign, sign }, V4 { -sign, sign, -sign, sign },
                            V2 { -sign, sign }, V8 { scale, scale, scale, scale, scale, scale, scale, scale },
                            V4 { scale, scale, scale, scale }, V2 { scale, scale } };
    // The early stages work block by block while a block stays in cache; every butterfly sees the
    // same inputs as in stage-by-stage order, so the result is the same.
    constexpr std::size_t kCacheBlock = 4096;
    const std::size_t block = std::min (n, kCacheBlock);
    for (std::size_t start = 0; start < n; start += block)
    {
        if (mostlyZero && n >= 32)
        {
            // Stages 2 to 16 keep each group of sixteen values to itself: a group of zeros stays
            // zeros and is skipped. (Their twiddles are held here: n is 32 or more, so none of
            // them is the last, scaled stage.)
            const Complex *const stage2 = twiddles[0], *const stage4 = twiddles[1];
            const Complex *const stage8 = twiddles[2], *const stage16 = twiddles[3];
            for (std::size_t a = start; a < start + block; a += 16)
                if (! isZero16 (data.data() + a))
                {
                    pass.pair (a, a + 16, 2, stage2, stage4, false);
                    pass.pair (a, a + 16, 8, stage8, stage16, false);
                }
            pass.stages (start, start + block, 32, block, n, inverse);
        }
        else
        {
            pass.stages (start, start + block, 2, block, n, inverse);
        }
    }
    if (block < n)
        pass.stages (0, n, 2 * block, n, n, inverse);
}

// Four values per register where the CPU has AVX-512: the same butterflies, so the same results.
__attribute__ ((target ("avx512f"))) void transformAvx512 (std::vector<Complex>& data, bool inverse, const FftPlan& plan,
                                                           bool mostlyZero)
{
    transform<true> (data, inverse, plan, mostlyZero);
}

__attribute__ ((target ("avx2"))) void transformAvx2 (std::vector<Complex>& data, bool inverse, const FftPlan& plan,
                                                       bool mostlyZero)
{
    transform<false> (data, inverse, plan, mostlyZero);
}

void transformBaseline (std::vector<Complex>& data, bool inverse, const FftPlan& plan, bool mostlyZero)
{
    transform<false> (data, inverse, plan, mostlyZero);
}
} // namespace

void fftOfReordered (std::vector<Complex>& data, bool inverse, const FftPlan& plan, bool mostlyZero)
{
    switch (simdIsa())
    {
        case SimdIsa::avx512: transformAvx512 (data, inverse, plan, mostlyZero); break;
        case SimdIsa::avx2: transformAvx2 (data, inverse, plan, mostlyZero); break;
        default: transformBaseline (data, inverse, plan, mostlyZero); break;
    }
}

std::size_t nextPowerOfTwo (std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

void fft (std::vector<std::complex<double>>& data, bool inverse)
{
    const std::size_t n = data.size();
    if (n == 0 || (n & (n - 1)) != 0)
        throw std::invalid_argument ("transform size is not a power of two");
    fftWith (data, inverse, makeFftPlan (n));
}
} // namespace qv::rvb::room::design::cp
