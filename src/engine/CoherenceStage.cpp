#include "engine/CoherenceStage.h"

#include "engine/CpuFeatures.h"

#include <algorithm>
#include <immintrin.h>

namespace qv::room
{
bool CoherenceStage::design (const double* edgesHz, int edgeCount, const float* cosines, const float* sines,
                             double sampleRate) noexcept
{
    edges = 0;
    bands = {};
    glideRemaining = 0;
    edgeFrequency = {};
    if (! split.design (edgesHz, edgeCount, 4, sampleRate))
    {
        split.design (nullptr, 0, 4, sampleRate);
        return false;
    }
    edges = edgeCount;
    for (int e = 0; e < edges; ++e)
        edgeFrequency[static_cast<std::size_t> (e)] = edgesHz[e];
    for (int b = 0; b <= edges; ++b)
    {
        auto& v = bands[static_cast<std::size_t> (b)];
        v.c = v.targetC = cosines[b];
        v.s = v.targetS = sines[b];
        v.cf = cosines[b];
        v.sf = sines[b];
    }
    return true;
}

bool CoherenceStage::targetsDiffer (const float* cosines, const float* sines) const noexcept
{
    for (int b = 0; b <= edges; ++b)
    {
        const auto& v = bands[static_cast<std::size_t> (b)];
        if (! (static_cast<double> (cosines[b]) == v.targetC) || ! (static_cast<double> (sines[b]) == v.targetS))
            return true;
    }
    return false;
}

void CoherenceStage::glideTo (const float* cosines, const float* sines, int glideLength) noexcept
{
    glideLength = std::max (1, glideLength);
    for (int b = 0; b <= edges; ++b)
    {
        auto& v = bands[static_cast<std::size_t> (b)];
        v.targetC = cosines[b];
        v.targetS = sines[b];
        v.stepC = (v.targetC - v.c) / glideLength;
        v.stepS = (v.targetS - v.s) / glideLength;
    }
    glideRemaining = glideLength;
}

namespace
{
// The steady band mix on whole groups of eight samples, the same arithmetic; returns the samples done.
__attribute__ ((target ("avx"))) int mixEightAtATime (float c, float s, const float* l, const float* r, float* accL,
                                                      float* accR, int n) noexcept
{
    const __m256 cw = _mm256_set1_ps (c), sw = _mm256_set1_ps (s);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 lv = _mm256_loadu_ps (l + i), rv = _mm256_loadu_ps (r + i);
        _mm256_storeu_ps (accL + i, _mm256_add_ps (_mm256_loadu_ps (accL + i),
                                                   _mm256_add_ps (_mm256_mul_ps (cw, lv), _mm256_mul_ps (sw, rv))));
        _mm256_storeu_ps (accR + i, _mm256_add_ps (_mm256_loadu_ps (accR + i),
                                                   _mm256_add_ps (_mm256_mul_ps (sw, lv), _mm256_mul_ps (cw, rv))));
    }
    return i;
}
} // namespace

void CoherenceStage::process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    float bandL[CrossoverBank::kMaxBands][rt::kChunk], bandR[CrossoverBank::kMaxBands][rt::kChunk];
    const int count = edges + 1;
    const float* srcL[CrossoverBank::kMaxBands];
    const float* srcR[CrossoverBank::kMaxBands];
    if (edges == 0)
    {
        srcL[0] = inL;
        srcR[0] = inR;
    }
    else
    {
        float* pl[CrossoverBank::kMaxBands];
        float* pr[CrossoverBank::kMaxBands];
        for (int b = 0; b < count; ++b)
        {
            srcL[b] = pl[b] = bandL[b];
            srcR[b] = pr[b] = bandR[b];
        }
        split.process (inL, inR, pl, pr, n);
    }

    // The bands add straight into the outputs, unless those are the inputs.
    const bool inPlace = outL == inL || outL == inR || outR == inL || outR == inR;
    float ownL[rt::kChunk], ownR[rt::kChunk];
    float* accL = inPlace ? ownL : outL;
    float* accR = inPlace ? ownR : outR;
    std::fill (accL, accL + n, 0.0f);
    std::fill (accR, accR + n, 0.0f);
    if (glideRemaining <= 0)
    {
        for (int b = 0; b < count; ++b)
        {
            const auto& v = bands[static_cast<std::size_t> (b)];
            const float c = v.cf, s = v.sf;
            if (c == 0.0f && s == 0.0f)
                continue; // a silent band costs nothing
            const float* l = srcL[b];
            const float* r = srcR[b];
            const int wide = useAvx ? mixEightAtATime (c, s, l, r, accL, accR, n) : 0;
            for (int i = wide; i < n; ++i)
            {
                accL[i] += c * l[i] + s * r[i];
                accR[i] += s * l[i] + c * r[i];
            }
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            if (glideRemaining > 0)
            {
                --glideRemaining;
                for (int b = 0; b < count; ++b)
                {
                    auto& v = bands[static_cast<std::size_t> (b)];
                    if (glideRemaining == 0)
                    {
                        v.c = v.targetC;
                        v.s = v.targetS;
                    }
                    else
                    {
                        v.c += v.stepC;
                        v.s += v.stepS;
                    }
                }
            }
            for (int b = 0; b < count; ++b)
            {
                const auto& v = bands[static_cast<std::size_t> (b)];
                const auto c = static_cast<float> (v.c), s = static_cast<float> (v.s);
                accL[i] += c * srcL[b][i] + s * srcR[b][i];
                accR[i] += s * srcL[b][i] + c * srcR[b][i];
            }
        }
        if (glideRemaining == 0)
            for (auto& v : bands)
            {
                v.cf = static_cast<float> (v.targetC);
                v.sf = static_cast<float> (v.targetS);
            }
    }
    if (inPlace)
    {
        std::copy (accL, accL + n, outL);
        std::copy (accR, accR + n, outR);
    }
}

void CoherenceStage::flushDenormals() noexcept
{
    split.flushDenormals();
}
} // namespace qv::room
