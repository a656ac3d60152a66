#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv::room::ui
{
// A path through the n points (xs[i], ys[i]) with the straight stretches merged: a point joins the
// current segment while the segment stays within 0.05 px of it, so a flat curve costs one line and
// every point lies within about 0.05 px of the path. n >= 1.
juce::Path simplifyPolyline (const float* xs, const float* ys, int n);
} // namespace qv::room::ui
