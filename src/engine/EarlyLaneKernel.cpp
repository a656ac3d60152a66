#include "engine/EarlyLaneKernel.h"

#include <immintrin.h>

namespace qv::room
{
namespace
{
// The quads' constants, broadcast once per chunk.
template <int B>
struct Broadcast
{
    __m128 w[B][4][4], b0[B], pole[B], gs[B][4], gd[B][4], s[B];

    explicit Broadcast (const LaneQuad* q) noexcept
    {
        for (int j = 0; j < B; ++j)
        {
            for (int k = 0; k < 4; ++k)
            {
                for (int t = 0; t < 4; ++t)
                    w[j][k][t] = _mm_set1_ps (q[j].weight[k][t]);
                gs[j][k] = _mm_set1_ps (q[j].specularGain[k]);
                gd[j][k] = _mm_set1_ps (q[j].scatteredGain[k]);
            }
            b0[j] = _mm_loadu_ps (q[j].b0);
            pole[j] = _mm_loadu_ps (q[j].pole);
            s[j] = _mm_loadu_ps (q[j].state);
        }
    }
};

// Four samples of lane k's interpolated input.
inline __m128 interpolate4 (const __m128 (&w)[4], const float* p) noexcept
{
    return _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (w[0], _mm_loadu_ps (p)), _mm_mul_ps (w[1], _mm_loadu_ps (p + 1))),
                                   _mm_mul_ps (w[2], _mm_loadu_ps (p + 2))),
                       _mm_mul_ps (w[3], _mm_loadu_ps (p + 3)));
}

// Runs the four lanes' recursions over four samples: x[k] holds lane k's inputs on entry and its
// filter outputs on return. The lanes share one register, so their latencies overlap.
inline void recurse4 (__m128 (&x)[4], __m128 b0, __m128 pole, __m128& s) noexcept
{
    _MM_TRANSPOSE4_PS (x[0], x[1], x[2], x[3]); // x[t]: sample t of the four lanes
    for (auto& v : x)
    {
        s = _mm_add_ps (_mm_mul_ps (b0, v), _mm_mul_ps (pole, s));
        v = s;
    }
    _MM_TRANSPOSE4_PS (x[0], x[1], x[2], x[3]); // back to lane k's four samples
}

inline void accumulate4 (float* sum, const __m128 (&gain)[4], const __m128 (&y)[4]) noexcept
{
    __m128 acc = _mm_loadu_ps (sum);
    for (int k = 0; k < 4; ++k)
        acc = _mm_add_ps (acc, _mm_mul_ps (gain[k], y[k]));
    _mm_storeu_ps (sum, acc);
}

// Samples from `i` on: groups of four, then one at a time.
template <int B>
void finish (LaneQuad* q, Broadcast<B>& c, int i, int n) noexcept
{
    for (; i + 4 <= n; i += 4)
    {
        __m128 y[B][4];
        for (int j = 0; j < B; ++j)
        {
            for (int k = 0; k < 4; ++k)
                y[j][k] = interpolate4 (c.w[j][k], q[j].source[k] + i);
            recurse4 (y[j], c.b0[j], c.pole[j], c.s[j]);
        }
        for (int j = 0; j < B; ++j)
        {
            accumulate4 (q[j].specular + i, c.gs[j], y[j]);
            accumulate4 (q[j].scattered + i, c.gd[j], y[j]);
        }
    }
    for (int j = 0; j < B; ++j)
    {
        auto& quad = q[j];
        _mm_storeu_ps (quad.state, c.s[j]);
        for (int k = 0; k < 4; ++k)
        {
            const float* p = quad.source[k];
            const float* w = quad.weight[k];
            const float b0 = quad.b0[k], pole = quad.pole[k], gs = quad.specularGain[k], gd = quad.scatteredGain[k];
            float v = quad.state[k];
            for (int r = i; r < n; ++r)
            {
                const float x = w[0] * p[r] + w[1] * p[r + 1] + w[2] * p[r + 2] + w[3] * p[r + 3];
                v = b0 * x + pole * v;
                quad.specular[r] += gs * v;
                quad.scattered[r] += gd * v;
            }
            quad.state[k] = v;
        }
    }
}

// Groups of eight: the interpolation and the sums run eight samples wide, the recursions as above.
template <int B>
__attribute__ ((target ("avx"))) int groupsOfEight (LaneQuad* q, Broadcast<B>& c, int n) noexcept
{
    __m256 w[B][4][4], gs[B][4], gd[B][4];
    for (int j = 0; j < B; ++j)
        for (int k = 0; k < 4; ++k)
        {
            for (int t = 0; t < 4; ++t)
                w[j][k][t] = _mm256_set1_ps (q[j].weight[k][t]);
            gs[j][k] = _mm256_set1_ps (q[j].specularGain[k]);
            gd[j][k] = _mm256_set1_ps (q[j].scatteredGain[k]);
        }
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m256 y[B][4];
        for (int j = 0; j < B; ++j)
        {
            __m128 low[4], high[4];
            for (int k = 0; k < 4; ++k)
            {
                const float* p = q[j].source[k] + i;
                const __m256 x = _mm256_add_ps (
                    _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (w[j][k][0], _mm256_loadu_ps (p)),
                                                  _mm256_mul_ps (w[j][k][1], _mm256_loadu_ps (p + 1))),
                                   _mm256_mul_ps (w[j][k][2], _mm256_loadu_ps (p + 2))),
                    _mm256_mul_ps (w[j][k][3], _mm256_loadu_ps (p + 3)));
                low[k] = _mm256_castps256_ps128 (x);
                high[k] = _mm256_extractf128_ps (x, 1);
            }
            recurse4 (low, c.b0[j], c.pole[j], c.s[j]);
            recurse4 (high, c.b0[j], c.pole[j], c.s[j]);
            for (int k = 0; k < 4; ++k)
                y[j][k] = _mm256_insertf128_ps (_mm256_castps128_ps256 (low[k]), high[k], 1);
        }
        for (int j = 0; j < B; ++j)
        {
            __m256 spec = _mm256_loadu_ps (q[j].specular + i);
            for (int k = 0; k < 4; ++k)
                spec = _mm256_add_ps (spec, _mm256_mul_ps (gs[j][k], y[j][k]));
            _mm256_storeu_ps (q[j].specular + i, spec);
            __m256 scat = _mm256_loadu_ps (q[j].scattered + i);
            for (int k = 0; k < 4; ++k)
                scat = _mm256_add_ps (scat, _mm256_mul_ps (gd[j][k], y[j][k]));
            _mm256_storeu_ps (q[j].scattered + i, scat);
        }
    }
    _mm256_zeroupper();
    return i;
}

template <int B>
void render (LaneQuad* q, int n, bool useAvx) noexcept
{
    Broadcast<B> c (q);
    const int i = useAvx ? groupsOfEight<B> (q, c, n) : 0;
    finish<B> (q, c, i, n);
}
} // namespace

void renderLaneQuads (LaneQuad* quads, int count, int n, bool useAvx) noexcept
{
    if (count == 2)
        render<2> (quads, n, useAvx);
    else
        render<1> (quads, n, useAvx);
}

bool laneKernelCanUseAvx() noexcept
{
    __builtin_cpu_init(); // harmless when the loader has already run it
    return __builtin_cpu_supports ("avx") != 0;
}
} // namespace qv::room
