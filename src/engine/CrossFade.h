#pragma once

#include "engine/ResidentMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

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
/** The weights of a fade of `length` steps at every position k / length (k = 0 .. length), made by
    crossFadeWeights itself, so that a look-up gives the same bits without a sine and a power per
    sample; positions past the end give the end's weights. */
class CrossFadeTable
{
public:
    /** [preparing thread] Allocates; length at least 1. */
    void prepare (std::int32_t fadeLength, bool linear, double exponent)
    {
        length = std::max<std::int32_t> (1, fadeLength);
        assignResident (table, static_cast<std::size_t> (length) + 1);
        for (std::int32_t k = 0; k <= length; ++k)
            table[static_cast<std::size_t> (k)] = crossFadeWeights (static_cast<double> (k) / length, linear, exponent);
    }

    /** [audio] The weights at min (k, length) / length; k at least 0, the table prepared. */
    CrossFadeWeights at (std::int32_t k) const noexcept { return table[static_cast<std::size_t> (std::min (k, length))]; }

private:
    std::vector<CrossFadeWeights> table;
    std::int32_t length = 1;
};
} // namespace qv::room
