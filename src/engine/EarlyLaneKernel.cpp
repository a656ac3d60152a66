#include "engine/EarlyLaneKernel.h"

#include "rt/RealtimeLimits.h"

#include <immintrin.h>

namespace qv::room
{
namespace
{
constexpr int kRowsPerChunk = rt::kHistoryMargin; // a chunk and the 3 that its last sample reads
constexpr int kPairsAtOnce = 2;    // registers of eight lanes whose recursions run side by side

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
                    w[j][k][t] = _mm_set1_ps (q[j].weight[t][k]);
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
            const float w[4] { quad.weight[0][k], quad.weight[1][k], quad.weight[2][k], quad.weight[3][k] };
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

// Eight lanes' values transposed: r[a] element b <-> r[b] element a.
__attribute__ ((target ("avx"))) inline void transpose8 (__m256 (&r)[8]) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps (u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps (u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps (u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps (u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps (u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps (u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps (u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps (u3, u7, 0x31);
}

// Four values of one quad in the low half and four of the next in the high half.
__attribute__ ((target ("avx"))) inline __m256 pair (const float* lo, const float* hi) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (lo)), _mm_loadu_ps (hi), 1);
}

// Lane-major staging for one register of eight lanes (two quads): row t holds sample t of every
// lane. Rows up to 135 take the transposed input (a lane reads its samples 0 .. n + 2); the
// recursion then overwrites row t with the lanes' filter outputs.
struct alignas (32) Rows
{
    float v[kRowsPerChunk][8];
};

// Every lane's input samples, transposed into rows, eight at a time.
__attribute__ ((target ("avx"))) void stageInput (const LaneQuad& a, const LaneQuad& b, Rows& rows, int n) noexcept
{
    const float* source[8] { a.source[0], a.source[1], a.source[2], a.source[3],
                             b.source[0], b.source[1], b.source[2], b.source[3] };
    int i = 0;
    for (; i + 4 < n + 3; i += 8)
    {
        __m256 r[8];
        for (int l = 0; l < 8; ++l)
            r[l] = _mm256_loadu_ps (source[l] + i);
        transpose8 (r);
        for (int t = 0; t < 8; ++t)
            _mm256_store_ps (rows.v[i + t], r[t]);
    }
    if (i < n + 3) // at most four rows left: two 4 x 4 transposes
    {
        __m128 lo[4], hi[4];
        for (int l = 0; l < 4; ++l)
        {
            lo[l] = _mm_loadu_ps (source[l] + i);
            hi[l] = _mm_loadu_ps (source[4 + l] + i);
        }
        _MM_TRANSPOSE4_PS (lo[0], lo[1], lo[2], lo[3]);
        _MM_TRANSPOSE4_PS (hi[0], hi[1], hi[2], hi[3]);
        for (int t = 0; t < 4; ++t)
            _mm256_store_ps (rows.v[i + t], _mm256_insertf128_ps (_mm256_castps128_ps256 (lo[t]), hi[t], 1));
    }
}

// G registers of lanes side by side over n samples: x = w0 s[t] + w1 s[t + 1] + w2 s[t + 2] +
// w3 s[t + 3] with each lane's own weights, state = b0 x + pole state, written to row t.
template <int G>
__attribute__ ((target ("avx"))) void recurse (const LaneQuad* q, Rows* rows, int n) noexcept
{
    __m256 w[G][4], b0[G], pole[G], s[G];
    for (int g = 0; g < G; ++g)
    {
        const LaneQuad& lo = q[2 * g];
        const LaneQuad& hi = q[2 * g + 1];
        for (int t = 0; t < 4; ++t)
            w[g][t] = pair (lo.weight[t], hi.weight[t]);
        b0[g] = pair (lo.b0, hi.b0);
        pole[g] = pair (lo.pole, hi.pole);
        s[g] = pair (lo.state, hi.state);
    }
    for (int t = 0; t < n; ++t)
        for (int g = 0; g < G; ++g)
        {
            const float* r = rows[g].v[t];
            const __m256 x = _mm256_add_ps (
                _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (w[g][0], _mm256_load_ps (r)), _mm256_mul_ps (w[g][1], _mm256_load_ps (r + 8))),
                               _mm256_mul_ps (w[g][2], _mm256_load_ps (r + 16))),
                _mm256_mul_ps (w[g][3], _mm256_load_ps (r + 24)));
            s[g] = _mm256_add_ps (_mm256_mul_ps (b0[g], x), _mm256_mul_ps (pole[g], s[g]));
            _mm256_store_ps (rows[g].v[t], s[g]);
        }
    for (int g = 0; g < G; ++g)
    {
        _mm_storeu_ps (q[2 * g].state, _mm256_castps256_ps128 (s[g]));
        _mm_storeu_ps (q[2 * g + 1].state, _mm256_extractf128_ps (s[g], 1));
    }
}

// The outputs of two quads back to eight samples per lane, added to each quad's sums lane by lane.
__attribute__ ((target ("avx"))) void accumulate (const LaneQuad& a, const LaneQuad& b, const Rows& rows, int n) noexcept
{
    const LaneQuad* quads[2] { &a, &b };
    __m256 gain[2][2][4]; // [quad][specular, scattered][lane]
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 4; ++k)
        {
            gain[h][0][k] = _mm256_set1_ps (quads[h]->specularGain[k]);
            gain[h][1][k] = _mm256_set1_ps (quads[h]->scatteredGain[k]);
        }
    for (int i = 0; i < n; i += 8)
    {
        __m256 y[8];
        for (int t = 0; t < 8; ++t)
            y[t] = _mm256_load_ps (rows.v[i + t]);
        transpose8 (y); // y[l]: samples i .. i + 7 of lane l
        if (i + 8 <= n)
        {
            for (int h = 0; h < 2; ++h)
            {
                const LaneQuad& quad = *quads[h];
                __m256 spec = _mm256_loadu_ps (quad.specular + i);
                for (int k = 0; k < 4; ++k)
                    spec = _mm256_add_ps (spec, _mm256_mul_ps (gain[h][0][k], y[4 * h + k]));
                _mm256_storeu_ps (quad.specular + i, spec);
                __m256 scat = _mm256_loadu_ps (quad.scattered + i);
                for (int k = 0; k < 4; ++k)
                    scat = _mm256_add_ps (scat, _mm256_mul_ps (gain[h][1][k], y[4 * h + k]));
                _mm256_storeu_ps (quad.scattered + i, scat);
            }
            continue;
        }
        alignas (32) float lanes[8][8];
        for (int l = 0; l < 8; ++l)
            _mm256_store_ps (lanes[l], y[l]);
        for (int h = 0; h < 2; ++h)
        {
            const LaneQuad& quad = *quads[h];
            for (int r = i; r < n; ++r)
            {
                float spec = quad.specular[r], scat = quad.scattered[r];
                for (int k = 0; k < 4; ++k)
                    spec += quad.specularGain[k] * lanes[4 * h + k][r - i];
                for (int k = 0; k < 4; ++k)
                    scat += quad.scatteredGain[k] * lanes[4 * h + k][r - i];
                quad.specular[r] = spec;
                quad.scattered[r] = scat;
            }
        }
    }
}

// Pairs of quads, up to kPairsAtOnce side by side: stage, recurse, then add to the sums in quad
// order. Every value sees the arithmetic of the scalar lane.
__attribute__ ((target ("avx"))) void renderPairs (LaneQuad* q, int pairs, int n) noexcept
{
    Rows rows[kPairsAtOnce];
    for (; pairs > 0; pairs -= kPairsAtOnce, q += 2 * kPairsAtOnce)
    {
        const int g = pairs < kPairsAtOnce ? pairs : kPairsAtOnce;
        for (int j = 0; j < g; ++j)
            stageInput (q[2 * j], q[2 * j + 1], rows[j], n);
        switch (g)
        {
            case 1: recurse<1> (q, rows, n); break;
            case 2: recurse<2> (q, rows, n); break;
            case 3: recurse<3> (q, rows, n); break;
            default: recurse<4> (q, rows, n); break;
        }
        for (int j = 0; j < g; ++j)
            accumulate (q[2 * j], q[2 * j + 1], rows[j], n);
    }
    _mm256_zeroupper();
}

template <int B>
void render (LaneQuad* q, int n) noexcept
{
    Broadcast<B> c (q);
    finish<B> (q, c, 0, n);
}
} // namespace

void renderLaneQuads (LaneQuad* quads, int count, int n, bool useAvx) noexcept
{
    if (n <= 0)
        return;
    // Each call runs all n samples of its quads, so every sum still takes its quads in order.
    if (useAvx && count >= 2)
    {
        renderPairs (quads, count / 2, n);
        quads += count & ~1;
        count &= 1;
    }
    for (; count >= 2; count -= 2, quads += 2)
        render<2> (quads, n);
    if (count == 1)
        render<1> (quads, n);
}
} // namespace qv::room
