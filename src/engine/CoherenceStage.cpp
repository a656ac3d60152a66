/*
 * Splits both channels into the same crossover bands and remixes each band with a cosine and sine
 * weight pair. design sets edges and weights at once, and glideTo moves double-precision weights
 * linearly toward new targets, one step per sample inside process. targetsDiffer lets a caller
 * skip a glide whose targets already match. Without a glide, process mixes with float copies of
 * the weights, cf and sf, which are refreshed when a glide ends. It leaves out bands whose two
 * weights are both zero, and mixes eight samples at a time when AVX is allowed.
 */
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
    // On a refused edge set, the split is redesigned with no edges and every weight stays zero.
    // The single band is then skipped, so the output is silence until a later design succeeds.
    if (! split.design (edgesHz, edgeCount, 4, sampleRate))
    {
        split.design (nullptr, 0, 4, sampleRate);
        return false;
    }
    edges = edgeCount;
    for (int e = 0; e < edges; ++e)
        edgeFrequency[static_cast<std::size_t> (e)] = edgesHz[e];
    // There are edges + 1 bands, so cosines and sines must hold edgeCount + 1 values. cf and sf
    // are set too, so the steady mix uses the new weights at once.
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
    // A length of 0 or less becomes a one-sample jump to the targets.
    glideLength = std::max (1, glideLength);
    for (int b = 0; b <= edges; ++b)
    {
        auto& v = bands[static_cast<std::size_t> (b)];
        v.targetC = cosines[b];
        v.targetS = sines[b];
        // Steps start from the current weight, so a glide begun mid-glide continues from where it
        // stands. For example, c going from 0.5 to 1.0 over 4 samples steps by 0.125.
        v.stepC = (v.targetC - v.c) / glideLength;
        v.stepS = (v.targetS - v.s) / glideLength;
    }
    glideRemaining = glideLength;
}

namespace
{
// The steady bands that sound, as the mix reads them.
struct MixBands
{
    int count = 0;
    float c[CrossoverBank::kMaxBands], s[CrossoverBank::kMaxBands];
    const float* l[CrossoverBank::kMaxBands];
    const float* r[CrossoverBank::kMaxBands];
};

// The steady mix of every sounding band in one pass over the samples, eight at a time: each output
// sample is 0 plus the bands' products in band order, as band-by-band adding into zeroed outputs
// gives; returns the samples done.
__attribute__ ((target ("avx"))) int mixEightAtATime (const MixBands& m, float* outL, float* outR, int n) noexcept
{
    int i = 0;
    // Only whole groups of eight are mixed here; mixSteady finishes the remaining samples.
    for (; i + 8 <= n; i += 8)
    {
        __m256 accL = _mm256_setzero_ps(), accR = _mm256_setzero_ps();
        // Bands add in the same order and grouping as the scalar loop: each band's two products
        // are summed before they join the accumulator.
        for (int b = 0; b < m.count; ++b)
        {
            const __m256 cw = _mm256_set1_ps (m.c[b]), sw = _mm256_set1_ps (m.s[b]);
            const __m256 lv = _mm256_loadu_ps (m.l[b] + i), rv = _mm256_loadu_ps (m.r[b] + i);
            accL = _mm256_add_ps (accL, _mm256_add_ps (_mm256_mul_ps (cw, lv), _mm256_mul_ps (sw, rv)));
            accR = _mm256_add_ps (accR, _mm256_add_ps (_mm256_mul_ps (sw, lv), _mm256_mul_ps (cw, rv)));
        }
        _mm256_storeu_ps (outL + i, accL);
        _mm256_storeu_ps (outR + i, accR);
    }
    return i;
}

void mixSteady (bool useAvx, const MixBands& m, float* outL, float* outR, int n) noexcept
{
    // Without AVX the scalar loop covers every sample; with it, the loop starts where the wide
    // loop stopped.
    const int wide = useAvx ? mixEightAtATime (m, outL, outR, n) : 0;
    for (int i = wide; i < n; ++i)
    {
        float accL = 0.0f, accR = 0.0f;
        for (int b = 0; b < m.count; ++b)
        {
            accL += m.c[b] * m.l[b][i] + m.s[b] * m.r[b][i];
            accR += m.s[b] * m.l[b][i] + m.c[b] * m.r[b][i];
        }
        outL[i] = accL;
        outR[i] = accR;
    }
}
} // namespace

void CoherenceStage::process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    // The band buffers are on the stack and sized by kChunk, which is why n may not exceed it.
    float bandL[CrossoverBank::kMaxBands][rt::kChunk], bandR[CrossoverBank::kMaxBands][rt::kChunk];
    const int count = edges + 1;
    const float* srcL[CrossoverBank::kMaxBands];
    const float* srcR[CrossoverBank::kMaxBands];
    // With no edges, the single band is the input itself and no split runs.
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

    // With no glide pending, the steady path uses the float weights, which stay fixed over the
    // block.
    if (glideRemaining <= 0)
    {
        // Every output sample is written once, after the bands were read: in place is safe.
        MixBands m;
        for (int b = 0; b < count; ++b)
        {
            const auto& v = bands[static_cast<std::size_t> (b)];
            if (v.cf == 0.0f && v.sf == 0.0f)
                continue; // a silent band costs nothing
            m.c[m.count] = v.cf;
            m.s[m.count] = v.sf;
            m.l[m.count] = srcL[b];
            m.r[m.count] = srcR[b];
            ++m.count;
        }
        mixSteady (useAvx, m, outL, outR, n);
        return;
    }

    // Gliding, the bands add into the outputs, or into sums of their own when those are the inputs.
    const bool inPlace = outL == inL || outL == inR || outR == inL || outR == inR;
    // While gliding, each output sample gathers every band's products. When an output aliases an
    // input, these buffers keep the inputs readable until the end.
    float ownL[rt::kChunk], ownR[rt::kChunk];
    float* accL = inPlace ? ownL : outL;
    float* accR = inPlace ? ownR : outR;
    std::fill (accL, accL + n, 0.0f);
    std::fill (accR, accR + n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        // The weights advance before the sample is mixed, so the first sample of a glide already
        // uses one step.
        if (glideRemaining > 0)
        {
            --glideRemaining;
            for (int b = 0; b < count; ++b)
            {
                auto& v = bands[static_cast<std::size_t> (b)];
                // The last step lands exactly on the target instead of on the sum of the rounded
                // steps.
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
    // Once the glide has finished, the float weights take the targets, so the next block goes
    // through the steady path.
    if (glideRemaining == 0)
        for (auto& v : bands)
        {
            v.cf = static_cast<float> (v.targetC);
            v.sf = static_cast<float> (v.targetS);
        }
    // Results are copied back only after every sample has been computed from the unchanged inputs.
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
