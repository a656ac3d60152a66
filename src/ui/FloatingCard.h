#pragma once

#include "ui/Theme.h"

#include <juce_graphics/juce_graphics.h>

// The card that the settings popover and the help overlay paint under their content. [message]
namespace qv::room::ui
{
// Surface fill and strong hairline, corner 6, from the top of a component `width` wide down to
// `contentHeight` (the rest of the component stays transparent).
void paintFloatingCard (juce::Graphics&, const qv::ui::Palette&, int width, int contentHeight);

// A card's caption: upper-cased, muted, 10.5 px with extra kerning 0.06, left-aligned and
// vertically centred in `area`, never shortened.
void drawCardCaption (juce::Graphics&, const qv::ui::Palette&, const juce::String& text, juce::Rectangle<int> area);
} // namespace qv::room::ui
