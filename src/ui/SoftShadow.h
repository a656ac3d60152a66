#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qv::ui
{
// The shadow of juce::DropShadow::drawForPath (the path's coverage, offset, blurred by repeated
// three-pixel averages, 2 x radius passes each way, in the shadow's colour), composited as a
// coloured image instead of an alpha mask: JUCE 7's software renderer clips to an alpha mask line by
// line, which costs about ten times more than blending an image. Message thread.
void drawSoftShadow (juce::Graphics&, const juce::Path&, juce::Colour colour, int radius, juce::Point<int> offset);
} // namespace qv::ui
