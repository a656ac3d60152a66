#include "ui/Placeholder.h"

#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"

namespace qv::room::ui
{
void paintPlaceholder (juce::Graphics& g, const juce::Component& c, const juce::String& name)
{
    // Takes the palette from the component's tree and paints over its whole local bounds.
    paintPlaceholder (g, getPalette (&c), c.getLocalBounds(), name);
}

void paintPlaceholder (juce::Graphics& g, const qv::ui::Palette& pal, juce::Rectangle<int> area, const juce::String& name)
{
    // Reduced by half a pixel so the 1 px outline sits fully inside `area`.
    const auto b = area.toFloat().reduced (0.5f);
    g.setColour (pal.panelFill);
    g.fillRoundedRectangle (b, 6.0f);
    g.setColour (pal.hairline);
    g.drawRoundedRectangle (b, 6.0f, 1.0f);
    g.setColour (pal.textMuted);
    g.setFont (qv::ui::uiFont (13.0f));
    g.drawText (name, area, juce::Justification::centred, true);
}
} // namespace qv::room::ui
