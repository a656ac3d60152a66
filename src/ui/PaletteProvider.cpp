/*
 * Finds the palette for a component by walking up its parent chain to the nearest PaletteProvider.
 * It can also refresh a cached theme from that palette, reporting whether anything changed.
 */
#include "ui/PaletteProvider.h"

namespace qv::room::ui
{
const Palette& getPalette (const juce::Component* component)
{
    // The search starts at the component itself, so a provider finds its own palette. A null
    // argument skips the loop and gets the default.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* provider = dynamic_cast<const PaletteProvider*> (c))
            return provider->getPalette();

    // This is a function-local static, so it is built once, on first use, and every caller gets
    // the same reference.
    static const Palette defaultPalette = qv::ui::makePalette (qv::ui::makeTheme (qv::ui::kDefaultThemeIndex));
    return defaultPalette;
}

bool syncThemeFromPalette (Theme& theme, const juce::Component* component)
{
    const auto& current = getPalette (component).theme;
    // Only these five fields are compared. A palette that differs in any other field alone leaves
    // `theme` untouched and returns false.
    if (current.accent == theme.accent && current.background == theme.background && current.panel == theme.panel
        && current.text == theme.text && current.muted == theme.muted)
        return false;

    theme = current;
    return true;
}
} // namespace qv::room::ui
