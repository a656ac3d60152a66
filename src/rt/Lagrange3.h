#pragma once

#include <array>

namespace qv::rt
{
// [any] Cubic Lagrange weights at fraction x for the samples at delay - 1, delay, delay + 1 and
// delay + 2 (callers that want the other order index backwards). Each weight's expression is fixed:
// bit-exact references and the SIMD kernels repeat its operations in this order.
template <typename T>
constexpr std::array<T, 4> lagrange3Weights (T x) noexcept
{
    const T one = 1, two = 2, six = 6;
    return { -x * (x - one) * (x - two) / six, (x + one) * (x - one) * (x - two) / two,
             -(x + one) * x * (x - two) / two, (x + one) * x * (x - one) / six };
}
} // namespace qv::rt
