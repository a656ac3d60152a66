#include "engine/EarlyDiffuser.h"

#include "rt/RealtimeLimits.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <emmintrin.h>

namespace qv::room
{
void EarlyDiffuser::prepare (std::int32_t predelayCapacity, std::int32_t allpassCapacity)
{
    for (auto& line : predelay)
        line.assign (static_cast<std::size_t> (std::max (1, predelayCapacity)), 0.0f);
    for (auto& capsule : stages)
        for (auto& s : capsule)
        {
            s.line.assign (static_cast<std::size_t> (std::max (1, allpassCapacity)), 0.0f);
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

void EarlyDiffuser::run (int capsule, const float* in, float* out, int n, bool replace) noexcept
{
    float x[rt::kChunk];
    if (predelayLength > 0)
    {
        float* line = predelay[capsule].data();
        auto pos = predelayPos;
        for (int i = 0; i < n; ++i)
        {
            x[i] = line[pos];
            line[pos] = in[i];
            if (++pos == predelayLength)
                pos = 0;
        }
    }
    else
        std::copy (in, in + n, x);

    for (auto& s : stages[capsule])
    {
        float* line = s.line.data();
        auto pos = s.pos;
        // Stretches that do not wrap; in a line of four or more a group of four samples reads
        // everything before it writes, so such groups run in one register with the same arithmetic.
        const __m128 g = _mm_set1_ps (gain), tiny = _mm_set1_ps (1e-30f), largest = _mm_set1_ps (FLT_MAX);
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        for (int i = 0; i < n;)
        {
            const int end = i + std::min (n - i, s.length - pos);
            if (s.length >= 4)
                for (; i + 4 <= end; i += 4, pos += 4)
                {
                    const __m128 d = _mm_loadu_ps (line + pos);
                    const __m128 w = _mm_add_ps (_mm_loadu_ps (x + i), _mm_mul_ps (g, d));
                    _mm_storeu_ps (x + i, _mm_sub_ps (d, _mm_mul_ps (g, w)));
                    // tiny or non-finite states never circulate (NaN fails both comparisons)
                    const __m128 a = _mm_and_ps (w, magnitude);
                    _mm_storeu_ps (line + pos, _mm_and_ps (w, _mm_and_ps (_mm_cmpge_ps (a, tiny), _mm_cmple_ps (a, largest))));
                }
            for (; i < end; ++i, ++pos)
            {
                const float d = line[pos];
                float w = x[i] + gain * d;
                x[i] = d - gain * w;
                if (std::abs (w) < 1e-30f || ! std::isfinite (w))
                    w = 0.0f;
                line[pos] = w;
            }
            if (pos == s.length)
                pos = 0;
        }
        s.pos = pos;
    }
    if (replace)
        std::copy (x, x + n, out);
    else
        for (int i = 0; i < n; ++i)
            out[i] += x[i];
}

void EarlyDiffuser::process (const float* in0, const float* in1, float* out0, float* out1, int n, bool replace) noexcept
{
    run (0, in0, out0, n, replace);
    run (1, in1, out1, n, replace);
    if (predelayLength > 0)
        predelayPos = (predelayPos + n) % predelayLength;
}
} // namespace qv::room
