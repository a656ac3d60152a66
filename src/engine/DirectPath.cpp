#include "engine/DirectPath.h"

#include <algorithm>
#include <cmath>

namespace qv::room
{
void DirectPath::prepare (double rate, double capacitySeconds)
{
    sampleRate = rate;
    const auto needed = static_cast<std::int64_t> (capacitySeconds * rate) + 136;
    std::int64_t length = 1;
    while (length < needed)
        length <<= 1;
    bufferLength = static_cast<std::int32_t> (length);
    mask = bufferLength - 1;
    capacity = static_cast<double> (bufferLength) - 132.0;
    for (auto& h : history)
        h.assign (static_cast<std::size_t> (bufferLength), 0.0f);
    writePos = 0;
    tapCount = 0;
}

bool DirectPath::accepts (const rvb::room::DirectPathDesign& d) const noexcept
{
    if (d.tapCount < 0 || d.tapCount > rvb::room::kMaxDirectTaps)
        return false;
    for (int i = 0; i < d.tapCount; ++i)
    {
        const auto& t = d.taps[static_cast<std::size_t> (i)];
        if (! (t.delay >= 1.0 && t.delay <= capacity))
            return false;
        if ((t.capsule != 0 && t.capsule != 1) || (t.end != 0 && t.end != 1))
            return false;
    }
    return true;
}

void DirectPath::load (const rvb::room::DirectPathDesign& d) noexcept
{
    tapCount = d.tapCount;
    for (int i = 0; i < tapCount; ++i)
    {
        const auto& src = d.taps[static_cast<std::size_t> (i)];
        auto& t = taps[i];
        t.capsule = src.capsule;
        t.end = src.end;
        t.delay = static_cast<std::int32_t> (std::lround (src.delay));
        t.gain = src.gain;
        t.b0 = src.b0;
        t.pole = src.pole;
    }
}

bool DirectPath::loadFirst (const rvb::room::DirectPathDesign& d) noexcept
{
    if (! accepts (d))
        return false;
    for (auto& h : history)
        std::fill (h.begin(), h.end(), 0.0f);
    writePos = 0;
    load (d);
    for (auto& t : taps)
        t.state = 0.0f;
    return true;
}

void DirectPath::install (const rvb::room::DirectPathDesign& d) noexcept
{
    if (accepts (d))
        load (d);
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
    const float* in[2] { inL, inR };
    float* out[2] { outL, outR };
    if (active)
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
    }
    for (int i = 0; i < n; ++i)
    {
        const auto pos = (writePos + i) & mask;
        history[0][static_cast<std::size_t> (pos)] = in[0][i];
        history[1][static_cast<std::size_t> (pos)] = in[1][i];
        for (int k = 0; k < tapCount; ++k)
        {
            auto& t = taps[k];
            const float x = history[t.end][static_cast<std::size_t> ((pos - t.delay) & mask)];
            t.state = t.b0 * x + t.pole * t.state;
            if (active)
                out[t.capsule][i] += t.gain * t.state;
        }
    }
    writePos = (writePos + n) & mask;
    if (flushDenormals)
        for (auto& t : taps)
            if (std::abs (t.state) < 1e-30f || ! std::isfinite (t.state)) // a NaN input must not stick
                t.state = 0.0f;
}
} // namespace qv::room
