#include "ui/eq/EqBands.h"

#include <array>
#include <cmath>
#include <vector>

namespace qv::room::ui::eq
{
double nextSlope (double slopeDb) noexcept
{
    // The steps come from the design's candidate slopes that a band may take, snapped as the
    // parameter snaps them: 12, 18, 24, 30, 36, 48.
    constexpr std::array<double, 9> candidates { 6, 12, 18, 24, 30, 36, 48, 72, 96 };
    std::array<double, 9> steps {};
    size_t count = 0;
    for (double c : candidates)
    {
        if (c < 12.0 - 1.0e-6 || c > 48.0 + 1.0e-6)
            continue;
        const double snapped = std::clamp (std::round (c / 6.0) * 6.0, 12.0, 48.0);
        bool present = false;
        for (size_t i = 0; i < count; ++i)
            present = present || steps[i] == snapped;
        if (! present)
            steps[count++] = snapped;
    }
    for (size_t i = 0; i < count; ++i)
        if (steps[i] > slopeDb + 1.0e-6)
            return steps[i];
    return steps[0];
}
} // namespace qv::room::ui::eq
