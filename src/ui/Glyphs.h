#pragma once

#include <juce_graphics/juce_graphics.h>

// The small vector glyphs of the pill buttons and chips, on a grid of 16 units across the box.
namespace qv::ui
{
namespace glyph
{
enum Kind : int
{
    none = 0,
    chevronLeft = 1,
    chevronRight = 2,
    chevronDown = 3,
    chevronUp = 4,
    undoArrow = 5,
    redoArrow = 6,
    padlockOpen = 8,
    padlockClosed = 9,
    questionMark = 10,
    eighthNote = 13
};
} // namespace glyph

// Draws glyph `kind` in `colour`; unknown kinds draw nothing. [message]
void drawGlyph (juce::Graphics&, int kind, juce::Rectangle<float> box, juce::Colour colour);
} // namespace qv::ui
