#pragma once

#include "plugin/Units.h"

#include <juce_core/juce_core.h>

// The keyboard's steps and the limits of the room's three dimensions, shared by the arrow keys, the
// typed lengths and the accessibility values of the room view's handles. Pure; any thread.
namespace qv::room::ui
{
// One arrow-key step in metres: an inch (a quarter with Shift, six with Alt) in imperial units,
// else 0.1 m (0.01 with Shift, 0.5 with Alt). Shift wins over Alt.
double stepFor (locale::Units, bool shift, bool alt) noexcept;

// The step assistive technology announces: an inch in imperial units, else 0.1 m.
double accessibleStepFor (locale::Units) noexcept;

// Limits of the dimension a kind edits (left or right wall: width 2..20 m; ceiling: height
// 2.1..10 m with the parameter's single-precision 2.1; back wall: depth 2..25 m); empty otherwise.
juce::Range<double> dimensionLimitsFor (int kind) noexcept;
} // namespace qv::room::ui
