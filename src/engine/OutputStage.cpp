/*
 * Turns the output settings into smoothed linear gains and applies them to stereo chunks. Each
 * GainSmoother runs a linear ramp toward its target, then a one-pole lag behind it. prepare must
 * run first: it sets the ramp length and lag coefficient, then snaps every gain to the defaults.
 * Per chunk, smoothEarlyLate builds the wet signal, and mix then narrows it, adds the direct
 * sound, crossfades against dry and applies the output level. Gains settled at 0 or 1 take
 * shortcuts that skip multiplies.
 */
#include "engine/OutputStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace qv::room
{
void GainSmoother::setTarget (double t, std::int32_t rampLength) noexcept
{
    // A ramp already heading for t carries on.
    if (t == target && (rampLength > 0 || remaining == 0))
        return;
    target = t;
    if (rampLength == 0)
    {
        ramp = value = t;
        step = 0.0;
        remaining = 0;
    }
    else
    {
        // The step starts from the current ramp position, so a retarget mid-ramp carries on from
        // there. For example, ramp 1.0 to target 0.5 over 2400 samples gives a step of about
        // -0.000208.
        step = (t - ramp) / rampLength;
        remaining = rampLength;
    }
}

void GainSmoother::snap() noexcept
{
    ramp = value = target;
    step = 0.0;
    remaining = 0;
}

float GainSmoother::next() noexcept
{
    if (remaining > 0)
    {
        --remaining;
        ramp += step;
        // Landing exactly on target clears the accumulated step rounding, so settledAt can match
        // exact values such as 0 or 1.
        if (remaining == 0)
            ramp = target;
    }
    if (value != ramp)
    {
        value += (ramp - value) * coefficient;
        // The lag is snapped only after the ramp ends; otherwise settled() would never become true
        // from an exponential approach.
        if (remaining == 0 && std::abs (value - ramp) <= 1e-9 * std::max (1.0, std::abs (ramp)))
            value = ramp;
    }
    return static_cast<float> (value);
}

void GainSmoother::fill (float* gains, int n) noexcept
{
    if (settled())
        std::fill (gains, gains + n, static_cast<float> (value));
    else
        for (int i = 0; i < n; ++i)
            gains[i] = next();
}

void OutputStage::prepare (double rate) noexcept
{
    sampleRate = rate;
    // 50 ms and at least one sample: 48000 Hz gives 2400.
    rampLength = static_cast<std::int32_t> (std::max (1L, std::lround (0.05 * rate)));
    // This is a one-pole with a 5 ms time constant: at 48000 Hz, 1 - exp(-1/240) ≈ 0.00416 per
    // sample.
    const double coefficient = 1.0 - std::exp (-1.0 / (0.005 * rate));
    for (auto* s : { &earlyGain, &lateGain, &widthGain, &directGain, &dryGain, &wetGain, &outputGain })
        s->coefficient = coefficient;
    setParams (OutputParams {}, true);
}

void OutputStage::setParams (const OutputParams& p, bool snapNow) noexcept
{
    const auto length = snapNow ? 0 : rampLength;
    // A positive balance lowers early and a negative one lowers late. For example, +6 dB gives
    // early ≈ 0.501 and late 1.
    const double early = p.earlyLateDb > 0.0 ? std::pow (10.0, -p.earlyLateDb / 20.0) : 1.0;
    const double late = p.earlyLateDb < 0.0 ? std::pow (10.0, p.earlyLateDb / 20.0) : 1.0;
    // std::clamp would pass a NaN through; a NaN width acts as 0 (mono), never as garbage.
    const double width = p.width > 0.0 ? std::min (p.width, 1.5) : 0.0;
    // Minus infinity (direct off) or NaN gives exactly 0, which directActive and mix test for.
    const double direct = std::isfinite (p.directDb) ? std::pow (10.0, p.directDb / 20.0) : 0.0;
    // Bypass forces mix 0, so dry is exactly 1 and wet exactly 0.
    const double m = p.bypass ? 0.0 : (p.mix > 0.0 ? std::min (p.mix, 1.0) : 0.0);
    // This is an equal-power law. The default 0.25 gives dry ≈ 0.924 and wet ≈ 0.383. The
    // endpoints are exact, so the copy shortcuts in mix can trigger.
    const double dry = m >= 1.0 ? 0.0 : std::cos (m * std::numbers::pi / 2.0);
    const double wet = m <= 0.0 ? 0.0 : (m >= 1.0 ? 1.0 : std::sin (m * std::numbers::pi / 2.0));
    const double output = p.bypass ? 1.0 : std::pow (10.0, p.outputDb / 20.0);

    earlyGain.setTarget (early, length);
    lateGain.setTarget (late, length);
    widthGain.setTarget (width, length);
    directGain.setTarget (direct, length);
    dryGain.setTarget (dry, length);
    wetGain.setTarget (wet, length);
    outputGain.setTarget (output, length);

    // setTarget returns early for an unchanged target even with length 0, leaving the lag still
    // moving. snap finishes it.
    if (snapNow)
        for (auto* s : { &earlyGain, &lateGain, &widthGain, &directGain, &dryGain, &wetGain, &outputGain })
            s->snap();
}

void OutputStage::scaleMoving (GainSmoother& s, float* l, float* r, int n) noexcept
{
    // The buffer holds one chunk, so n must not exceed rt::kChunk.
    float g[rt::kChunk];
    s.fill (g, n);
    for (int i = 0; i < n; ++i)
    {
        l[i] *= g[i];
        r[i] *= g[i];
    }
}

void OutputStage::smoothEarlyLate (float* earlyL, float* earlyR, float* lateL, float* lateR, int n) noexcept
{
    scale (earlyGain, earlyL, earlyR, n);
    scale (lateGain, lateL, lateR, n);
    for (int i = 0; i < n; ++i)
    {
        lateL[i] += earlyL[i];
        lateR[i] += earlyR[i];
    }
}

void OutputStage::mix (const float* dryL, const float* dryR, const float* wetL, const float* wetR,
                       const float* directL, const float* directR, float* outL, float* outR, int n) noexcept
{
    n = std::clamp (n, 0, rt::kChunk);
    // A width of 1 leaves the wet signal unchanged, so its mid/side pass is skipped.
    const bool narrowed = ! widthGain.settledAt (1.0);
    const bool withDirect = directL != nullptr && directR != nullptr && ! directGain.settledAt (0.0);
    // The wet signal is read in place unless the width or the direct sound change it; then the
    // first of them reads it and writes the private copy.
    float wl[rt::kChunk];
    float wr[rt::kChunk];
    if (narrowed)
    {
        float w[rt::kChunk];
        widthGain.fill (w, n);
        for (int i = 0; i < n; ++i)
        {
            // With L=1, R=0 and width 0, both channels become 0.5.
            const float mid = (wetL[i] + wetR[i]) * 0.5f;
            const float side = (wetL[i] - wetR[i]) * 0.5f * w[i];
            wl[i] = mid + side;
            wr[i] = mid - side;
        }
        wetL = wl;
        wetR = wr;
    }

    if (withDirect)
    {
        if (directGain.settled())
        {
            const auto g = static_cast<float> (directGain.value);
            for (int i = 0; i < n; ++i)
            {
                // When the signal was narrowed, wetL already points at wl. Each index is read
                // before it is written, so working in place is fine.
                wl[i] = wetL[i] + g * directL[i];
                wr[i] = wetR[i] + g * directR[i];
            }
        }
        else
        {
            float g[rt::kChunk];
            directGain.fill (g, n);
            for (int i = 0; i < n; ++i)
            {
                wl[i] = wetL[i] + g[i] * directL[i];
                wr[i] = wetR[i] + g[i] * directR[i];
            }
        }
        wetL = wl;
        wetR = wr;
    }

    if (dryGain.settledAt (1.0) && wetGain.settledAt (0.0))
    {
        // memmove is used because the output may be the dry buffers themselves.
        if (outL != dryL)
            std::memmove (outL, dryL, sizeof (float) * static_cast<std::size_t> (n));
        if (outR != dryR)
            std::memmove (outR, dryR, sizeof (float) * static_cast<std::size_t> (n));
    }
    else if (dryGain.settledAt (0.0) && wetGain.settledAt (1.0))
    {
        std::memcpy (outL, wetL, sizeof (float) * static_cast<std::size_t> (n));
        std::memcpy (outR, wetR, sizeof (float) * static_cast<std::size_t> (n));
    }
    else if (dryGain.settled() && wetGain.settled())
    {
        // The gains the smoothers would fill in, as constants.
        const auto d = static_cast<float> (dryGain.value), w = static_cast<float> (wetGain.value);
        for (int i = 0; i < n; ++i)
        {
            const float l = d * dryL[i] + w * wetL[i];
            const float r = d * dryR[i] + w * wetR[i];
            outL[i] = l;
            outR[i] = r;
        }
    }
    else
    {
        // Both smoothers advance sample by sample (dry first); their runs are independent.
        float d[rt::kChunk], w[rt::kChunk];
        // Each fill advances its smoother by n samples, keeping both in step with the audio.
        dryGain.fill (d, n);
        wetGain.fill (w, n);
        for (int i = 0; i < n; ++i)
        {
            const float l = d[i] * dryL[i] + w[i] * wetL[i];
            const float r = d[i] * dryR[i] + w[i] * wetR[i];
            outL[i] = l;
            outR[i] = r;
        }
    }

    // The output level comes last and scales dry and wet alike.
    scale (outputGain, outL, outR, n);
}
} // namespace qv::room
