#pragma once

#include "engine/AvxTranspose.h"
#include "rt/RealtimeLimits.h"

#include <cstdint>
#include <immintrin.h>

// The gliding early lanes' inner loop: the four lanes of a block side by side in SSE registers,
// every value computed with the operations of one lane run on its own, in the same order (the
// engine tests keep that plain lane and compare the two bit for bit).
namespace qv::room::glide
{
// The block's four lanes, one per register element, while their delays and gains glide.
struct Lanes
{
    __m128d delay01, delay23, target01, target23;
    __m128d step01, step23;      // the per-sample step when every lane slews at full speed all chunk
    __m128 specular, scattered, b0, pole, state;
    __m128i laneMask;            // the history mask; 0 for an idle lane, which reads kIdleSource
    const float* source[4];
    std::int32_t writePos;
};

alignas (16) inline constexpr float kIdleSource[4] {};
alignas (16) inline constexpr float kNoWindow[rt::kChunk] {};

// One sample's delay step of a lane pair.
inline __m128d slew (__m128d delay, __m128d target) noexcept
{
    const __m128d step = _mm_set1_pd (rt::kSlewSamples);
    // max (min (v, s), -s) equals std::clamp (v, -s, s) for every finite v, including -0.0.
    return _mm_add_pd (delay, _mm_max_pd (_mm_min_pd (_mm_sub_pd (target, delay), step), _mm_sub_pd (_mm_setzero_pd(), step)));
}

// floor of a lane pair's delays by truncation, exact for delays >= 0 other than -0.0 (floor keeps
// the sign there). A delay that has taken a slew step is never -0.0: d + v is -0.0 only when both
// are, and v = t - d is never -0.0 for d = -0.0. The truncated values as two int32 in `truncated`.
inline __m128d wholePart (__m128d delay, __m128i& truncated) noexcept
{
    truncated = _mm_cvttpd_epi32 (delay);
    return _mm_cvtepi32_pd (truncated);
}

enum class Ramp
{
    none,    // every gain holds
    some,    // the lanes in `interp` follow start + (target - start) * w, w from their window pointers
    all      // every lane follows one window pointer (an idle lane's start and target are 0)
};

// Runs samples [from, to) of the four lanes.
template <Ramp R, bool FullSpeed>
inline void samples (Lanes& g, int from, int to, __m128 interp, const __m128 (&start)[4],
                          const __m128 (&change)[4], const float* const (&windowAt)[4], float (*prodSpecular)[4],
                          float (*prodScattered)[4]) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f), six = _mm_set1_ps (6.0f), half = _mm_set1_ps (0.5f);
    const __m128 sign = _mm_set1_ps (-0.0f);
    for (int i = from; i < to; ++i)
    {
        if constexpr (R == Ramp::some)
        {
            const __m128 w = _mm_setr_ps (windowAt[0][i], windowAt[1][i], windowAt[2][i], windowAt[3][i]);
            __m128* gains[4] { &g.specular, &g.scattered, &g.b0, &g.pole };
            for (int q = 0; q < 4; ++q)
            {
                const __m128 ramped = _mm_add_ps (start[q], _mm_mul_ps (change[q], w));
                *gains[q] = _mm_or_ps (_mm_and_ps (interp, ramped), _mm_andnot_ps (interp, *gains[q]));
            }
        }
        else if constexpr (R == Ramp::all)
        {
            const __m128 w = _mm_set1_ps (windowAt[0][i]);
            g.specular = _mm_add_ps (start[0], _mm_mul_ps (change[0], w));
            g.scattered = _mm_add_ps (start[1], _mm_mul_ps (change[1], w));
            g.b0 = _mm_add_ps (start[2], _mm_mul_ps (change[2], w));
            g.pole = _mm_add_ps (start[3], _mm_mul_ps (change[3], w));
        }
        if constexpr (FullSpeed)
        {
            // the clamp would give exactly these steps; a shorter dependency chain
            g.delay01 = _mm_add_pd (g.delay01, g.step01);
            g.delay23 = _mm_add_pd (g.delay23, g.step23);
        }
        else
        {
            g.delay01 = slew (g.delay01, g.target01);
            g.delay23 = slew (g.delay23, g.target23);
        }
        __m128i int01, int23;
        const __m128d whole01 = wholePart (g.delay01, int01);
        const __m128d whole23 = wholePart (g.delay23, int23);
        const __m128 f = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (g.delay01, whole01)),
                                        _mm_cvtpd_ps (_mm_sub_pd (g.delay23, whole23)));
        const __m128i whole = _mm_unpacklo_epi64 (int01, int23);
        alignas (16) std::int32_t at[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (at),
                         _mm_and_si128 (_mm_sub_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (g.writePos + i), whole), _mm_set1_epi32 (2)),
                                        g.laneMask));
        // rt::lagrange3Weights, highest index first (w0 weighs the oldest sample), with its order of
        // operations; x / 2 and x * 0.5 are the same correctly rounded value, and a multiply spares
        // the divider.
        const __m128 fp1 = _mm_add_ps (f, one), fm1 = _mm_sub_ps (f, one), fm2 = _mm_sub_ps (f, two);
        const __m128 w0 = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (fp1, f), fm1), six);
        const __m128 w1 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_xor_ps (fp1, sign), f), fm2), half);
        const __m128 w2 = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (fp1, fm1), fm2), half);
        const __m128 w3 = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (_mm_xor_ps (f, sign), fm1), fm2), six);
        __m128 r0 = _mm_loadu_ps (g.source[0] + at[0]);
        __m128 r1 = _mm_loadu_ps (g.source[1] + at[1]);
        __m128 r2 = _mm_loadu_ps (g.source[2] + at[2]);
        __m128 r3 = _mm_loadu_ps (g.source[3] + at[3]);
        _MM_TRANSPOSE4_PS (r0, r1, r2, r3); // r_t: sample t of each lane's four
        const __m128 x = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (w0, r0), _mm_mul_ps (w1, r1)), _mm_mul_ps (w2, r2)),
                                     _mm_mul_ps (w3, r3));
        g.state = _mm_add_ps (_mm_mul_ps (g.b0, x), _mm_mul_ps (g.pole, g.state));
        _mm_storeu_ps (prodSpecular[i], _mm_mul_ps (g.specular, g.state));
        _mm_storeu_ps (prodScattered[i], _mm_mul_ps (g.scattered, g.state));
    }
}

// One sample's delay step of all four lanes (AVX).
__attribute__ ((target ("avx"))) inline __m256d slew (__m256d delay, __m256d target) noexcept
{
    const __m256d step = _mm256_set1_pd (rt::kSlewSamples);
    return _mm256_add_pd (delay, _mm256_max_pd (_mm256_min_pd (_mm256_sub_pd (target, delay), step), _mm256_sub_pd (_mm256_setzero_pd(), step)));
}

// The same as samples(), two samples to a pass where AVX is allowed: sample i's values in the low
// half of a register and sample i + 1's in the high half (the four lanes' delays in one register
// of doubles), every value from the same operations in the same order, so the bits are the same;
// only the filter's recursion runs one sample at a time. An odd last sample runs in samples().
template <Ramp R, bool FullSpeed>
__attribute__ ((target ("avx"))) void samplesAvx (Lanes& g, int from, int to, __m128 interp, const __m128 (&start)[4],
                                                  const __m128 (&change)[4], const float* const (&windowAt)[4],
                                                  float (*prodSpecular)[4], float (*prodScattered)[4]) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f), two = _mm256_set1_ps (2.0f), six = _mm256_set1_ps (6.0f), half = _mm256_set1_ps (0.5f);
    const __m256 sign = _mm256_set1_ps (-0.0f);
    __m256d delay = _mm256_set_m128d (g.delay23, g.delay01);
    const __m256d target = _mm256_set_m128d (g.target23, g.target01);
    const __m256d step = _mm256_set_m128d (g.step23, g.step01);
    const __m128i two32 = _mm_set1_epi32 (2);
    __m128* const gains[4] { &g.specular, &g.scattered, &g.b0, &g.pole };
    __m256 gain[4], start2[4], change2[4]; // specular, scattered, b0, pole of both samples
    for (int q = 0; q < 4; ++q)
    {
        gain[q] = _mm256_set_m128 (*gains[q], *gains[q]);
        start2[q] = _mm256_set_m128 (start[q], start[q]);
        change2[q] = _mm256_set_m128 (change[q], change[q]);
    }
    const __m256 interp2 = _mm256_set_m128 (interp, interp);
    __m128 state = g.state;
    int i = from;
    for (; i + 2 <= to; i += 2)
    {
        if constexpr (R == Ramp::some)
        {
            // a lane that does not ramp holds its gains through both samples
            const __m256 w = _mm256_setr_ps (windowAt[0][i], windowAt[1][i], windowAt[2][i], windowAt[3][i], windowAt[0][i + 1],
                                             windowAt[1][i + 1], windowAt[2][i + 1], windowAt[3][i + 1]);
            for (int q = 0; q < 4; ++q)
            {
                const __m256 ramped = _mm256_add_ps (start2[q], _mm256_mul_ps (change2[q], w));
                const __m256 held = _mm256_permute2f128_ps (gain[q], gain[q], 0x11); // the last sample's
                gain[q] = _mm256_or_ps (_mm256_and_ps (interp2, ramped), _mm256_andnot_ps (interp2, held));
            }
        }
        else if constexpr (R == Ramp::all)
        {
            const __m256 w = _mm256_set_m128 (_mm_set1_ps (windowAt[0][i + 1]), _mm_set1_ps (windowAt[0][i]));
            for (int q = 0; q < 4; ++q)
                gain[q] = _mm256_add_ps (start2[q], _mm256_mul_ps (change2[q], w));
        }
        __m256d d0, d1;
        if constexpr (FullSpeed)
        {
            d0 = _mm256_add_pd (delay, step);
            d1 = _mm256_add_pd (d0, step);
        }
        else
        {
            d0 = slew (delay, target);
            d1 = slew (d0, target);
        }
        delay = d1;
        // floor by truncation, as in wholePart()
        const __m128i whole0 = _mm256_cvttpd_epi32 (d0), whole1 = _mm256_cvttpd_epi32 (d1);
        const __m256 f = _mm256_set_m128 (_mm256_cvtpd_ps (_mm256_sub_pd (d1, _mm256_cvtepi32_pd (whole1))),
                                          _mm256_cvtpd_ps (_mm256_sub_pd (d0, _mm256_cvtepi32_pd (whole0))));
        alignas (16) std::int32_t at[8];
        const __m128i position = _mm_set1_epi32 (g.writePos + i);
        _mm_store_si128 (reinterpret_cast<__m128i*> (at), _mm_and_si128 (_mm_sub_epi32 (_mm_sub_epi32 (position, whole0), two32), g.laneMask));
        _mm_store_si128 (reinterpret_cast<__m128i*> (at + 4),
                         _mm_and_si128 (_mm_sub_epi32 (_mm_sub_epi32 (_mm_add_epi32 (position, _mm_set1_epi32 (1)), whole1), two32), g.laneMask));
        const __m256 fp1 = _mm256_add_ps (f, one), fm1 = _mm256_sub_ps (f, one), fm2 = _mm256_sub_ps (f, two);
        const __m256 w0 = _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (fp1, f), fm1), six);
        const __m256 w1 = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_xor_ps (fp1, sign), f), fm2), half);
        const __m256 w2 = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (fp1, fm1), fm2), half);
        const __m256 w3 = _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_xor_ps (f, sign), fm1), fm2), six);
        __m256 r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = _mm256_loadu2_m128 (g.source[k] + at[4 + k], g.source[k] + at[k]);
        transposeHalves4x4 (r); // r[t]: sample t of each lane's four, for both samples
        const __m256 x = _mm256_add_ps (_mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (w0, r[0]), _mm256_mul_ps (w1, r[1])), _mm256_mul_ps (w2, r[2])),
                                        _mm256_mul_ps (w3, r[3]));
        const __m256 bx = _mm256_mul_ps (gain[2], x);
        const __m128 s0 = _mm_add_ps (_mm256_castps256_ps128 (bx), _mm_mul_ps (_mm256_castps256_ps128 (gain[3]), state));
        state = _mm_add_ps (_mm256_extractf128_ps (bx, 1), _mm_mul_ps (_mm256_extractf128_ps (gain[3], 1), s0));
        const __m256 s = _mm256_set_m128 (state, s0);
        _mm256_storeu_ps (prodSpecular[i], _mm256_mul_ps (gain[0], s));
        _mm256_storeu_ps (prodScattered[i], _mm256_mul_ps (gain[1], s));
    }
    g.delay01 = _mm256_castpd256_pd128 (delay);
    g.delay23 = _mm256_extractf128_pd (delay, 1);
    g.state = state;
    for (int q = 0; q < 4; ++q)
        *gains[q] = _mm256_extractf128_ps (gain[q], 1);
    if (i < to)
        samples<R, FullSpeed> (g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
}

// sum[i] += lane 0's product, then lane 1's, 2's and 3's (active lanes only), as the lanes did one
// after another; four samples per register after a transpose.
inline void addLaneProducts (float* sum, const float (*prod)[4], const bool (&active)[4], int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 l0 = _mm_loadu_ps (prod[i]), l1 = _mm_loadu_ps (prod[i + 1]);
        __m128 l2 = _mm_loadu_ps (prod[i + 2]), l3 = _mm_loadu_ps (prod[i + 3]);
        _MM_TRANSPOSE4_PS (l0, l1, l2, l3); // l_k: lane k over four samples
        __m128 acc = _mm_loadu_ps (sum + i);
        if (active[0])
            acc = _mm_add_ps (acc, l0);
        if (active[1])
            acc = _mm_add_ps (acc, l1);
        if (active[2])
            acc = _mm_add_ps (acc, l2);
        if (active[3])
            acc = _mm_add_ps (acc, l3);
        _mm_storeu_ps (sum + i, acc);
    }
    for (; i < n; ++i)
        for (int k = 0; k < 4; ++k)
            if (active[k])
                sum[i] += prod[i][k];
}

// The same where AVX is allowed: with every lane active, eight samples at a time (two 4 x 4
// transposes side by side), the same additions in the same order.
__attribute__ ((target ("avx"))) inline void addLaneProductsAvx (float* sum, const float (*prod)[4], const bool (&active)[4], int n) noexcept
{
    int i = 0;
    if (active[0] && active[1] && active[2] && active[3])
        for (; i + 8 <= n; i += 8)
        {
            __m256 l[4];
            for (int k = 0; k < 4; ++k)
                l[k] = _mm256_loadu2_m128 (prod[i + 4 + k], prod[i + k]);
            transposeHalves4x4 (l); // l[k]: lane k over samples i .. i + 3 and i + 4 .. i + 7
            __m256 acc = _mm256_loadu_ps (sum + i);
            for (int k = 0; k < 4; ++k)
                acc = _mm256_add_ps (acc, l[k]);
            _mm256_storeu_ps (sum + i, acc);
        }
    addLaneProducts (sum + i, prod + i, active, n - i);
}
} // namespace qv::room::glide
