/*
 * Runs the wet equaliser on each block: the voicing stage first, then the user stage, whose output
 * is cross-faded with the voicing output by a gain that follows a linear ramp passed through a
 * one-pole smoother. prepare resets both stages, loads both band sets and puts the blend at rest.
 * pushParams, once per host block, forwards changed user bands and starts a ramp when the on
 * switch flips. process then works through the block in chunks no longer than the scratch buffers,
 * feeding tap 0 before the blend and tap 1 after it.
 */
#include "engine/RoomPostEq.h"

#include "engine/CpuFeatures.h"
#include "engine/FloatModes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv::room
{
namespace
{
// Decides whether pushParams must hand the user bands over; one differing field in any band
// re-sends the whole set.
bool sameBand (const EqBandSettings& a, const EqBandSettings& b) noexcept
{
    // Doubles compared with ==: a NaN is never equal, so it is always handed on.
    return a.on == b.on && a.bypass == b.bypass && a.type == b.type && a.mode == b.mode
        && a.frequencyHz == b.frequencyHz && a.gainDb == b.gainDb && a.q == b.q && a.shape == b.shape
        && a.slopeDbPerOct == b.slopeDbPerOct;
}
} // namespace

RoomPostEq::RoomPostEq()
{
    // A 5 ms time constant at 48 kHz until prepare knows the rate: 1 - exp(-1/240) ≈ 0.00416 of
    // the gap per sample.
    smoothing = 1.0 - std::exp (-1.0 / (0.005 * 48000.0));
}

void RoomPostEq::setToneBands (const EqBandSettings& band1, const EqBandSettings& band2,
                               const EqBandSettings& band3) noexcept
{
    toneBands = { band1, band2, band3 };
}

void RoomPostEq::writeUserBlock (const PostEqParams& bands) noexcept
{
    EqParamBlock block;
    std::copy (bands.bands.begin(), bands.bands.end(), block.bands.begin());
    userEq.pushParams (block);
    lastBands = bands.bands;
}

void RoomPostEq::prepare (double sampleRateHz, const PostEqParams& bands, bool eqOn) noexcept
{
    // A zero, negative, NaN or infinite rate falls back to 48 kHz, so the ramp length and
    // smoothing below stay finite and positive.
    const double fs = sampleRateHz > 0.0 && std::isfinite (sampleRateHz) ? sampleRateHz : 48000.0;
    {
        const ScopedFloatModes flushDenormals (true);
        voicing.prepare (fs, 2);
        userEq.prepare (fs, 2);
        voicing.setWideCascades (avxAllowed());
        userEq.setWideCascades (avxAllowed());
    }

    EqParamBlock voicingBlock;
    std::copy (toneBands.begin(), toneBands.end(), voicingBlock.bands.begin());
    voicing.pushParams (voicingBlock);

    // 50 ms of samples, at least one: 48 kHz gives 2400, 44.1 kHz gives 2205; the floor keeps
    // pushParams' divisor above zero.
    rampLength = static_cast<int> (std::max (1LL, std::llround (0.05 * fs)));
    smoothing = 1.0 - std::exp (-1.0 / (0.005 * fs));
    // No ramp is running: the blend rests fully in or fully out, as eqOn says.
    rampValue = target = smoothed = eqOn ? 1.0 : 0.0;
    step = 0.0;
    remaining = 0;
    lastEqOn = eqOn;

    // The reset put the user stage back to its defaults, so the bands go in whether or not they
    // equal the last ones handed over.
    writeUserBlock (bands);
    enabled = true;
}

void RoomPostEq::pushParams (const PostEqParams& bands, bool eqOn) noexcept
{
    // The first band that differs sends the whole set once and ends the comparison.
    for (size_t i = 0; i < bands.bands.size(); ++i)
        if (! sameBand (bands.bands[i], lastBands[i]))
        {
            writeUserBlock (bands);
            break;
        }

    // Only a flip of the switch starts a ramp; repeating the same switch value leaves a running
    // ramp alone.
    if (eqOn == lastEqOn)
        return;
    lastEqOn = eqOn;
    const double t = eqOn ? 1.0 : 0.0;
    if (t == target)
        return;
    target = t;
    remaining = rampLength;
    // Example at 48 kHz: switching off from 1 gives step -1/2400; switching back on at 0.5 gives
    // step 0.5/2400, so the way back still takes 2400 samples.
    step = (t - rampValue) / rampLength; // a ramp under way restarts from where it is
}

void RoomPostEq::process (float* left, float* right, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        // Chunks never exceed rt::kChunk, the size of the scratch arrays blendStage copies into.
        const int len = std::min (n - done, rt::kChunk);
        float* l = left + done;
        // A null right channel makes the block mono; the tap then receives the left channel twice.
        float* r = right != nullptr ? right + done : nullptr;
        float* channels[2] = { l, r };
        const int channelCount = r != nullptr ? 2 : 1;

        voicing.process (channels, channelCount, len);
        const bool tapActive = tap != nullptr && tap->isActive();
        if (tapActive)
            tap->push (0, l, r != nullptr ? r : l, len);
        blendStage (l, r, len);
        if (tapActive)
            tap->push (1, l, r != nullptr ? r : l, len);
        done += len;
    }
}

void RoomPostEq::blendStage (float* left, float* right, int n) noexcept
{
    if (remaining == 0 && rampValue == 1.0 && smoothed == 1.0)
    {
        // Fully in: the filtered block is the block, so the user stage filters it in place.
        float* channels[2] = { left, right };
        userEq.process (channels, right != nullptr ? 2 : 1, n);
        return;
    }

    // The user stage always runs, so its states stay current while it is blended out.
    std::memcpy (scratchLeft.data(), left, sizeof (float) * static_cast<size_t> (n));
    if (right != nullptr)
        std::memcpy (scratchRight.data(), right, sizeof (float) * static_cast<size_t> (n));
    float* channels[2] = { scratchLeft.data(), scratchRight.data() };
    userEq.process (channels, right != nullptr ? 2 : 1, n);

    // Fully out: the block keeps the voicing output, and the user stage has already run on the
    // copies.
    if (remaining == 0 && rampValue == 0.0 && smoothed == 0.0)
        return;
    for (int i = 0; i < n; ++i)
    {
        if (remaining > 0)
        {
            rampValue += step;
            // The last ramp sample snaps to the target, so rounding from the repeated additions
            // cannot leave it short.
            if (--remaining == 0)
                rampValue = target;
        }
        if (smoothed != rampValue)
        {
            smoothed += (rampValue - smoothed) * smoothing;
            // Once the ramp is over, a gap within 1e-9 (relative above magnitude 1) snaps to the
            // ramp value, so the exact tests at the top can reach the fast paths.
            if (remaining == 0 && std::abs (smoothed - rampValue) <= 1e-9 * std::max (std::abs (rampValue), 1.0))
                smoothed = rampValue;
        }
        const auto e = static_cast<float> (smoothed);
        // e = 1 gives the user stage's output, e = 0 the voicing output unchanged.
        left[i] = e * scratchLeft[static_cast<size_t> (i)] + (1.0f - e) * left[i];
        if (right != nullptr)
            right[i] = e * scratchRight[static_cast<size_t> (i)] + (1.0f - e) * right[i];
    }
}
} // namespace qv::room
