#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace qv::room
{
// Four registers transposed within each 128-bit half: element i of half h of r[j] takes element j
// of half h of r[i]. For the renderers' AVX forms only (call where AVX is allowed).
__attribute__ ((target ("avx"))) inline void transposeHalves4x4 (__m256* r) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    r[0] = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
    r[1] = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    r[2] = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    r[3] = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
}

// Eight registers of eight floats transposed in place: r[j] element i takes r[i] element j.
// For the renderers' AVX forms only (call where AVX is allowed).
__attribute__ ((target ("avx"))) inline void transpose8x8 (__m256* r) noexcept
{
    transposeHalves4x4 (r);
    transposeHalves4x4 (r + 4);
    const __m256 u0 = r[0], u1 = r[1], u2 = r[2], u3 = r[3];
    r[0] = _mm256_permute2f128_ps (u0, r[4], 0x20);
    r[1] = _mm256_permute2f128_ps (u1, r[5], 0x20);
    r[2] = _mm256_permute2f128_ps (u2, r[6], 0x20);
    r[3] = _mm256_permute2f128_ps (u3, r[7], 0x20);
    r[4] = _mm256_permute2f128_ps (u0, r[4], 0x31);
    r[5] = _mm256_permute2f128_ps (u1, r[5], 0x31);
    r[6] = _mm256_permute2f128_ps (u2, r[6], 0x31);
    r[7] = _mm256_permute2f128_ps (u3, r[7], 0x31);
}
// Lanes below `count` (0..8) set: the mask of a short group's loads and stores.
__attribute__ ((target ("avx"))) inline __m256i firstLanes (int count) noexcept
{
    return _mm256_castps_si256 (_mm256_cmp_ps (_mm256_setr_ps (0, 1, 2, 3, 4, 5, 6, 7),
                                               _mm256_set1_ps (static_cast<float> (count)), _CMP_LT_OQ));
}
} // namespace qv::room
#endif
