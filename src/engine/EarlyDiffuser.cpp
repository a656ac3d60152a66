#include "engine/EarlyDiffuser.h"

#include "engine/ResidentMemory.h"
#include "rt/RealtimeLimits.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <immintrin.h>

namespace qv::room
{
void EarlyDiffuser::prepare (std::int32_t predelayCapacity, std::int32_t allpassCapacity, bool avx)
{
    useAvx = avx;
    predelaySize = std::max (1, predelayCapacity) + rt::kChunk;
    ringSize = std::max (1, allpassCapacity) + rt::kChunk;
    for (auto& line : predelay)
        assignResident (line, static_cast<std::size_t> (predelaySize));
    for (auto& capsule : stages)
        for (auto& s : capsule)
        {
            assignResident (s.line, static_cast<std::size_t> (ringSize));
            s.length = 1;
            s.pos = 0;
        }
    predelayLength = 0;
    predelayPos = 0;
    gain = 0.6f;
}

bool EarlyDiffuser::matches (const rvb::room::EarlyFieldDesign& d) const noexcept
{
    if (predelayLength != d.diffusionStart || gain != d.diffusionGain)
        return false;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < 4; ++k)
            if (stages[c][k].length != d.decorrelationDelay[c][k])
                return false;
    return true;
}

void EarlyDiffuser::configure (const rvb::room::EarlyFieldDesign& d) noexcept
{
    predelayLength = d.diffusionStart;
    gain = d.diffusionGain;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t k = 0; k < 4; ++k)
        {
            stages[c][k].length = d.decorrelationDelay[c][k];
            stages[c][k].pos = 0;
        }
    predelayPos = 0;
}

void EarlyDiffuser::reset() noexcept
{
    for (auto& line : predelay)
        std::fill (line.begin(), line.end(), 0.0f);
    for (auto& capsule : stages)
        for (auto& s : capsule)
        {
            std::fill (s.line.begin(), s.line.end(), 0.0f);
            s.pos = 0;
        }
    predelayPos = 0;
}

namespace
{
// One allpass sample: w = x + g d, out = d - g w; a tiny or non-finite w is stored as 0.
inline float allpass (float& x, float d, float g) noexcept
{
    float w = x + g * d;
    x = d - g * w;
    return std::abs (w) < 1e-30f || ! std::isfinite (w) ? 0.0f : w;
}

// Where a ring of `size` holds the sample written `length` samples before `pos`.
inline std::int32_t behind (std::int32_t pos, std::int32_t length, std::int32_t size) noexcept
{
    return pos >= length ? pos - length : pos - length + size;
}
} // namespace

// The plain delay ahead of the allpasses, in stretches where neither the read nor the write
// wraps, none longer than the delay (so a stretch reads everything before it writes).
void EarlyDiffuser::delay (int capsule, const float* in, float* x, int n) noexcept
{
    if (predelayLength == 0)
    {
        std::copy (in, in + n, x);
        return;
    }
    float* line = predelay[capsule].data();
    auto write = predelayPos;
    auto read = behind (write, predelayLength, predelaySize);
    for (int i = 0; i < n;)
    {
        const int m = std::min ({ n - i, predelayLength, predelaySize - read, predelaySize - write });
        std::copy (line + read, line + read + m, x + i);
        std::copy (in + i, in + i + m, line + write);
        i += m;
        read += m;
        write += m;
        if (read == predelaySize)
            read = 0;
        if (write == predelaySize)
            write = 0;
    }
}

void EarlyDiffuser::run (int capsule, const float* in, float* out, int n, bool replace) noexcept
{
    float x[rt::kChunk];
    delay (capsule, in, x, n);

    for (auto& s : stages[capsule])
    {
        float* line = s.line.data();
        auto write = s.pos;
        auto read = behind (write, s.length, ringSize);
        // Stretches where neither the read nor the write wraps; in a line of four or more a group
        // of four samples reads everything before it writes, so such groups run in one register
        // with the same arithmetic.
        const __m128 g = _mm_set1_ps (gain), tiny = _mm_set1_ps (1e-30f), largest = _mm_set1_ps (FLT_MAX);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        for (int i = 0; i < n;)
        {
            const int end = i + std::min ({ n - i, ringSize - read, ringSize - write });
            if (s.length >= 4)
                for (; i + 4 <= end; i += 4, read += 4, write += 4)
                {
                    const __m128 d = _mm_loadu_ps (line + read);
                    const __m128 w = _mm_add_ps (_mm_loadu_ps (x + i), _mm_mul_ps (g, d));
                    _mm_storeu_ps (x + i, _mm_sub_ps (d, _mm_mul_ps (g, w)));
                    // tiny or non-finite states never circulate (NaN fails both comparisons)
                    const __m128 a = _mm_and_ps (w, magnitude);
                    _mm_storeu_ps (line + write, _mm_and_ps (w, _mm_and_ps (_mm_cmpge_ps (a, tiny), _mm_cmple_ps (a, largest))));
                }
            for (; i < end; ++i, ++read, ++write)
                line[write] = allpass (x[i], line[read], gain);
            if (read == ringSize)
                read = 0;
            if (write == ringSize)
                write = 0;
        }
        s.pos = write;
    }
    if (replace)
        std::copy (x, x + n, out);
    else
        for (int i = 0; i < n; ++i)
            out[i] += x[i];
}

// Stage k of both capsules at once: capsule 0's samples in the low half of a register, capsule
// 1's in the high half, in stretches where neither line wraps; the same arithmetic as run().
__attribute__ ((target ("avx"))) void EarlyDiffuser::runBothAvx (const float* in0, const float* in1, float* out0, float* out1,
                                                                 int n, bool replace) noexcept
{
    alignas (32) float x[2][rt::kChunk];
    delay (0, in0, x[0], n);
    delay (1, in1, x[1], n);
    const __m256 g = _mm256_set1_ps (gain), tiny = _mm256_set1_ps (1e-30f), largest = _mm256_set1_ps (FLT_MAX);
    const __m256 magnitude = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    for (int k = 0; k < 4; ++k)
    {
        Stage& s0 = stages[0][k];
        Stage& s1 = stages[1][k];
        float* line0 = s0.line.data();
        float* line1 = s1.line.data();
        auto write0 = s0.pos, write1 = s1.pos;
        auto read0 = behind (write0, s0.length, ringSize), read1 = behind (write1, s1.length, ringSize);
        const bool wide = s0.length >= 4 && s1.length >= 4; // a group of four reads before it writes
        for (int i = 0; i < n;)
        {
            const int end = i + std::min ({ n - i, ringSize - read0, ringSize - write0, ringSize - read1, ringSize - write1 });
            if (wide)
                for (; i + 4 <= end; i += 4, read0 += 4, write0 += 4, read1 += 4, write1 += 4)
                {
                    const __m256 d = _mm256_loadu2_m128 (line1 + read1, line0 + read0);
                    const __m256 w = _mm256_add_ps (_mm256_loadu2_m128 (x[1] + i, x[0] + i), _mm256_mul_ps (g, d));
                    _mm256_storeu2_m128 (x[1] + i, x[0] + i, _mm256_sub_ps (d, _mm256_mul_ps (g, w)));
                    // tiny or non-finite states never circulate (NaN fails both comparisons)
                    const __m256 a = _mm256_and_ps (w, magnitude);
                    const __m256 keep = _mm256_and_ps (_mm256_cmp_ps (a, tiny, _CMP_GE_OQ), _mm256_cmp_ps (a, largest, _CMP_LE_OQ));
                    _mm256_storeu2_m128 (line1 + write1, line0 + write0, _mm256_and_ps (w, keep));
                }
            for (; i < end; ++i, ++read0, ++write0, ++read1, ++write1)
            {
                line0[write0] = allpass (x[0][i], line0[read0], gain);
                line1[write1] = allpass (x[1][i], line1[read1], gain);
            }
            if (read0 == ringSize)
                read0 = 0;
            if (write0 == ringSize)
                write0 = 0;
            if (read1 == ringSize)
                read1 = 0;
            if (write1 == ringSize)
                write1 = 0;
        }
        s0.pos = write0;
        s1.pos = write1;
    }
    _mm256_zeroupper();
    float* out[2] { out0, out1 };
    for (int c = 0; c < 2; ++c)
    {
        if (replace)
            std::copy (x[c], x[c] + n, out[c]);
        else
            for (int i = 0; i < n; ++i)
                out[c][i] += x[c][i];
    }
}

void EarlyDiffuser::save() noexcept
{
    savedPredelayPos = predelayPos;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k)
            savedPos[c][k] = stages[c][k].pos;
}

void EarlyDiffuser::restore() noexcept
{
    predelayPos = savedPredelayPos;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k)
            stages[c][k].pos = savedPos[c][k];
}

void EarlyDiffuser::process (const float* in0, const float* in1, float* out0, float* out1, int n, bool replace) noexcept
{
    if (useAvx)
        runBothAvx (in0, in1, out0, out1, n, replace);
    else
    {
        run (0, in0, out0, n, replace);
        run (1, in1, out1, n, replace);
    }
    if (predelayLength > 0)
        predelayPos = (predelayPos + n) % predelaySize;
}
} // namespace qv::room
