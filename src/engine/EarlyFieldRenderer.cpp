/*
 * Keeps a power-of-two input history whose first kHistoryMargin samples are mirrored past its end,
 * and renders each chunk of early field from it along one of three paths in process: a block
 * rendered ahead at the grid's first chunk, a steady chunk from the current lane set, or a
 * cross-fade that mixes both lane sets. prepare sizes every buffer and window and clears the
 * state. install hands a fitting design to apply, or parks it in pendingDesign while a fade runs;
 * process applies that design when the fade ends. writePos, currentSet, the fade flags and the
 * ahead counters are shared by all paths, and each path advances writePos by n exactly once per
 * chunk.
 */
#include "engine/EarlyFieldRenderer.h"

#include "engine/ResidentMemory.h"
#include "engine/CpuFeatures.h"
#include "engine/CrossFade.h"
#include "rt/RealtimeLimits.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <immintrin.h>

// The early field's buffers, design installs, chunk processing and cross-fades. Lane matching and
// transitions are in EarlyFieldTransitions.cpp, the lanes' rendering in EarlyFieldLanes.cpp.
namespace qv::room
{
namespace
{
// What the old diffuser's tail takes in: silence.
constexpr float kSilence[rt::kChunk] {};

// out[i] = 0 + sum[i]: what adding the sums to silence gives (a -0 becomes +0), eight at a time.
__attribute__ ((target ("avx"))) void startFromSilenceAvx (const float* sum, float* out, int n) noexcept
{
    // Adding to +0 turns any -0 into +0, so this path and the plain loop in writeSums give the
    // same bits.
    const __m256 zero = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, _mm256_add_ps (zero, _mm256_loadu_ps (sum + i)));
    // Clears the upper halves of the AVX registers before the scalar tail and the caller's SSE
    // code, which avoids the transition cost between the two.
    _mm256_zeroupper();
    for (; i < n; ++i)
        out[i] = 0.0f + sum[i];
}

// Rounds to the nearest sample but never goes below 1, because fadeLength, windowLength and
// tailLength are later used as divisors. At 48 kHz, 0.04 s gives 1920 samples.
std::int32_t samplesOf (double seconds, double rate) noexcept
{
    return static_cast<std::int32_t> (std::max (1L, std::lround (seconds * rate)));
}
} // namespace

void EarlyFieldRenderer::prepare (double rate, double historySeconds, double allpassSeconds)
{
    sampleRate = rate;
    // The first feature that is allowed decides the form: fused, then avx, then plain.
    laneForm = fmaAllowed() ? LaneKernelForm::fused : (avxAllowed() ? LaneKernelForm::avx : LaneKernelForm::plain);
    // At 48 kHz these come to 96 and 9.6 samples, the header's defaults.
    jumpThreshold = 0.002 * rate;
    linearThreshold = 0.0002 * rate;
    fadeExponent = crossFadeExponent();
    // The length is rounded up to a power of two so that a position wraps with `& mask`. For
    // example, a need of 24128 samples doubles up to 32768, and mask becomes 32767.
    const auto needed = static_cast<std::int64_t> (historySeconds * rate) + rt::kHistoryMargin;
    std::int64_t length = 1;
    while (length < needed)
        length <<= 1;
    bufferLength = static_cast<std::int32_t> (length);
    mask = bufferLength - 1;
    // The first kHistoryMargin samples are written twice, bufferLength apart, so that a chunk's
    // reads (at most kHistoryMargin samples from a position below bufferLength) never wrap.
    for (auto& m : mirror)
        assignResident (m, static_cast<std::size_t> (bufferLength) + rt::kHistoryMargin);
    writePos = 0;
    // The predelay holds 2 ms and at least one sample, which is 96 samples at 48 kHz.
    predelayCapacity = static_cast<std::int32_t> (std::max (1L, std::lround (0.002 * rate)));
    allpassCapacity = static_cast<std::int32_t> (std::max (1.0, std::ceil (allpassSeconds * rate)));
    for (auto& d : diffusers)
        d.prepare (predelayCapacity, allpassCapacity, avxAllowed());
    fadeLength = samplesOf (0.04, rate);
    sineFade.prepare (fadeLength, false, fadeExponent);
    windowLength = samplesOf (0.02, rate);
    tailLength = samplesOf (0.08, rate);
    assignResident (tailWindow, static_cast<std::size_t> (tailLength));
    // Indexed by the number of samples left. The value is 0 at index 0 and rises toward 1.
    // runOldTail reads it with a pre-decremented tailLeft, so the old diffuser's gain starts near
    // 1 and falls to 0.
    for (std::int32_t left = 0; left < tailLength; ++left)
        tailWindow[static_cast<std::size_t> (left)] =
            static_cast<float> (0.5 - 0.5 * std::cos (left * std::numbers::pi / tailLength));
    // Holds windowLength + 1 points, so both ends of the raised cosine are included: 0 at index 0
    // and exactly 1 at index windowLength.
    assignResident (window, static_cast<std::size_t> (windowLength) + 1);
    for (std::int32_t i = 0; i <= windowLength; ++i)
        window[static_cast<std::size_t> (i)] =
            static_cast<float> (0.5 - 0.5 * std::cos (std::numbers::pi * i / windowLength));
    // Both lane sets are left empty, so process renders silence until loadFirst or install
    // provides lanes.
    for (auto& s : sets)
        s = LaneSet {};
    currentSet = 0;
    fadePos = 0;
    fading = pending = linearFade = restartPending = false;
    oldDiffuser = -1;
    tailLeft = 0;
    aheadLength = aheadUsed = gridPhase = 0;
    design = rvb::room::EarlyFieldDesign {};
}

bool EarlyFieldRenderer::fitsCapacity (const rvb::room::EarlyFieldDesign& d) const noexcept
{
    // Not prepared yet: nothing fits.
    if (bufferLength == 0)
        return false;
    // Uses the same sizing as prepare. The negated comparison also rejects a NaN history length.
    if (! (std::trunc (d.historySeconds * sampleRate) + rt::kHistoryMargin <= bufferLength))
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
        // Both capsule and end index arrays of two, so any value other than 0 or 1 is refused.
        if ((lane.capsule != 0 && lane.capsule != 1) || (lane.end != 0 && lane.end != 1))
            return false;
        // Written negated so that a NaN delay fails along with a negative one.
        if (! (lane.delay >= 0.0 && std::floor (lane.delay) + 130.0 <= bufferLength))
            return false;
    }
    return true;
}

void EarlyFieldRenderer::install (const rvb::room::EarlyFieldDesign& d) noexcept
{
    // A design that does not fit is dropped silently, and the current one keeps playing.
    if (! fitsCapacity (d))
        return;
    if (fading)
    {
        // A later offer overwrites this one, so only the last design offered during a fade gets
        // applied.
        pendingDesign = d;
        pending = true;
        return;
    }
    // A pending ahead block is undone first, so that the filter states and the diffuser match a
    // chunk-by-chunk render before apply changes the lanes.
    if (aheadLength > 0)
        dropAhead();
    apply (d);
}

void EarlyFieldRenderer::runOldTail (const float* in0, const float* in1, float* out0, float* out1, int n) noexcept
{
    if (oldDiffuser < 0)
        return;
    float y0[rt::kChunk], y1[rt::kChunk];
    // The old diffuser runs for the whole chunk even after its gain has reached 0 partway through.
    diffusers[oldDiffuser].process (in0, in1, y0, y1, n, true);
    for (int i = 0; i < n && tailLeft >= 1; ++i)
    {
        const float g = tailWindow[static_cast<std::size_t> (--tailLeft)];
        out0[i] += g * y0[i];
        out1[i] += g * y1[i];
    }
    // Freeing the slot lets startCrossFade carry out a design that is waiting in restartPending.
    if (tailLeft == 0)
        oldDiffuser = -1;
}

void EarlyFieldRenderer::flushStates (LaneSet& set) noexcept
{
    // Tiny or non-finite states become 0 (a NaN input must not stick; NaN fails both comparisons).
    const __m128 tiny = _mm_set1_ps (1e-30f), largest = _mm_set1_ps (FLT_MAX);
    // Clearing the sign bit gives each state's magnitude.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    for (int bi = 0; bi < set.blockCount; ++bi)
    {
        float* s = set.states[bi];
        const __m128 v = _mm_loadu_ps (s), a = _mm_and_ps (v, magnitude);
        // A state is kept only when 1e-30 <= |v| <= FLT_MAX. Infinities exceed FLT_MAX and NaN
        // fails both comparisons, so all of these become +0.
        _mm_storeu_ps (s, _mm_and_ps (v, _mm_and_ps (_mm_cmpge_ps (a, tiny), _mm_cmple_ps (a, largest))));
    }
}

void EarlyFieldRenderer::writeSums (const float* const (&sums)[2], float* const (&out)[2], int n) const noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        // Both branches compute 0 + sum, so the choice of branch never changes the output.
        if (laneForm != LaneKernelForm::plain)
            startFromSilenceAvx (sums[c], out[c], n);
        else
            for (int i = 0; i < n; ++i)
                out[c][i] = 0.0f + sums[c][i];
    }
}

void EarlyFieldRenderer::takeAhead (float* earlyL, float* earlyR, int n) noexcept
{
    // Only while an old diffuser rings out: the block's specular sums, then this chunk's diffusion.
    writePos = (writePos + n) & mask;
    for (int i = 0; i < n; ++i)
    {
        earlyL[i] += ahead.specular[0][aheadUsed + i];
        earlyR[i] += ahead.specular[1][aheadUsed + i];
    }
    // Diffusion runs per chunk rather than ahead, because the old diffuser's tail has to be added
    // chunk by chunk alongside it.
    diffusers[sets[currentSet].diffuserIndex].process (ahead.scattered[0] + aheadUsed, ahead.scattered[1] + aheadUsed,
                                                       earlyL, earlyR, n, false);
    runOldTail (kSilence, kSilence, earlyL, earlyR, n);
    aheadUsed += n;
    // Once the whole block has been handed out, a length of 0 marks that nothing is ahead.
    if (aheadUsed == aheadLength)
        aheadLength = aheadUsed = 0;
}

EarlyFieldRenderer::Output EarlyFieldRenderer::process (const float* inL, const float* inR, float* earlyL, float* earlyR,
                                                        int n, bool flushDenormals) noexcept
{
    // Lengths outside [0, kChunk] are clamped. An unprepared renderer or an empty chunk returns
    // zeroed buffers.
    n = std::clamp (n, 0, rt::kChunk);
    Output result { earlyL, earlyR };
    const auto clearOutput = [&] {
        std::fill (earlyL, earlyL + n, 0.0f);
        std::fill (earlyR, earlyR + n, 0.0f);
    };
    if (bufferLength == 0 || n == 0)
    {
        clearOutput();
        return result;
    }
    const float* in[2] { inL, inR };
    // For example, with bufferLength 32768, writePos 32700 and n 128, the first 68 samples go to
    // the end of the history and the other 60 go to its start.
    const int first = std::min (n, bufferLength - writePos); // before the write position wraps
    for (int c = 0; c < 2; ++c)
    {
        float* m = mirror[c].data();
        std::copy (in[c], in[c] + first, m + writePos);
        std::copy (in[c] + first, in[c] + n, m);
        // The history's first samples again after its end, so that no read wraps.
        if (writePos < rt::kHistoryMargin)
            std::copy (in[c], in[c] + std::min (first, rt::kHistoryMargin - writePos), m + writePos + bufferLength);
        if (first < n)
            std::copy (in[c] + first, in[c] + n, m + bufferLength);
    }

    // A block rendered ahead no longer holds when a restart waits or when this chunk would overrun
    // the block.
    if (aheadLength > 0 && (restartPending || aheadUsed + n > aheadLength))
        dropAhead();
    // A restart that waits on the old diffuser's tail is retried at each chunk outside a fade.
    // startCrossFade sets the flag again while the tail still rings.
    if (! fading && restartPending)
        startCrossFade (design);

    auto& current = sets[currentSet];
    if (! fading)
    {
        // Only a chunk that opens a grid block, is shorter than kChunk, has no restart waiting and
        // has no ramping lanes may render ahead. renderAhead can still decline, in which case
        // aheadLength stays 0.
        if (aheadLength == 0 && gridPhase == 0 && n < rt::kChunk && aheadAllowed && ! restartPending
            && ! current.anyRamping)
            renderAhead (current, n);
        // The caller's buffers are left untouched. The result points into aheadTotal, which stays
        // valid until the next call.
        if (aheadLength > 0 && diffusedAhead)
        {
            // the block's own samples in place of the caller's buffers
            result = { aheadTotal[0] + aheadUsed, aheadTotal[1] + aheadUsed };
            writePos = (writePos + n) & mask;
            aheadUsed += n;
            if (aheadUsed == aheadLength)
                aheadLength = aheadUsed = 0;
        }
        else if (aheadLength > 0)
        {
            clearOutput();
            takeAhead (earlyL, earlyR, n);
        }
        else
        {
            Sums sums;
            renderSet (current, sums, n);
            writePos = (writePos + n) & mask;
            // writeSums overwrites the caller's buffers, so this path needs no clearOutput before
            // the diffuser's output is added.
            writeSums ({ sums.specular[0], sums.specular[1] }, { earlyL, earlyR }, n);
            diffusers[current.diffuserIndex].process (sums.scattered[0], sums.scattered[1], earlyL, earlyR, n, false);
            // The old diffuser, if any is still ringing, gets silence as input.
            runOldTail (kSilence, kSilence, earlyL, earlyR, n);
        }
    }
    else
    {
        // Both sets' sums are added into the output below, so the output starts from zero.
        clearOutput();
        auto& other = sets[1 - currentSet];
        float oldWeight[rt::kChunk], newWeight[rt::kChunk];
        for (int i = 0; i < n; ++i)
        {
            // p is capped at 1, so that the linear weights stay at their end values if a chunk
            // runs past fadeLength.
            const double p = std::min (static_cast<double> (fadePos + i) / fadeLength, 1.0);
            const auto w = linearFade ? crossFadeWeights (p, true, fadeExponent) : sineFade.at (fadePos + i);
            oldWeight[i] = w.outgoing;
            newWeight[i] = w.incoming;
        }
        Sums a, b;
        // current is the outgoing set and other is the incoming one.
        renderSet (current, a, n);
        renderSet (other, b, n);
        writePos = (writePos + n) & mask;
        for (int i = 0; i < n; ++i)
        {
            earlyL[i] += oldWeight[i] * a.specular[0][i] + newWeight[i] * b.specular[0][i];
            earlyR[i] += oldWeight[i] * a.specular[1][i] + newWeight[i] * b.specular[1][i];
        }
        // When both sets share a diffuser, it receives one mix of both scattered sums.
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
            // When the diffuser changes, the new one gets only the incoming scattered sums, and
            // the old one receives the outgoing sums through runOldTail, which also applies the
            // tail window.
            diffusers[other.diffuserIndex].process (b.scattered[0], b.scattered[1], earlyL, earlyR, n, false);
            runOldTail (a.scattered[0], a.scattered[1], earlyL, earlyR, n);
        }
        fadePos += n;
        // At the end of the fade the outgoing set is emptied and the sets swap. A design parked
        // meanwhile is then applied, which may glide or start another fade.
        if (fadePos >= fadeLength)
        {
            current.blockCount = 0;
            current.rowsCurrent = current.anyRamping = false;
            currentSet = 1 - currentSet;
            fading = false;
            if (pending)
            {
                pending = false;
                apply (pendingDesign);
            }
        }
    }

    // gridPhase counts the samples since the last chunk that ended on the grid. renderAhead is
    // tried only when it is 0.
    gridPhase = flushDenormals ? 0 : gridPhase + n;
    if (flushDenormals)
    {
        // A block rendered ahead that would reach past this grid point is undone, so that the
        // flushed states are this sample's states.
        if (aheadLength > 0) // the grid came before the block's end: states back to this sample
            dropAhead();
        for (auto& s : sets)
            flushStates (s);
    }
    return result;
}

int EarlyFieldRenderer::playingLaneCount() const noexcept
{
    // Counts the active slots of the current set only. During a fade, the incoming lanes are not
    // counted.
    int count = 0;
    const auto& set = sets[currentSet];
    for (int bi = 0; bi < set.blockCount; ++bi)
        for (const bool a : set.blocks[static_cast<std::size_t> (bi)].active)
            count += a ? 1 : 0;
    return count;
}
} // namespace qv::room
