#include "engine/EarlyFieldRenderer.h"

#include "engine/EarlyGlideKernel.h"
#include "engine/EarlyLaneKernel.h"
#include "rt/RealtimeLimits.h"

#include <algorithm>
#include <limits>

// The early lanes' rendering: the still lanes through the lane-quad kernels, the gliding ones
// through the SSE glide kernel, four lanes side by side.
namespace qv::room
{
namespace
{
// What an idle lane reads: a chunk and the samples its interpolation reads past it.
alignas (16) constexpr float kSilence[rt::kHistoryMargin] {};

// The gliding lanes' samples in the AVX form where it is allowed, else in the SSE form.
template <glide::Ramp R, bool FullSpeed, typename... Args>
void glideSamples (bool avx, Args&&... args) noexcept
{
    if (avx)
        glide::samplesAvx<R, FullSpeed> (args...);
    else
        glide::samples<R, FullSpeed> (args...);
}
} // namespace

void EarlyFieldRenderer::refreshQuad (LaneSet& set, int block) noexcept
{
    auto& b = set.blocks[static_cast<std::size_t> (block)];
    auto& q = set.quads[static_cast<std::size_t> (block)];
    for (int k = 0; k < 4; ++k)
    {
        const bool on = b.active[k]; // an idle lane stays silent: zero weights, coefficients and gains
        // An idle lane reads silence: its read mask is 0, so its source is kSilence itself.
        q.history[k] = on ? mirror[b.end[k]].data() : kSilence;
        q.lag[k] = on ? b.intDelay[k] + 2 : 0;
        q.readMask[k] = on ? mask : 0;
        for (int t = 0; t < 4; ++t)
            q.weight[t][k] = on ? b.b0[k] * b.interp[k][t] : 0.0f; // the filter's b0 taken into the weights
        q.pole[k] = on ? b.pole[k] : 0.0f;
        q.specularGain[k] = on ? b.specularGain[k] : 0.0f;
        q.scatteredGain[k] = on ? b.scatteredGain[k] : 0.0f;
    }
    q.state = set.states[block];
    q.capsule = b.capsule;
    set.rowsCurrent = false;
}

void EarlyFieldRenderer::makeRowsCurrent (LaneSet& set) noexcept
{
    if (set.rowsCurrent)
        return;
    buildLaneRows (set.quads.data(), set.blockCount, set.rows);
    std::int32_t shortest = std::numeric_limits<std::int32_t>::max();
    for (int bi = 0; bi < set.blockCount; ++bi)
    {
        const auto& q = set.quads[static_cast<std::size_t> (bi)];
        for (int k = 0; k < 4; ++k)
            if (q.readMask[k] != 0) // an idle lane reads silence, not the history
                shortest = std::min (shortest, static_cast<std::int32_t> (q.lag[k]));
    }
    set.minLag = shortest;
    set.rowsCurrent = true;
}

bool EarlyFieldRenderer::renderAhead (LaneSet& set, int n) noexcept
{
    // Sample t of the block reads up to (writePos - lag) + t + 3, which must be in the history
    // for every t < kChunk: the block's first chunk (n samples) is already written.
    makeRowsCurrent (set);
    if (set.minLag < rt::kChunk + 3 - n)
        return false;
    std::copy_n (&set.states[0][0], 4 * set.blockCount, &aheadStates[0][0]);
    const LaneSums out { { ahead.specular[0], ahead.specular[1] }, { ahead.scattered[0], ahead.scattered[1] }, true };
    renderLaneRows (set.rows, out, rt::kChunk, writePos, laneForm);
    // The diffuser too, unless an old one rings out beside it (its tail runs chunk by chunk).
    diffusedAhead = oldDiffuser < 0;
    if (diffusedAhead)
    {
        auto& diffuser = diffusers[set.diffuserIndex];
        diffuser.save();
        writeSums ({ ahead.specular[0], ahead.specular[1] }, { aheadTotal[0], aheadTotal[1] }, rt::kChunk);
        diffuser.process (ahead.scattered[0], ahead.scattered[1], aheadTotal[0], aheadTotal[1], rt::kChunk, false);
    }
    aheadStart = writePos;
    aheadUsed = 0;
    aheadLength = rt::kChunk;
    ++aheadBlocks;
    return true;
}

void EarlyFieldRenderer::dropAhead() noexcept
{
    // The states back at the block's start, then run on over the samples handed out (the same
    // arithmetic, so the same values as chunk by chunk).
    auto& set = sets[currentSet];
    std::copy_n (&aheadStates[0][0], 4 * set.blockCount, &set.states[0][0]);
    if (aheadUsed > 0)
    {
        Sums unused;
        const LaneSums out { { unused.specular[0], unused.specular[1] }, { unused.scattered[0], unused.scattered[1] }, true };
        renderLaneRows (set.rows, out, aheadUsed, aheadStart, laneForm);
    }
    if (diffusedAhead)
    {
        auto& diffuser = diffusers[set.diffuserIndex];
        diffuser.restore();
        if (aheadUsed > 0)
        {
            float unused[2][rt::kChunk];
            diffuser.process (ahead.scattered[0], ahead.scattered[1], unused[0], unused[1], aheadUsed, true);
        }
    }
    aheadLength = aheadUsed = 0;
}

void EarlyFieldRenderer::renderStaticBlocks (LaneSet& set, int first, int count, Sums& sums, int n, bool fresh) noexcept
{
    const LaneSums out { { sums.specular[0], sums.specular[1] }, { sums.scattered[0], sums.scattered[1] }, fresh };
    if (first == 0 && count == set.blockCount)
    {
        makeRowsCurrent (set);
        renderLaneRows (set.rows, out, n, writePos, laneForm);
        return;
    }
    buildLaneRows (set.quads.data() + first, count, runRows);
    renderLaneRows (runRows, out, n, writePos, laneForm);
}

void EarlyFieldRenderer::renderRampingBlock (LaneBlock& b, float* filterState, Sums& sums, int n) noexcept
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
    // A lane at least (n + 2) steps from its target takes n full steps of +-rt::kSlewSamples (the
    // rounding of n additions is far below a step); an idle lane or one that has arrived (at a
    // positive delay, so that adding +0.0 keeps it) takes steps of +0.0. The clamp would give
    // exactly the same steps.
    alignas (16) double step[4];
    bool fullSpeed = true;
    const double reach = (n + 2) * rt::kSlewSamples;
    for (int k = 0; k < 4; ++k)
    {
        const double distance = target[k] - delay[k];
        if (! b.active[k] || (distance == 0.0 && delay[k] > 0.0))
            step[k] = 0.0;
        else if (distance >= reach)
            step[k] = rt::kSlewSamples;
        else if (distance <= -reach)
            step[k] = -rt::kSlewSamples;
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
    g.state = _mm_loadu_ps (filterState);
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

    float prodSpecular[rt::kChunk][4], prodScattered[rt::kChunk][4];
    const bool avx = laneForm != LaneKernelForm::plain;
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
            glideSamples<glide::Ramp::all, true> (avx, g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        else if (uniform)
            glideSamples<glide::Ramp::all, false> (avx, g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        else if (rampingLanes > 0 && fullSpeed)
            glideSamples<glide::Ramp::some, true> (avx, g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        else if (rampingLanes > 0)
            glideSamples<glide::Ramp::some, false> (avx, g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        else if (fullSpeed)
            glideSamples<glide::Ramp::none, true> (avx, g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        else
            glideSamples<glide::Ramp::none, false> (avx, g, i, to, interp, start, change, windowAt, prodSpecular, prodScattered);
        _mm_store_ps (gain[0], g.specular);
        _mm_store_ps (gain[1], g.scattered);
        _mm_store_ps (gain[2], g.b0);
        _mm_store_ps (gain[3], g.pole);
        i = to;
    }
    if (avx)
    {
        glide::addLaneProductsAvx (sums.specular[b.capsule], prodSpecular, b.active, n);
        glide::addLaneProductsAvx (sums.scattered[b.capsule], prodScattered, b.active, n);
    }
    else
    {
        glide::addLaneProducts (sums.specular[b.capsule], prodSpecular, b.active, n);
        glide::addLaneProducts (sums.scattered[b.capsule], prodScattered, b.active, n);
    }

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
        filterState[k] = state[k];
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
    // The sums start empty. Runs of steady blocks go to the lane kernel at once; every block
    // still adds its lanes to the sums in block order.
    if (! set.anyRamping)
    {
        renderStaticBlocks (set, 0, set.blockCount, sums, n, true);
        return;
    }
    for (int c = 0; c < 2; ++c)
    {
        std::fill (sums.specular[c], sums.specular[c] + n, 0.0f);
        std::fill (sums.scattered[c], sums.scattered[c] + n, 0.0f);
    }
    set.anyRamping = false;
    int first = 0;
    for (int bi = 0; bi < set.blockCount; ++bi)
    {
        auto& b = set.blocks[static_cast<std::size_t> (bi)];
        if (! b.ramping)
            continue;
        if (bi > first)
            renderStaticBlocks (set, first, bi - first, sums, n, false);
        renderRampingBlock (b, set.states[bi], sums, n);
        if (! b.ramping) // landed: the lane kernel takes it from the next chunk on
            refreshQuad (set, bi);
        set.anyRamping = set.anyRamping || b.ramping;
        first = bi + 1;
    }
    if (set.blockCount > first)
        renderStaticBlocks (set, first, set.blockCount - first, sums, n, false);
}
} // namespace qv::room
