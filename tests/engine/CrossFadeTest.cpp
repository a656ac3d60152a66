#include "engine/CrossFade.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace
{
using namespace qv::room;

// The renderers look their sine-law weights up instead of computing them per sample: every
// position, and every position past the end, must give the function's bits.
TEST (CrossFadeTable, GivesTheWeightsOfTheFunctionBitForBit)
{
    const double exponent = crossFadeExponent();
    for (const bool linear : { false, true })
        for (const std::int32_t length : { 1, 2, 441, 1764, 1920, 3840 })
        {
            SCOPED_TRACE (::testing::Message() << (linear ? "linear" : "sine") << ", length " << length);
            CrossFadeTable table;
            table.prepare (length, linear, exponent);
            for (std::int32_t k = 0; k <= length + 200; ++k)
            {
                const auto want = crossFadeWeights (std::min (static_cast<double> (k) / length, 1.0), linear, exponent);
                const auto got = table.at (k);
                ASSERT_EQ (std::bit_cast<std::uint32_t> (got.outgoing), std::bit_cast<std::uint32_t> (want.outgoing)) << k;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (got.incoming), std::bit_cast<std::uint32_t> (want.incoming)) << k;
            }
        }
}
} // namespace
