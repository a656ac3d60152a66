#include "engine/EarlyLaneKernel.h"

#include "engine/AvxTranspose.h"

#include "rt/RealtimeLimits.h"

#include <immintrin.h>

namespace qv::room
{
namespace
{
constexpr int kRowsPerChunk = rt::kHistoryMargin; // a chunk and the 3 that its last sample reads
constexpr int kRowsAtOnce = 4; // rows of eight lanes whose recursions run side by side

// What a missing partner quad reads: the staging reads at most n + 6 samples.
alignas (32) constexpr float kSilence[kRowsPerChunk] {};

// One capsule's eight-wide partial sums: [specular, scattered][sample][lane of the row].
struct alignas (32) Partials
{
    float v[2][rt::kChunk][8];
};

// The partial sums' final addition, the order every form shares.
inline float sumOfEight (const float (&p)[8]) noexcept
{
    return ((p[0] + p[4]) + (p[2] + p[6])) + ((p[1] + p[5]) + (p[3] + p[7]));
}

//==============================================================================
// Plain form (SSE2): one quad to a register, in its half of the partial sums.

struct alignas (16) QuadRows
{
    float v[kRowsPerChunk][4]; // row t: sample t of the quad's four lanes
};

void stageQuad (const LaneQuad& q, QuadRows& rows, int n, int writePos) noexcept
{
    const float* source[4] { q.source (0, writePos), q.source (1, writePos), q.source (2, writePos), q.source (3, writePos) };
    for (int i = 0; i < n + 3; i += 4)
    {
        __m128 r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = _mm_loadu_ps (source[k] + i);
        _MM_TRANSPOSE4_PS (r[0], r[1], r[2], r[3]);
        for (int t = 0; t < 4; ++t)
            _mm_store_ps (rows.v[i + t], r[t]);
    }
}

// A row's two quads, each adding into the lanes `half` x 4 .. + 3 of its capsule's partials.
void runPlainRow (const LaneQuad* const (&q)[2], Partials* partial, int n, int writePos) noexcept
{
    QuadRows rows[2];
    __m128 w[2][4], pole[2], gs[2], gd[2], s[2];
    float* spec[2];
    float* scat[2];
    for (int h = 0; h < 2; ++h)
    {
        stageQuad (*q[h], rows[h], n, writePos);
        for (int t = 0; t < 4; ++t)
            w[h][t] = _mm_loadu_ps (q[h]->weight[t]);
        pole[h] = _mm_loadu_ps (q[h]->pole);
        gs[h] = _mm_loadu_ps (q[h]->specularGain);
        gd[h] = _mm_loadu_ps (q[h]->scatteredGain);
        s[h] = _mm_loadu_ps (q[h]->state);
        spec[h] = partial[q[h]->capsule].v[0][0] + 4 * h;
        scat[h] = partial[q[h]->capsule].v[1][0] + 4 * h;
    }
    for (int t = 0; t < n; ++t)
        for (int h = 0; h < 2; ++h)
        {
            const float* r = rows[h].v[t];
            const __m128 x = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (w[h][0], _mm_load_ps (r)), _mm_mul_ps (w[h][1], _mm_load_ps (r + 4))),
                                                     _mm_mul_ps (w[h][2], _mm_load_ps (r + 8))),
                                         _mm_mul_ps (w[h][3], _mm_load_ps (r + 12)));
            s[h] = _mm_add_ps (x, _mm_mul_ps (pole[h], s[h]));
            float* ps = spec[h] + 8 * t;
            float* pd = scat[h] + 8 * t;
            _mm_store_ps (ps, _mm_add_ps (_mm_load_ps (ps), _mm_mul_ps (gs[h], s[h])));
            _mm_store_ps (pd, _mm_add_ps (_mm_load_ps (pd), _mm_mul_ps (gd[h], s[h])));
        }
    for (int h = 0; h < 2; ++h)
        _mm_storeu_ps (q[h]->state, s[h]);
}

void reducePlain (const float (*p)[8], float* sum, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 z[4];
        for (int k = 0; k < 4; ++k)
            z[k] = _mm_add_ps (_mm_load_ps (p[i + k]), _mm_load_ps (p[i + k] + 4));
        _MM_TRANSPOSE4_PS (z[0], z[1], z[2], z[3]); // z[j]: element j's pair sums of four samples
        const __m128 total = _mm_add_ps (_mm_add_ps (z[0], z[2]), _mm_add_ps (z[1], z[3]));
        _mm_storeu_ps (sum + i, _mm_add_ps (_mm_loadu_ps (sum + i), total));
    }
    for (; i < n; ++i)
        sum[i] += sumOfEight (p[i]);
}

//==============================================================================
// AVX form: one row of eight lanes to a register.

// Four values of one quad in the low half and four of the next in the high half.
__attribute__ ((target ("avx"))) inline __m256 pair (const float* lo, const float* hi) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (lo)), _mm_loadu_ps (hi), 1);
}

// One row of eight lanes' interpolated input, lane-major: v[t] holds sample t of every lane.
struct alignas (32) Rows
{
    float v[rt::kChunk][8];
};

// Four samples of eight lanes read from their sources and transposed: lane l's four samples and
// lane l + 4's share a register (two loads), so one 4 x 4 transpose within the halves gives four
// rows of eight lanes (fewer shuffles than transposing eight whole registers).
__attribute__ ((target ("avx"))) inline void readFour (const float* const (&source)[8], int i, __m256 (&row)[4]) noexcept
{
    for (int l = 0; l < 4; ++l)
        row[l] = _mm256_loadu2_m128 (source[l + 4] + i, source[l] + i);
    transposeHalves4x4 (row);
}

#pragma GCC push_options
#pragma GCC target("avx")
namespace separate
{
inline __m256 madd (__m256 a, __m256 b, __m256 c) noexcept { return _mm256_add_ps (_mm256_mul_ps (a, b), c); }
#include "engine/EarlyLaneKernel.inc"
} // namespace separate
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx,fma")
namespace fused
{
inline __m256 madd (__m256 a, __m256 b, __m256 c) noexcept { return _mm256_fmadd_ps (a, b, c); }
#include "engine/EarlyLaneKernel.inc"
} // namespace fused
#pragma GCC pop_options

// Eight samples at a time: the pair sums of two samples four apart share a register, then a
// 4 x 4 transpose within each half lines up each element's pair sums for the last additions.
__attribute__ ((target ("avx"))) void reduceAvx (const float (*p)[8], float* sum, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m256 z[4];
        for (int k = 0; k < 4; ++k)
        {
            const __m256 a = _mm256_load_ps (p[i + k]), b = _mm256_load_ps (p[i + k + 4]);
            z[k] = _mm256_add_ps (_mm256_permute2f128_ps (a, b, 0x20), _mm256_permute2f128_ps (a, b, 0x31));
        }
        transposeHalves4x4 (z);
        const __m256 total = _mm256_add_ps (_mm256_add_ps (z[0], z[2]), _mm256_add_ps (z[1], z[3]));
        _mm256_storeu_ps (sum + i, _mm256_add_ps (_mm256_loadu_ps (sum + i), total));
    }
    _mm256_zeroupper();
    for (; i < n; ++i)
        sum[i] += sumOfEight (p[i]);
}
} // namespace

void renderLaneQuads (const LaneQuad* quads, int count, const LaneSums& sums, int n, int writePos, LaneKernelForm form) noexcept
{
    if (n <= 0 || count <= 0)
        return;
    // The rows' quads; a missing partner reads silence with zero weights, pole and gains.
    constexpr int kMaxQuads = 64;
    const LaneQuad* q[kMaxQuads + 1];
    float idleState[4] {};
    LaneQuad idle;
    for (auto& h : idle.history)
        h = kSilence;
    idle.state = idleState;
    count = count < kMaxQuads ? count : kMaxQuads;
    idle.capsule = quads[count - 1].capsule;
    bool used[2] {};
    for (int j = 0; j < count; ++j)
    {
        q[j] = quads + j;
        used[quads[j].capsule] = true;
    }
    q[count] = &idle;
    const int rowCount = (count + 1) / 2;

    Partials partial[2];
    if (form != LaneKernelForm::plain)
    {
        bool written[2] {};
        if (form == LaneKernelForm::fused)
            fused::renderRows (q, rowCount, partial, written, n, writePos);
        else
            separate::renderRows (q, rowCount, partial, written, n, writePos);
    }
    else
    {
        for (int c = 0; c < 2; ++c)
            if (used[c])
                for (auto& sum : partial[c].v)
                    for (int i = 0; i < n; ++i)
                    {
                        _mm_store_ps (sum[i], _mm_setzero_ps());
                        _mm_store_ps (sum[i] + 4, _mm_setzero_ps());
                    }
        for (int r = 0; r < rowCount; ++r)
            runPlainRow ({ q[2 * r], q[2 * r + 1] }, partial, n, writePos);
    }

    for (int c = 0; c < 2; ++c)
    {
        if (! used[c])
            continue;
        float* out[2] { sums.specular[c], sums.scattered[c] };
        for (int s = 0; s < 2; ++s)
        {
            if (form != LaneKernelForm::plain)
                reduceAvx (partial[c].v[s], out[s], n);
            else
                reducePlain (partial[c].v[s], out[s], n);
        }
    }
}
} // namespace qv::room
