#include "engine/LateRenderer.h"

#include <algorithm>

namespace qv::room
{
void LateRenderer::prepare (double rate, double, double, double)
{
    sampleRate = rate;
    reset();
}

void LateRenderer::reset() noexcept { installs = 0; }

bool LateRenderer::loadFirst (const rvb::room::LateDesign&) noexcept { return true; }

void LateRenderer::install (const rvb::room::LateDesign&) noexcept { ++installs; }

void LateRenderer::process (const float*, const float*, float* outL, float* outR, int n, bool) noexcept
{
    std::fill (outL, outL + n, 0.0f);
    std::fill (outR, outR + n, 0.0f);
}
} // namespace qv::room
