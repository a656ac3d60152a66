#pragma once

// Helpers shared by the host tests.

#include <cstring>
#include <vector>

namespace qv::testhost::test
{
// The same channels, bit for bit.
inline bool sameSamples (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t c = 0; c < a.size(); ++c)
        if (a[c].size() != b[c].size() || std::memcmp (a[c].data(), b[c].data(), sizeof (float) * a[c].size()) != 0)
            return false;
    return true;
}
} // namespace qv::testhost::test
