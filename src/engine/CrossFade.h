#pragma once

#include <cmath>
#include <numbers>

namespace qv::room
{
/** Exponent of the sine-shaped cross-fade that puts each side at -4.5 dB half way. [any] */
inline double crossFadeExponent() noexcept
{
    return std::log (std::pow (10.0, -0.225)) / std::log (std::sqrt (0.5));
}

struct CrossFadeWeights
{
    float outgoing = 1.0f;
    float incoming = 0.0f;
};

/** Gains of the outgoing and the incoming side at `position` (0 start .. 1 end of the fade):
    linear, or a quarter sine raised to `exponent`. [audio] */
inline CrossFadeWeights crossFadeWeights (double position, bool linear, double exponent) noexcept
{
    if (linear)
        return { static_cast<float> (1.0 - position), static_cast<float> (position) };
    return { static_cast<float> (std::pow (std::sin ((1.0 - position) * std::numbers::pi / 2.0), exponent)),
             static_cast<float> (std::pow (std::sin (position * std::numbers::pi / 2.0), exponent)) };
}
} // namespace qv::room
