/*
 * Paints the rounded card that popovers draw under their content, and the muted upper-case
 * captions on it.
 */
#include "ui/FloatingCard.h"

#include "ui/Fonts.h"

namespace qv::room::ui
{
void paintFloatingCard (juce::Graphics& g, const qv::ui::Palette& pal, int width, int contentHeight)
{
    // The card is inset half a pixel, so its 1 px border falls on pixel centres inside the
    // component; std::max keeps a zero size from going negative.
    const juce::Rectangle<float> card (0.5f, 0.5f, (float) std::max (0, width - 1), (float) std::max (0, contentHeight - 1));
    g.setColour (pal.surface);
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (pal.hairlineStrong);
    g.drawRoundedRectangle (card, 6.0f, 1.0f);
}

void drawCardCaption (juce::Graphics& g, const qv::ui::Palette& pal, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (pal.textMuted);
    g.setFont (qv::ui::uiFont (10.5f).withExtraKerningFactor (0.06f));
    // The caption is never cut short with an ellipsis.
    g.drawText (text.toUpperCase(), area, juce::Justification::centredLeft, false);
}
} // namespace qv::room::ui
