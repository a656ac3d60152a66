#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>
#include <vector>

// The EQ plot's level range: the ranges a user can choose, the rule that widens the plot beyond
// the chosen range when the curve needs it, and the dB grid of a range. Pure functions.
namespace qv::room::ui::eq
{
inline constexpr std::array<float, 4> kRangeStepsDb { 3.0f, 6.0f, 12.0f, 30.0f };
inline constexpr double kRangeEaseSeconds = 0.16;

// The smallest step not below `chosen` that holds `peak` (with the steps scaled by `factor`);
// 30 when none does.
float rangeFor (float peakDb, float chosenDb, float factor) noexcept;

// The step nearest to a stored range; the smaller one on a tie.
float nearestRangeStep (float rangeDb) noexcept;

// The range chip's next choice after the range on screen: 3, 6, 12, 30 and back to 3.
float nextRangeStep (float shownRangeDb) noexcept;

// One easing step of the shown range toward its target over `dtSeconds` (time constant 0.16 s).
float easeRange (float eased, float target, double dtSeconds) noexcept;

// The dB grid of the plot: (value, label) pairs from bottomDb to topDb.
std::vector<std::pair<float, juce::String>> dbGridLines (float topDb, float bottomDb, float targetRangeDb);
} // namespace qv::room::ui::eq
