#include "engine/EarlyLaneKernel.h"

#include "engine/AvxTranspose.h"

#include "rt/RealtimeLimits.h"

#include <algorithm>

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

// Where lane l of a row reads this chunk: history + ((writePos - lag) & readMask), two lanes'
// pointers at a time (a masked position is never negative).
inline void findSources (const LaneRow& row, int writePos, const float* (&source)[8]) noexcept
{
    static_assert (sizeof (const float*) == 8);
    const __m128i position = _mm_set1_epi32 (writePos), zero = _mm_setzero_si128();
    const auto* history = reinterpret_cast<const __m128i*> (row.history);
    auto* to = reinterpret_cast<__m128i*> (source);
    for (int h = 0; h < 2; ++h)
    {
        const __m128i lag = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (row.lag + 4 * h));
        const __m128i mask = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (row.readMask + 4 * h));
        const __m128i at = _mm_and_si128 (_mm_sub_epi32 (position, lag), mask);
        const __m128i bytes01 = _mm_slli_epi64 (_mm_unpacklo_epi32 (at, zero), 2);
        const __m128i bytes23 = _mm_slli_epi64 (_mm_unpackhi_epi32 (at, zero), 2);
        _mm_storeu_si128 (to + 2 * h, _mm_add_epi64 (_mm_loadu_si128 (history + 2 * h), bytes01));
        _mm_storeu_si128 (to + 2 * h + 1, _mm_add_epi64 (_mm_loadu_si128 (history + 2 * h + 1), bytes23));
    }
}

void stageQuad (const float* const* source, QuadRows& rows, int n) noexcept
{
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
void runPlainRow (const LaneRow& row, Partials* partial, int n, int writePos) noexcept
{
    QuadRows rows[2];
    __m128 w[2][4], pole[2], gs[2], gd[2], s[2];
    float* spec[2];
    float* scat[2];
    float idleState[4] {};
    float* state[2] { row.state[0], row.state[1] != nullptr ? row.state[1] : idleState };
    const float* source[8];
    findSources (row, writePos, source);
    for (int h = 0; h < 2; ++h)
    {
        stageQuad (source + 4 * h, rows[h], n);
        for (int t = 0; t < 4; ++t)
            w[h][t] = _mm_loadu_ps (row.weight[t] + 4 * h);
        pole[h] = _mm_loadu_ps (row.pole + 4 * h);
        gs[h] = _mm_loadu_ps (row.specularGain + 4 * h);
        gd[h] = _mm_loadu_ps (row.scatteredGain + 4 * h);
        s[h] = _mm_loadu_ps (state[h]);
        spec[h] = partial[row.capsule[h]].v[0][0] + 4 * h;
        scat[h] = partial[row.capsule[h]].v[1][0] + 4 * h;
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
        _mm_storeu_ps (state[h], s[h]);
}

void reducePlain (const float (*p)[8], float* sum, int n, bool fresh) noexcept
{
    if (fresh)
        std::fill_n (sum, n, 0.0f);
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
__attribute__ ((target ("avx"))) void reduceAvx (const float (*p)[8], float* sum, int n, bool fresh) noexcept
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
        _mm256_storeu_ps (sum + i, _mm256_add_ps (fresh ? _mm256_setzero_ps() : _mm256_loadu_ps (sum + i), total));
    }
    _mm256_zeroupper();
    for (; i < n; ++i)
        sum[i] = (fresh ? 0.0f : sum[i]) + sumOfEight (p[i]);
}
} // namespace

void buildLaneRows (const LaneQuad* quads, int count, LaneRows& rows) noexcept
{
    constexpr int kMaxQuads = 2 * LaneRows::kMaxRows;
    count = count < 0 ? 0 : (count < kMaxQuads ? count : kMaxQuads);
    rows.rowCount = (count + 1) / 2;
    rows.stepCount = 0;
    rows.used[0] = rows.used[1] = false;
    for (int j = 0; j < 2 * rows.rowCount; ++j)
    {
        LaneRow& row = rows.row[static_cast<std::size_t> (j / 2)];
        const int h = j % 2;
        if (j == count) // the missing partner reads silence with zero weights, pole and gains
        {
            for (int k = 4 * h; k < 4 * h + 4; ++k)
            {
                for (auto& w : row.weight)
                    w[k] = 0.0f;
                row.pole[k] = row.specularGain[k] = row.scatteredGain[k] = 0.0f;
                row.history[k] = kSilence;
                row.lag[k] = row.readMask[k] = 0;
            }
            row.state[h] = nullptr;
            row.capsule[h] = quads[count - 1].capsule;
            continue;
        }
        const LaneQuad& q = quads[j];
        for (int k = 0; k < 4; ++k)
        {
            const int l = 4 * h + k;
            for (int t = 0; t < 4; ++t)
                row.weight[t][l] = q.weight[t][k];
            row.pole[l] = q.pole[k];
            row.specularGain[l] = q.specularGain[k];
            row.scatteredGain[l] = q.scatteredGain[k];
            row.history[l] = q.history[k];
            row.lag[l] = q.lag[k];
            row.readMask[l] = q.readMask[k];
        }
        row.state[h] = q.state;
        row.capsule[h] = q.capsule;
        rows.used[q.capsule] = true;
    }

    // Rows of one capsule go side by side, kRowsAtOnce at most; a row split between the capsules
    // goes alone.
    bool written[2] {};
    for (int r = 0; r < rows.rowCount;)
    {
        auto& step = rows.step[static_cast<std::size_t> (rows.stepCount++)];
        const auto capsuleOf = [&rows] (int at, int h) { return rows.row[static_cast<std::size_t> (at)].capsule[h]; };
        const int capsule = capsuleOf (r, 0);
        step.first = static_cast<std::int16_t> (r);
        if (capsuleOf (r, 1) != capsule)
        {
            const int other = capsuleOf (r, 1);
            step.count = 1;
            step.split = true;
            step.fresh[0] = ! written[capsule];
            step.fresh[1] = ! written[other];
            written[capsule] = written[other] = true;
            ++r;
            continue;
        }
        int g = 1;
        while (g < kRowsAtOnce && r + g < rows.rowCount && capsuleOf (r + g, 0) == capsule && capsuleOf (r + g, 1) == capsule)
            ++g;
        step.count = static_cast<std::int16_t> (g);
        step.split = false;
        step.fresh[0] = step.fresh[1] = ! written[capsule];
        written[capsule] = true;
        r += g;
    }
}

void renderLaneRows (const LaneRows& rows, const LaneSums& sums, int n, int writePos, LaneKernelForm form) noexcept
{
    if (n <= 0)
        return;
    if (sums.fresh) // a capsule without lanes
        for (int c = 0; c < 2; ++c)
            if (rows.rowCount <= 0 || ! rows.used[c])
            {
                std::fill_n (sums.specular[c], n, 0.0f);
                std::fill_n (sums.scattered[c], n, 0.0f);
            }
    if (rows.rowCount <= 0)
        return;
    Partials partial[2];
    if (form == LaneKernelForm::fused)
        fused::renderRows (rows, partial, n, writePos);
    else if (form == LaneKernelForm::avx)
        separate::renderRows (rows, partial, n, writePos);
    else
    {
        for (int c = 0; c < 2; ++c)
            if (rows.used[c])
                for (auto& sum : partial[c].v)
                    for (int i = 0; i < n; ++i)
                    {
                        _mm_store_ps (sum[i], _mm_setzero_ps());
                        _mm_store_ps (sum[i] + 4, _mm_setzero_ps());
                    }
        for (int r = 0; r < rows.rowCount; ++r)
            runPlainRow (rows.row[static_cast<std::size_t> (r)], partial, n, writePos);
    }

    for (int c = 0; c < 2; ++c)
    {
        if (! rows.used[c])
            continue;
        float* out[2] { sums.specular[c], sums.scattered[c] };
        for (int s = 0; s < 2; ++s)
        {
            if (form != LaneKernelForm::plain)
                reduceAvx (partial[c].v[s], out[s], n, sums.fresh);
            else
                reducePlain (partial[c].v[s], out[s], n, sums.fresh);
        }
    }
}

void renderLaneQuads (const LaneQuad* quads, int count, const LaneSums& sums, int n, int writePos, LaneKernelForm form) noexcept
{
    if (n <= 0)
        return;
    LaneRows rows;
    buildLaneRows (quads, count, rows);
    renderLaneRows (rows, sums, n, writePos, form);
}
} // namespace qv::room
