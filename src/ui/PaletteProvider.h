#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::room::ui
{
using qv::ui::Palette;
using qv::ui::Theme;

// Hands the palette of a subtree of components to everything below it (the content panel is one).
class PaletteProvider
{
public:
    virtual ~PaletteProvider() = default;
    virtual const Palette& getPalette() const = 0;
};

// [message] The palette of the nearest PaletteProvider among the component and its parents; the
// process-wide unmuted Violet palette when there is none (or the component is null). Never copies.
const Palette& getPalette (const juce::Component* component);

// [message] Copies the theme of the component's palette into `theme` when its accent, background,
// panel, text or muted flag differ; returns whether it copied. Components that keep a look-and-feel
// of their own call it before painting.
bool syncThemeFromPalette (Theme& theme, const juce::Component* component);
} // namespace qv::room::ui
