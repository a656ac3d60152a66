#include "engine/EarlyFieldRenderer.h"

#include <algorithm>
#include <cmath>

namespace qv::room
{
void EarlyFieldRenderer::prepare (double rate, double historySeconds, double allpassSeconds)
{
    sampleRate = rate;
    const auto needed = static_cast<std::int64_t> (historySeconds * rate) + 136;
    std::int64_t length = 1;
    while (length < needed)
        length <<= 1;
    bufferLength = static_cast<std::int32_t> (length);
    predelayCapacity = static_cast<std::int32_t> (std::max (1L, std::lround (0.002 * rate)));
    allpassCapacity = static_cast<std::int32_t> (std::max (1.0, std::ceil (allpassSeconds * rate)));
    laneCount = 0;
}

bool EarlyFieldRenderer::fitsCapacity (const rvb::room::EarlyFieldDesign& d) const noexcept
{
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

bool EarlyFieldRenderer::loadFirst (const rvb::room::EarlyFieldDesign& d) noexcept
{
    if (! fitsCapacity (d))
        return false;
    laneCount = d.laneCount;
    return true;
}

void EarlyFieldRenderer::install (const rvb::room::EarlyFieldDesign& d) noexcept
{
    if (fitsCapacity (d))
        laneCount = d.laneCount;
}

void EarlyFieldRenderer::process (const float*, const float*, float*, float*, int, bool) noexcept {}
} // namespace qv::room
