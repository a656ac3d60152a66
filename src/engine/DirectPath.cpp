/*
 * Renders the direct sound by writing both input channels into power-of-two history rings and
 * reading each tap back through cubic Lagrange interpolation, a one-pole filter and a gain into
 * its output channel. prepare sizes the rings and fade tables, and loadFirst starts a design from
 * cleared history. install hands later designs to apply, which either retargets the current taps
 * for an in-place glide or loads them into `next` for a cross-fade; a design arriving mid-fade
 * waits in pendingDesign. process writes the input, then rests, renders a whole steady chunk, or
 * runs per sample. statesStale links resting chunks to rebuildStates.
 */
#include "engine/DirectPath.h"

#include "engine/ResidentMemory.h"
#include "engine/CrossFade.h"
#include "rt/Lagrange3.h"
#include "rt/RealtimeLimits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qv::room
{
namespace
{
// Smallest power of two not below samples (1 when samples <= 1), e.g. 100 gives 128, so that `mask
// = length - 1` wraps any index with a single AND.
std::int32_t lengthAtLeast (std::int64_t samples) noexcept
{
    std::int64_t length = 1;
    while (length < samples)
        length <<= 1;
    return static_cast<std::int32_t> (length);
}

std::int32_t samplesOf (double seconds, double rate) noexcept
{
    // Rounds to the nearest sample but never below 1, so fade and window lengths are nonzero and
    // the divisions by them stay defined; 0.04 s at 48000 gives 1920.
    return static_cast<std::int32_t> (std::max (1L, std::lround (seconds * rate)));
}

// A delay's whole samples and the cubic Lagrange weights of its fraction for the samples at delay
// whole - 1 .. whole + 2 (w[0] .. w[3]).
struct Lagrange
{
    std::int32_t whole;
    std::array<float, 4> w;
};

Lagrange lagrangeAt (double delay) noexcept
{
    // The delay is at least 1 for accepted taps, so floor leaves a fraction in [0, 1); e.g. 5.3
    // gives whole 5 and weights for 0.3.
    const double whole = std::floor (delay);
    return { static_cast<std::int32_t> (whole), rt::lagrange3Weights (static_cast<float> (delay - whole)) };
}

// One interpolated sample from the samples at delay whole, whole - 1, whole + 1 and whole + 2, added
// in that order.
float interpolate (const std::array<float, 4>& w, float x0, float x1, float xm1, float xm2) noexcept
{
    return w[1] * x0 + w[0] * x1 + w[2] * xm1 + w[3] * xm2;
}
} // namespace

void DirectPath::prepare (double rate, double capacitySeconds)
{
    sampleRate = rate;
    // Both thresholds scale with the rate: at 48000 a glide allows a 96-sample move and a linear
    // fade a move under 9.6 samples.
    jumpThreshold = 0.002 * rate;
    linearThreshold = 0.0002 * rate;
    fadeExponent = crossFadeExponent();
    bufferLength = lengthAtLeast (static_cast<std::int64_t> (capacitySeconds * rate) + rt::kHistoryMargin);
    mask = bufferLength - 1;
    // Keeps the largest accepted delay 132 samples short of the ring, so a read at up to delay + 2
    // from any position of a chunk of at most 128 samples stays clear of that chunk's writes.
    capacity = static_cast<double> (bufferLength) - 132.0;
    for (auto& b : buffers)
        assignResident (b, static_cast<std::size_t> (bufferLength));
    fadeLength = samplesOf (0.04, rate);
    sineFade.prepare (fadeLength, false, fadeExponent);
    windowLength = samplesOf (0.02, rate);
    assignResident (window, static_cast<std::size_t> (windowLength) + 1);
    // A raised cosine sampled at windowLength + 1 points, running from exactly 0 at i = 0 to
    // exactly 1 at i = windowLength.
    for (std::int32_t i = 0; i <= windowLength; ++i)
        window[static_cast<std::size_t> (i)] =
            static_cast<float> (0.5 - 0.5 * std::cos (std::numbers::pi * i / windowLength));
    writePos = 0;
    fadePos = 0;
    current = TapSet {};
    next = TapSet {};
    fading = pending = linearFade = false;
    statesStale = false;
}

bool DirectPath::accepts (const rvb::room::DirectPathDesign& d) const noexcept
{
    if (d.tapCount < 0 || d.tapCount > rvb::room::kMaxDirectTaps)
        return false;
    for (int i = 0; i < d.tapCount; ++i)
    {
        const auto& t = d.taps[static_cast<std::size_t> (i)];
        // Written as a negated range test so a NaN delay fails it too.
        if (! (t.delay >= 1.0 && t.delay <= capacity))
            return false;
        if ((t.capsule != 0 && t.capsule != 1) || (t.end != 0 && t.end != 1))
            return false;
    }
    return true;
}

void DirectPath::load (TapSet& set, const rvb::room::DirectPathDesign& d) noexcept
{
    set.count = d.tapCount;
    for (int i = 0; i < d.tapCount; ++i)
    {
        const auto& src = d.taps[static_cast<std::size_t> (i)];
        auto& t = set.taps[i];
        t.capsule = src.capsule;
        t.end = src.end;
        // A freshly loaded tap sits at its targets with no ramp pending.
        t.delay = t.targetDelay = src.delay;
        t.gain = t.targetGain = src.gain;
        t.startGain = 0.0f;
        t.rampLeft = 0;
        t.b0 = t.targetB0 = src.b0;
        t.pole = t.targetPole = src.pole;
        t.filterState = 0.0f;
        t.startB0 = t.startPole = 0.0f;
    }
}

bool DirectPath::loadFirst (const rvb::room::DirectPathDesign& d) noexcept
{
    // An unprepared path (bufferLength 0) or a rejected design leaves every state untouched.
    if (bufferLength == 0 || ! accepts (d))
        return false;
    for (auto& b : buffers)
        std::fill (b.begin(), b.end(), 0.0f);
    load (current, d);
    next.count = 0;
    fading = pending = false;
    statesStale = false;
    writePos = 0;
    fadePos = 0;
    return true;
}

void DirectPath::install (const rvb::room::DirectPathDesign& d) noexcept
{
    if (bufferLength == 0 || ! accepts (d))
        return;
    // Only the latest design is kept while fading; it is applied when the fade completes in
    // process.
    if (fading)
    {
        pendingDesign = d;
        pending = true;
        return;
    }
    apply (d);
}

void DirectPath::apply (const rvb::room::DirectPathDesign& d) noexcept
{
    // Gliding needs the same tap count, routing and every delay within jumpThreshold; at 48000 a
    // tap moving from 5 to 50 samples glides, while moving to 200 forces a cross-fade.
    bool glide = d.tapCount == current.count;
    for (int i = 0; glide && i < d.tapCount; ++i)
    {
        const auto& src = d.taps[static_cast<std::size_t> (i)];
        const auto& t = current.taps[i];
        glide = src.capsule == t.capsule && src.end == t.end && std::abs (src.delay - t.delay) <= jumpThreshold;
    }
    if (glide)
    {
        for (int i = 0; i < d.tapCount; ++i)
        {
            const auto& src = d.taps[static_cast<std::size_t> (i)];
            auto& t = current.taps[i];
            t.targetDelay = src.delay;
            // A ramp restarts only when some target changed, and it starts from the tap's present
            // interpolated values, so an interrupted ramp carries on without a step.
            if (src.gain != t.targetGain || src.b0 != t.targetB0 || src.pole != t.targetPole)
            {
                t.startGain = t.gain;
                t.startB0 = t.b0;
                t.startPole = t.pole;
                t.targetGain = src.gain;
                t.targetB0 = src.b0;
                t.targetPole = src.pole;
                t.rampLeft = windowLength;
            }
        }
        return;
    }

    // Any tap count change or delay move of linearThreshold or more selects the sine-law fade
    // instead.
    linearFade = d.tapCount == current.count;
    for (int i = 0; linearFade && i < d.tapCount; ++i)
        linearFade = std::abs (d.taps[static_cast<std::size_t> (i)].delay - current.taps[i].delay) < linearThreshold;
    load (next, d);
    // The outgoing taps stop slewing and hold their present delays for the length of the fade.
    for (int i = 0; i < current.count; ++i)
        current.taps[i].targetDelay = current.taps[i].delay;
    fadePos = 0;
    fading = true;
}

void DirectPath::renderTap (TapState& t, std::int32_t pos, float weight, float acc[2]) noexcept
{
    // The delay approaches its target by at most kSlewSamples per sample.
    t.delay += std::clamp (t.targetDelay - t.delay, -rt::kSlewSamples, rt::kSlewSamples);
    if (t.rampLeft > 0)
    {
        // The first ramped sample reads window[1]; at rampLeft 0 the values snap to the targets
        // exactly rather than keeping interpolation residue.
        --t.rampLeft;
        if (t.rampLeft == 0)
        {
            t.gain = t.targetGain;
            t.b0 = t.targetB0;
            t.pole = t.targetPole;
        }
        else
        {
            const float w = window[static_cast<std::size_t> (windowLength - t.rampLeft)];
            t.gain = t.startGain + (t.targetGain - t.startGain) * w;
            t.b0 = t.startB0 + (t.targetB0 - t.startB0) * w;
            t.pole = t.startPole + (t.targetPole - t.startPole) * w;
        }
    }
    const auto [d, w] = lagrangeAt (t.delay);
    const float* b = buffers[t.end].data();
    // Masking lets pos - d fall below zero and wrap into the ring's older samples.
    const float value = interpolate (w, b[(pos - d) & mask], b[(pos - d + 1) & mask], b[(pos - d - 1) & mask],
                                     b[(pos - d - 2) & mask]);
    // One-pole recursion y = b0 x + pole y[n-1], whose state carries across chunks.
    t.filterState = value * t.b0 + t.pole * t.filterState;
    acc[t.capsule] += weight * t.gain * t.filterState;
}

bool DirectPath::steady (const TapSet& set) noexcept
{
    for (int k = 0; k < set.count; ++k)
        if (set.taps[k].delay != set.taps[k].targetDelay || set.taps[k].rampLeft > 0)
            return false;
    return true;
}

void DirectPath::renderSteady (float* outL, float* outR, int n, bool active) noexcept
{
    // Nothing moves, so each tap's interpolation weights hold for the chunk: the same arithmetic
    // as renderTap with its weight of 1, but the taps' recursions run side by side.
    float value[rvb::room::kMaxDirectTaps][rt::kChunk];
    float b0[rvb::room::kMaxDirectTaps], pole[rvb::room::kMaxDirectTaps], gain[rvb::room::kMaxDirectTaps];
    float state[rvb::room::kMaxDirectTaps];
    const int count = current.count;
    for (int k = 0; k < count; ++k)
    {
        const auto& t = current.taps[k];
        const auto [d, w] = lagrangeAt (t.delay);
        const float* b = buffers[t.end].data();
        float x[rt::kChunk + 3];
        // n + 3 contiguous samples are copied once; for output i, x[i + 2] holds the sample at
        // delay d, x[i + 3] at d - 1, x[i + 1] at d + 1 and x[i] at d + 2.
        const std::int32_t first = writePos - d - 2;
        for (int j = 0; j < n + 3; ++j)
            x[j] = b[(first + j) & mask];
        for (int i = 0; i < n; ++i)
            value[k][i] = interpolate (w, x[i + 2], x[i + 3], x[i + 1], x[i]);
        b0[k] = t.b0;
        pole[k] = t.pole;
        gain[k] = 1.0f * t.gain;
        state[k] = t.filterState;
    }
    for (int i = 0; i < n; ++i)
    {
        float acc[2] { 0.0f, 0.0f };
        for (int k = 0; k < count; ++k)
        {
            state[k] = value[k][i] * b0[k] + pole[k] * state[k];
            acc[current.taps[k].capsule] += gain[k] * state[k];
        }
        // When inactive the filter states still advance, so later chunks continue from correct
        // states.
        if (active)
        {
            outL[i] = acc[0];
            outR[i] = acc[1];
        }
    }
    for (int k = 0; k < count; ++k)
        current.taps[k].filterState = state[k];
}

void DirectPath::rebuildStates() noexcept
{
    // The taps stood still, so each one's weights held; the recursion over the last kRebuild
    // samples from zero gives its state to far below a float's resolution.
    for (int k = 0; k < current.count; ++k)
    {
        auto& t = current.taps[k];
        const auto [d, w] = lagrangeAt (t.delay);
        const float* b = buffers[t.end].data();
        float state = 0.0f;
        // Reads the 128 positions just before writePos, which the rebuild in process runs ahead of
        // this chunk's writes.
        for (std::int32_t p = writePos - kRebuild; p < writePos; ++p)
        {
            const std::int32_t first = p - d - 2;
            const float value = interpolate (w, b[(first + 2) & mask], b[(first + 3) & mask], b[(first + 1) & mask],
                                             b[first & mask]);
            state = value * t.b0 + t.pole * state;
        }
        t.filterState = state;
    }
}

void DirectPath::process (const float* inL, const float* inR, float* outL, float* outR, int n,
                          bool flushDenormals, bool active) noexcept
{
    if (bufferLength == 0)
    {
        if (active)
        {
            std::fill (outL, outL + n, 0.0f);
            std::fill (outR, outR + n, 0.0f);
        }
        return;
    }
    // Every path below stores all n output samples when active.
    const int chunk = n;
    // Unheard and unchanging, the taps need not run: only their filter states would move, and
    // those forget their start within a chunk, so they are rebuilt from the history when the
    // taps are next heard or changed (before this chunk's input overwrites the oldest samples).
    const bool still = ! fading && steady (current);
    // Idle means nothing is heard and nothing is changing, so the whole chunk can be skipped.
    const bool idle = ! active && still;
    // Must precede the writes below, which overwrite the oldest history that the rebuild reads.
    if (! idle && statesStale)
        rebuildStates();
    // Staleness persists across consecutive idle chunks and clears once a chunk renders.
    statesStale = idle;
    for (int i = 0; i < n; ++i)
    {
        const auto pos = static_cast<std::size_t> ((writePos + i) & mask);
        buffers[0][pos] = inL[i];
        buffers[1][pos] = inR[i];
    }
    // Setting n to 0 skips the per-sample loop; chunk still carries the real length for advancing
    // writePos.
    if (idle)
        n = 0;
    else if (still)
    {
        renderSteady (outL, outR, n, active);
        n = 0; // done; the per-sample path below is for glides and cross-fades
    }
    for (int i = 0; i < n; ++i)
    {
        float currentWeight = 1.0f, nextWeight = 0.0f;
        if (fading)
        {
            // The linear fade evaluates the weights on the fraction of the fade done; the sine-law
            // fade looks them up in the precomputed table.
            const auto w = linearFade ? crossFadeWeights (static_cast<double> (fadePos) / fadeLength, true, fadeExponent)
                                      : sineFade.at (fadePos);
            currentWeight = w.outgoing;
            nextWeight = w.incoming;
        }
        float acc[2] { 0.0f, 0.0f };
        const std::int32_t pos = writePos + i;
        for (int k = 0; k < current.count; ++k)
            renderTap (current.taps[k], pos, currentWeight, acc);
        if (fading)
        {
            for (int k = 0; k < next.count; ++k)
                renderTap (next.taps[k], pos, nextWeight, acc);
            // At the fade's end `next` becomes current, and a queued design is applied at once,
            // which may start another glide or fade.
            if (++fadePos >= fadeLength)
            {
                current = next;
                next.count = 0;
                fading = false;
                if (pending)
                {
                    pending = false;
                    apply (pendingDesign);
                }
            }
        }
        if (active)
        {
            outL[i] = acc[0];
            outR[i] = acc[1];
        }
    }
    // Advances by the original chunk length, since n may have been zeroed above.
    writePos = (writePos + chunk) & mask;
    // Clears tiny or non-finite states in both sets, including unused tap slots, only on chunks
    // that end on the 128-sample grid.
    if (flushDenormals)
        for (auto* set : { &current, &next })
            for (auto& t : set->taps)
                if (std::abs (t.filterState) < 1e-30f || ! std::isfinite (t.filterState)) // a NaN input must not stick
                    t.filterState = 0.0f;
}
} // namespace qv::room
