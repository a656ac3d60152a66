/*
 * Picks, cycles and eases the EQ plot's level range over the fixed step list, and lays out the dB
 * grid with signed whole-dB labels.
 */
#include "ui/eq/EqRange.h"

#include <cmath>

namespace qv::room::ui::eq
{
float rangeFor (float peakDb, float chosenDb, float factor) noexcept
{
    float largest = 30.0f;
    for (float step : kRangeStepsDb)
    {
        if (step < chosenDb - 1.0e-6f)
            continue;
        largest = step;
        // Steps below the chosen one are skipped, and the first remaining step that holds the peak
        // wins. With chosen 6, factor 1 and peak 8, step 6 fails and 12 is returned.
        if (peakDb <= step * factor + 1.0e-6f)
            return step;
    }
    return largest;
}

float nearestRangeStep (float rangeDb) noexcept
{
    float best = kRangeStepsDb[0];
    for (float step : kRangeStepsDb)
        if (std::abs (step - rangeDb) < std::abs (best - rangeDb))
            best = step;
    return best;
}

float nextRangeStep (float shownRangeDb) noexcept
{
    // The 0.5 dB slack matches a range that is still easing toward a step. Anything not near 6, 12
    // or 30, including 3, moves to 6.
    if (std::abs (shownRangeDb - 30.0f) <= 0.5f)
        return 3.0f;
    if (std::abs (shownRangeDb - 12.0f) <= 0.5f)
        return 30.0f;
    if (std::abs (shownRangeDb - 6.0f) <= 0.5f)
        return 12.0f;
    return 6.0f;
}

float easeRange (float eased, float target, double dtSeconds) noexcept
{
    // Closes 1 - e^(-dt/0.16) of the gap, about 63% after 0.16 s; a dt of 0 leaves the range
    // unchanged.
    return eased + (target - eased) * (float) (1.0 - std::exp (-dtSeconds / kRangeEaseSeconds));
}

std::vector<std::pair<float, juce::String>> dbGridLines (float topDb, float bottomDb, float targetRangeDb)
{
    const float r = targetRangeDb > 0.0f ? targetRangeDb : topDb;
    float step = 1.0f;
    if (r > 0.0f)
    {
        bool tabled = false;
        constexpr std::pair<float, float> table[] = { { 3.0f, 1.0f }, { 6.0f, 1.0f }, { 12.0f, 3.0f }, { 30.0f, 10.0f } };
        for (const auto& [range, tableStep] : table)
            if (std::abs (r - range) <= 0.001f)
            {
                step = tableStep;
                tabled = true;
            }
        // Other ranges take the largest spacing that splits them into at least four whole parts:
        // 24 gives 6 (four parts), because 8 and 12 give fewer.
        if (! tabled)
        {
            step = 1.0f;
            for (float h : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f, 12.0f, 15.0f, 20.0f, 24.0f, 30.0f })
            {
                const float n = r / h;
                if (h <= r && std::abs (n - std::round (n)) <= 1.0e-4f && std::round (n) >= 4.0f)
                    step = h;
            }
        }
    }

    std::vector<std::pair<float, juce::String>> lines;
    // The 1e-4 slack keeps a bound that is a multiple of the step despite float error: top 12,
    // bottom -12 and step 3 give lines from -12 to +12.
    const int first = (int) std::ceil (bottomDb / step - 1.0e-4f);
    const int last = (int) std::floor (topDb / step + 1.0e-4f);
    for (int i = first; i <= last; ++i)
    {
        const float value = (float) i * step;
        const int whole = (int) std::lround (value);
        lines.emplace_back (value, whole == 0 ? juce::String ("0") : whole > 0 ? "+" + juce::String (whole) : juce::String (whole));
    }
    return lines;
}
} // namespace qv::room::ui::eq
