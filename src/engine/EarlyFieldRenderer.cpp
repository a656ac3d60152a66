#include "engine/EarlyFieldRenderer.h"

#include "engine/CpuFeatures.h"
#include "engine/CrossFade.h"
#include "engine/EarlyGlideKernel.h"
#include "engine/EarlyLaneKernel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::room
{
namespace
{
using glide::kChunk;
using glide::kSlewSamples;

alignas (16) constexpr float kSilence[kChunk + 8] {}; // what an idle lane reads: up to 136 samples

std::int32_t samplesOf (double seconds, double rate) noexcept
{
    return static_cast<std::int32_t> (std::max (1L, std::lround (seconds * rate)));
}

// Cubic Lagrange weights for the samples at delay D + 2, D + 1, D and D - 1 (f = fractional part).
void lagrangeWeights (float f, float w[4]) noexcept
{
    w[0] = (f + 1.0f) * f * (f - 1.0f) / 6.0f;
    w[1] = -(f + 1.0f) * f * (f - 2.0f) / 2.0f;
    w[2] = (f + 1.0f) * (f - 1.0f) * (f - 2.0f) / 2.0f;
    w[3] = -f * (f - 1.0f) * (f - 2.0f) / 6.0f;
}
} // namespace

void EarlyFieldRenderer::prepare (double rate, double historySeconds, double allpassSeconds)
{
    sampleRate = rate;
    useAvx = avxAllowed();
    jumpThreshold = 0.002 * rate;
    linearThreshold = 0.0002 * rate;
    fadeExponent = crossFadeExponent();
    const auto needed = static_cast<std::int64_t> (historySeconds * rate) + 136;
    std::int64_t length = 1;
    while (length < needed)
        length <<= 1;
    bufferLength = static_cast<std::int32_t> (length);
    mask = bufferLength - 1;
    // Each sample is written twice, bufferLength apart, so that a chunk's reads never wrap.
    for (auto& m : mirror)
        m.assign (2 * static_cast<std::size_t> (bufferLength) + 136, 0.0f);
    writePos = 0;
    predelayCapacity = static_cast<std::int32_t> (std::max (1L, std::lround (0.002 * rate)));
    allpassCapacity = static_cast<std::int32_t> (std::max (1.0, std::ceil (allpassSeconds * rate)));
    for (auto& d : diffusers)
        d.prepare (predelayCapacity, allpassCapacity);
    fadeLength = samplesOf (0.04, rate);
    windowLength = samplesOf (0.02, rate);
    tailLength = samplesOf (0.08, rate);
    window.resize (static_cast<std::size_t> (windowLength) + 1);
    for (std::int32_t i = 0; i <= windowLength; ++i)
        window[static_cast<std::size_t> (i)] =
            static_cast<float> (0.5 - 0.5 * std::cos (std::numbers::pi * i / windowLength));
    for (auto& s : sets)
        s = LaneSet {};
    currentSet = 0;
    fadePos = 0;
    fading = pending = linearFade = restartPending = false;
    oldDiffuser = -1;
    tailLeft = 0;
    design = rvb::room::EarlyFieldDesign {};
}

bool EarlyFieldRenderer::fitsCapacity (const rvb::room::EarlyFieldDesign& d) const noexcept
{
    if (bufferLength == 0)
        return false;
    if (! (std::trunc (d.historySeconds * sampleRate) + 136.0 <= bufferLength))
        return false;
    if (d.diffusionStart < 0 || d.diffusionStart > predelayCapacity)
        return false;
    if (d.laneCount < 0 || d.laneCount > rvb::room::kMaxEarlyLanes)
        return false;
    for (const auto& capsule : d.decorrelationDelay)
        for (const auto delay : capsule)
            if (delay < 1 || delay > allpassCapacity)
                return false;
    for (int i = 0; i < d.laneCount; ++i)
    {
        const auto& lane = d.lanes[static_cast<std::size_t> (i)];
        if ((lane.capsule != 0 && lane.capsule != 1) || (lane.end != 0 && lane.end != 1))
            return false;
        if (! (lane.delay >= 0.0 && std::floor (lane.delay) + 130.0 <= bufferLength))
            return false;
    }
    return true;
}

void EarlyFieldRenderer::setInterp (LaneBlock& b, int k) noexcept
{
    const double whole = std::floor (b.delay[k]);
    b.intDelay[k] = static_cast<std::int32_t> (whole);
    lagrangeWeights (static_cast<float> (b.delay[k] - whole), b.interp[k]);
}

bool EarlyFieldRenderer::loadSet (LaneSet& set, const rvb::room::EarlyFieldDesign& d) noexcept
{
    set.blockCount = 0;
    for (std::int32_t capsule = 0; capsule < 2; ++capsule)
    {
        int slot = 4;
        for (int i = 0; i < d.laneCount; ++i)
        {
            const auto& lane = d.lanes[static_cast<std::size_t> (i)];
            if (lane.capsule != capsule)
                continue;
            if (slot == 4)
            {
                if (set.blockCount == kMaxBlocks)
                    return false;
                auto& fresh = set.blocks[static_cast<std::size_t> (set.blockCount++)];
                fresh = LaneBlock {};
                fresh.capsule = capsule;
                slot = 0;
            }
            auto& b = set.blocks[static_cast<std::size_t> (set.blockCount - 1)];
            const int k = slot++;
            b.active[k] = true;
            b.end[k] = lane.end;
            b.id[k] = lane.id;
            b.b0[k] = b.targetB0[k] = lane.b0;
            b.pole[k] = b.targetPole[k] = lane.pole;
            b.specularGain[k] = b.targetSpecular[k] = lane.specularGain;
            b.scatteredGain[k] = b.targetScattered[k] = lane.scatteredGain;
            b.delay[k] = b.targetDelay[k] = lane.delay;
            setInterp (b, k);
        }
    }
    for (int bi = 0; bi < set.blockCount; ++bi)
        refreshQuad (set, bi);
    return true;
}

bool EarlyFieldRenderer::loadFirst (const rvb::room::EarlyFieldDesign& d) noexcept
{
    if (! fitsCapacity (d))
        return false;
    sets[1].blockCount = 0;
    if (! loadSet (sets[0], d))
        return false;
    sets[0].diffuserIndex = 0;
    sets[1].diffuserIndex = 1;
    currentSet = 0;
    diffusers[0].configure (d);
    for (auto& diffuser : diffusers)
        diffuser.reset();
    design = d;
    for (auto& m : mirror)
        std::fill (m.begin(), m.end(), 0.0f);
    writePos = 0;
    fadePos = 0;
    fading = pending = linearFade = restartPending = false;
    oldDiffuser = -1;
    tailLeft = 0;
    return true;
}

void EarlyFieldRenderer::install (const rvb::room::EarlyFieldDesign& d) noexcept
{
    if (! fitsCapacity (d))
        return;
    if (fading)
    {
        pendingDesign = d;
        pending = true;
        return;
    }
    apply (d);
}

void EarlyFieldRenderer::apply (const rvb::room::EarlyFieldDesign& d) noexcept
{
    design = d;
    auto& set = sets[currentSet];
    bool glide = diffusers[set.diffuserIndex].matches (d);
    int activeSlots = 0;
    // Lane index of d matched by each slot, for the glide below.
    std::int16_t match[kMaxBlocks][4];
    for (int bi = 0; glide && bi < set.blockCount; ++bi)
    {
        const auto& b = set.blocks[static_cast<std::size_t> (bi)];
        for (int k = 0; glide && k < 4; ++k)
        {
            if (! b.active[k])
                continue;
            ++activeSlots;
            int found = -1;
            for (int i = 0; i < d.laneCount && found < 0; ++i)
            {
                const auto& lane = d.lanes[static_cast<std::size_t> (i)];
                if (lane.id == b.id[k] && lane.capsule == b.capsule && lane.end == b.end[k])
                    found = i;
            }
            glide = found >= 0 && std::abs (d.lanes[static_cast<std::size_t> (found)].delay - b.delay[k]) <= jumpThreshold;
            match[bi][k] = static_cast<std::int16_t> (found);
        }
    }
    if (! glide || activeSlots != d.laneCount)
    {
        startCrossFade (d);
        return;
    }

    restartPending = false; // this design supersedes one waiting for a diffuser tail
    for (int bi = 0; bi < set.blockCount; ++bi)
    {
        auto& b = set.blocks[static_cast<std::size_t> (bi)];
        for (int k = 0; k < 4; ++k)
        {
            if (! b.active[k])
                continue;
            const auto& lane = d.lanes[static_cast<std::size_t> (match[bi][k])];
            b.targetDelay[k] = lane.delay;
            if (lane.specularGain != b.targetSpecular[k] || lane.scatteredGain != b.targetScattered[k]
                || lane.b0 != b.targetB0[k] || lane.pole != b.targetPole[k])
            {
                b.startSpecular[k] = b.specularGain[k];
                b.startScattered[k] = b.scatteredGain[k];
                b.startB0[k] = b.b0[k];
                b.startPole[k] = b.pole[k];
                b.targetSpecular[k] = lane.specularGain;
                b.targetScattered[k] = lane.scatteredGain;
                b.targetB0[k] = lane.b0;
                b.targetPole[k] = lane.pole;
                b.rampLeft[k] = windowLength;
            }
            if (b.targetDelay[k] != b.delay[k] || b.rampLeft[k] > 0)
                b.ramping = true;
        }
    }
}

void EarlyFieldRenderer::startCrossFade (const rvb::room::EarlyFieldDesign& d) noexcept
{
    auto& old = sets[currentSet];
    auto& fresh = sets[1 - currentSet];
    const bool sameDiffuser = diffusers[old.diffuserIndex].matches (d);
    if (oldDiffuser >= 0 && ! sameDiffuser)
    {
        design = d;
        restartPending = true;
        return;
    }
    if (! loadSet (fresh, d))
        return; // cannot happen with at most 192 lanes

    int oldActive = 0, matches = 0;
    double largestMove = 0.0;
    for (int bi = 0; bi < old.blockCount; ++bi)
    {
        auto& b = old.blocks[static_cast<std::size_t> (bi)];
        for (int k = 0; k < 4; ++k)
        {
            if (! b.active[k])
                continue;
            ++oldActive;
            b.targetDelay[k] = b.delay[k]; // the old lanes stop moving; their gain ramps carry on
            for (int fi = 0; fi < fresh.blockCount; ++fi)
            {
                auto& f = fresh.blocks[static_cast<std::size_t> (fi)];
                if (f.capsule != b.capsule)
                    continue;
                for (int j = 0; j < 4; ++j)
                    if (f.active[j] && f.id[j] == b.id[k] && f.end[j] == b.end[k])
                    {
                        f.filterState[j] = b.filterState[k];
                        largestMove = std::max (largestMove, std::abs (f.delay[j] - b.delay[k]));
                        ++matches;
                    }
            }
        }
    }
    linearFade = matches == oldActive && matches == d.laneCount && largestMove < linearThreshold;

    if (sameDiffuser)
        fresh.diffuserIndex = old.diffuserIndex;
    else
    {
        fresh.diffuserIndex = 1 - old.diffuserIndex;
        auto& diffuser = diffusers[fresh.diffuserIndex];
        diffuser.configure (d);
        diffuser.reset();
        oldDiffuser = old.diffuserIndex;
        tailLeft = tailLength;
    }
    restartPending = false;
    fadePos = 0;
    fading = true;
}

void EarlyFieldRenderer::refreshQuad (LaneSet& set, int block) noexcept
{
    auto& b = set.blocks[static_cast<std::size_t> (block)];
    auto& q = set.quads[static_cast<std::size_t> (block)];
    for (int k = 0; k < 4; ++k)
    {
        const bool on = b.active[k]; // an idle lane stays silent: zero weights, coefficients and gains
        // An idle lane reads silence: its read mask is 0, so its source is kSilence itself.
        b.history[k] = on ? mirror[b.end[k]].data() : kSilence;
        b.lag[k] = on ? b.intDelay[k] + 2 : 0;
        b.readMask[k] = on ? mask : 0;
        for (int t = 0; t < 4; ++t)
            q.weight[t][k] = on ? b.interp[k][t] : 0.0f;
        q.b0[k] = on ? b.b0[k] : 0.0f;
        q.pole[k] = on ? b.pole[k] : 0.0f;
        q.specularGain[k] = on ? b.specularGain[k] : 0.0f;
        q.scatteredGain[k] = on ? b.scatteredGain[k] : 0.0f;
    }
}

void EarlyFieldRenderer::renderStaticBlocks (LaneSet& set, int first, int count, Sums& sums, int n) noexcept
{
    for (int j = first; j < first + count; ++j)
    {
        auto& b = set.blocks[static_cast<std::size_t> (j)];
        auto& q = set.quads[static_cast<std::size_t> (j)];
        for (int k = 0; k < 4; ++k)
            q.source[k] = b.history[k] + ((writePos - b.lag[k]) & b.readMask[k]);
        q.state = b.filterState;
        q.specular = sums.specular[b.capsule];
        q.scattered = sums.scattered[b.capsule];
    }
    renderLaneQuads (set.quads.data() + first, count, n, useAvx);
}

void EarlyFieldRenderer::renderRampingBlock (LaneBlock& b, Sums& sums, int n) noexcept
{
    glide::Lanes g;
    alignas (16) double delay[4], target[4];
    alignas (16) std::int32_t laneMask[4];
    std::int32_t rampLeft[4];
    for (int k = 0; k < 4; ++k)
    {
        const bool on = b.active[k];
        g.source[k] = on ? mirror[b.end[k]].data() : glide::kIdleSource;
        laneMask[k] = on ? mask : 0;
        delay[k] = on ? b.delay[k] : 0.0;
        target[k] = on ? b.targetDelay[k] : 0.0;
        rampLeft[k] = on ? b.rampLeft[k] : 0;
    }
    // A lane at least (n + 2) steps from its target takes n full steps of +-kSlewSamples (the
    // rounding of n additions is far below a step); an idle lane or one that has arrived (at a
    // positive delay, so that adding +0.0 keeps it) takes steps of +0.0. The clamp would give
    // exactly the same steps.
    alignas (16) double step[4];
    bool fullSpeed = true;
    const double reach = (n + 2) * kSlewSamples;
    for (int k = 0; k < 4; ++k)
    {
        const double distance = target[k] - delay[k];
        if (! b.active[k] || (distance == 0.0 && delay[k] > 0.0))
            step[k] = 0.0;
        else if (distance >= reach)
            step[k] = kSlewSamples;
        else if (distance <= -reach)
            step[k] = -kSlewSamples;
        else
            fullSpeed = false;
    }
    g.step01 = _mm_load_pd (step);
    g.step23 = _mm_load_pd (step + 2);
    g.delay01 = _mm_load_pd (delay);
    g.delay23 = _mm_load_pd (delay + 2);
    g.target01 = _mm_load_pd (target);
    g.target23 = _mm_load_pd (target + 2);
    g.laneMask = _mm_load_si128 (reinterpret_cast<const __m128i*> (laneMask));
    g.writePos = writePos;
    g.state = _mm_loadu_ps (b.filterState);
    __m128 start[4], change[4];
    {
        const float* from[4] { b.startSpecular, b.startScattered, b.startB0, b.startPole };
        const float* to[4] { b.targetSpecular, b.targetScattered, b.targetB0, b.targetPole };
        for (int q = 0; q < 4; ++q)
        {
            start[q] = _mm_loadu_ps (from[q]);
            change[q] = _mm_sub_ps (_mm_loadu_ps (to[q]), start[q]);
        }
    }
    alignas (16) float gain[4][4]; // specular, scattered, b0, pole of each lane
    std::copy (b.specularGain, b.specularGain + 4, gain[0]);
    std::copy (b.scatteredGain, b.scatteredGain + 4, gain[1]);
    std::copy (b.b0, b.b0 + 4, gain[2]);
    std::copy (b.pole, b.pole + 4, gain[3]);

    float prodSpecular[kChunk][4], prodScattered[kChunk][4];
    // A lane's ramp ends (its gains snap to the targets) at sample rampLeft - 1; the chunk runs in
    // segments between those samples, each with a fixed set of lanes on the window.
    for (int i = 0; i < n;)
    {
        int to = n;
        alignas (16) std::int32_t ramping[4];
        const float* windowAt[4];
        int rampingLanes = 0, activeLanes = 0;
        bool oneWindow = true;
        for (int k = 0; k < 4; ++k)
        {
            const int last = rampLeft[k] - 1;
            ramping[k] = 0;
            windowAt[k] = glide::kNoWindow;
            if (last == i)
            {
                gain[0][k] = b.targetSpecular[k];
                gain[1][k] = b.targetScattered[k];
                gain[2][k] = b.targetB0[k];
                gain[3][k] = b.targetPole[k];
            }
            else if (last > i)
            {
                ramping[k] = -1;
                ++rampingLanes;
                to = std::min (to, last);
                // window[windowLength - rampLeft] after the decrement, sample by sample
                windowAt[k] = window.data() + (windowLength - rampLeft[k] + 1);
                oneWindow = oneWindow && rampLeft[k] == rampLeft[0];
            }
            activeLanes += b.active[k] ? 1 : 0;
        }
        g.specular = _mm_load_ps (gain[0]);
        g.scattered = _mm_load_ps (gain[1]);
        g.b0 = _mm_load_ps (gain[2]);
        g.pole = _mm_load_ps (gain[3]);
        const __m128 interp = _mm_castsi128_ps (_mm_load_si128 (reinterpret_cast<const __m128i*> (ramping)));
        // Idle lanes have start and target 0 (loadSet clears them), so they ramp 0 to 0.
        const bool uniform = rampingLanes == activeLanes && oneWindow && ramping[0] != 0;
        if (uniform && fullSpeed)
            glide::samples<glide::Ramp::all, true> (g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        else if (uniform)
            glide::samples<glide::Ramp::all, false> (g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        else if (rampingLanes > 0 && fullSpeed)
            glide::samples<glide::Ramp::some, true> (g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        else if (rampingLanes > 0)
            glide::samples<glide::Ramp::some, false> (g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        else if (fullSpeed)
            glide::samples<glide::Ramp::none, true> (g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        else
            glide::samples<glide::Ramp::none, false> (g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        _mm_store_ps (gain[0], g.specular);
        _mm_store_ps (gain[1], g.scattered);
        _mm_store_ps (gain[2], g.b0);
        _mm_store_ps (gain[3], g.pole);
        i = to;
    }
    glide::addLaneProducts (sums.specular[b.capsule], prodSpecular, b.active, n);
    glide::addLaneProducts (sums.scattered[b.capsule], prodScattered, b.active, n);

    _mm_store_pd (delay, g.delay01);
    _mm_store_pd (delay + 2, g.delay23);
    alignas (16) float state[4];
    _mm_store_ps (state, g.state);
    bool stillRamping = false;
    for (int k = 0; k < 4; ++k)
    {
        if (! b.active[k])
            continue;
        b.delay[k] = delay[k];
        b.filterState[k] = state[k];
        b.rampLeft[k] = std::max (0, rampLeft[k] - n);
        b.specularGain[k] = gain[0][k];
        b.scatteredGain[k] = gain[1][k];
        b.b0[k] = gain[2][k];
        b.pole[k] = gain[3][k];
        if (b.delay[k] == b.targetDelay[k] && b.rampLeft[k] == 0)
            setInterp (b, k);
        else
            stillRamping = true;
    }
    b.ramping = stillRamping;
}

void EarlyFieldRenderer::renderSet (LaneSet& set, Sums& sums, int n) noexcept
{
    // Runs of steady blocks go to the lane kernel at once; every block still adds its lanes to
    // the sums in block order.
    int first = 0;
    for (int bi = 0; bi < set.blockCount; ++bi)
    {
        auto& b = set.blocks[static_cast<std::size_t> (bi)];
        if (! b.ramping)
            continue;
        if (bi > first)
            renderStaticBlocks (set, first, bi - first, sums, n);
        renderRampingBlock (b, sums, n);
        refreshQuad (set, bi);
        first = bi + 1;
    }
    if (set.blockCount > first)
        renderStaticBlocks (set, first, set.blockCount - first, sums, n);
}

void EarlyFieldRenderer::runOldTail (const float* in0, const float* in1, float* out0, float* out1, int n) noexcept
{
    if (oldDiffuser < 0)
        return;
    float y0[kChunk], y1[kChunk];
    diffusers[oldDiffuser].process (in0, in1, y0, y1, n, true);
    for (int i = 0; i < n && tailLeft >= 1; ++i)
    {
        --tailLeft;
        const auto g = static_cast<float> (0.5 - 0.5 * std::cos (tailLeft * std::numbers::pi / tailLength));
        out0[i] += g * y0[i];
        out1[i] += g * y1[i];
    }
    if (tailLeft == 0)
        oldDiffuser = -1;
}

void EarlyFieldRenderer::flushStates (LaneSet& set) noexcept
{
    for (int bi = 0; bi < set.blockCount; ++bi)
        for (auto& s : set.blocks[static_cast<std::size_t> (bi)].filterState)
            if (std::abs (s) < 1e-30f || ! std::isfinite (s)) // a NaN input must not stick
                s = 0.0f;
}

void EarlyFieldRenderer::process (const float* inL, const float* inR, float* earlyL, float* earlyR, int n,
                                  bool flushDenormals) noexcept
{
    if (bufferLength == 0 || n <= 0)
        return;
    n = std::min (n, kChunk);
    const float* in[2] { inL, inR };
    for (int c = 0; c < 2; ++c)
    {
        float* m = mirror[c].data();
        for (int i = 0; i < n; ++i)
        {
            const auto pos = static_cast<std::size_t> ((writePos + i) & mask);
            m[pos] = in[c][i];
            m[pos + static_cast<std::size_t> (bufferLength)] = in[c][i];
        }
    }

    if (! fading && restartPending)
        startCrossFade (design);

    static constexpr float kSilence[kChunk] {};
    auto& current = sets[currentSet];
    if (! fading)
    {
        Sums sums;
        for (int c = 0; c < 2; ++c)
        {
            std::fill (sums.specular[c], sums.specular[c] + n, 0.0f);
            std::fill (sums.scattered[c], sums.scattered[c] + n, 0.0f);
        }
        renderSet (current, sums, n);
        writePos = (writePos + n) & mask;
        for (int i = 0; i < n; ++i)
        {
            earlyL[i] += sums.specular[0][i];
            earlyR[i] += sums.specular[1][i];
        }
        diffusers[current.diffuserIndex].process (sums.scattered[0], sums.scattered[1], earlyL, earlyR, n, false);
        runOldTail (kSilence, kSilence, earlyL, earlyR, n);
    }
    else
    {
        auto& other = sets[1 - currentSet];
        float oldWeight[kChunk], newWeight[kChunk];
        for (int i = 0; i < n; ++i)
        {
            const double p = std::min (static_cast<double> (fadePos + i) / fadeLength, 1.0);
            const auto w = crossFadeWeights (p, linearFade, fadeExponent);
            oldWeight[i] = w.outgoing;
            newWeight[i] = w.incoming;
        }
        Sums a, b;
        for (auto* s : { &a, &b })
            for (int c = 0; c < 2; ++c)
            {
                std::fill (s->specular[c], s->specular[c] + n, 0.0f);
                std::fill (s->scattered[c], s->scattered[c] + n, 0.0f);
            }
        renderSet (current, a, n);
        renderSet (other, b, n);
        writePos = (writePos + n) & mask;
        for (int i = 0; i < n; ++i)
        {
            earlyL[i] += oldWeight[i] * a.specular[0][i] + newWeight[i] * b.specular[0][i];
            earlyR[i] += oldWeight[i] * a.specular[1][i] + newWeight[i] * b.specular[1][i];
        }
        if (current.diffuserIndex == other.diffuserIndex)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    scratch[c][i] = oldWeight[i] * a.scattered[c][i] + newWeight[i] * b.scattered[c][i];
            diffusers[other.diffuserIndex].process (scratch[0], scratch[1], earlyL, earlyR, n, false);
            runOldTail (kSilence, kSilence, earlyL, earlyR, n);
        }
        else
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    b.scattered[c][i] *= newWeight[i];
                    a.scattered[c][i] *= oldWeight[i];
                }
            diffusers[other.diffuserIndex].process (b.scattered[0], b.scattered[1], earlyL, earlyR, n, false);
            runOldTail (a.scattered[0], a.scattered[1], earlyL, earlyR, n);
        }
        fadePos += n;
        if (fadePos >= fadeLength)
        {
            current.blockCount = 0;
            currentSet = 1 - currentSet;
            fading = false;
            if (pending)
            {
                pending = false;
                apply (pendingDesign);
            }
        }
    }

    if (flushDenormals)
        for (auto& s : sets)
            flushStates (s);
}

int EarlyFieldRenderer::playingLaneCount() const noexcept
{
    int count = 0;
    const auto& set = sets[currentSet];
    for (int bi = 0; bi < set.blockCount; ++bi)
        for (const bool a : set.blocks[static_cast<std::size_t> (bi)].active)
            count += a ? 1 : 0;
    return count;
}
} // namespace qv::room
