// The EQ overlay's readout card: which band it shows, its fade, its placement beside the node and
// its drawing, with the text forms of a band's values.

#include "ui/Clock.h"
#include "ui/Fonts.h"
#include "ui/eq/EqOverlayImpl.h"

#include <cmath>

namespace qv::room::ui
{
juce::String formatBandFrequency (double hz)
{
    // From 10 kHz up the value shows as whole kHz, so 12345 Hz reads 12 kHz.
    if (hz >= 10000.0)
        return juce::String ((long long) std::llround (hz / 1000.0)) + " kHz";
    // A value that reads as 1000 Hz (a stored 1 kHz comes back as 999.9999) is already kHz.
    if (std::llround (hz) >= 1000)
    {
        // Rounded to 10 Hz and printed with two decimals, then one trailing zero is dropped: 1500
        // Hz gives 1.50, then 1.5 kHz.
        auto text = juce::String ((double) std::llround (hz / 10.0) / 100.0, 2);
        if (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        return text + " kHz";
    }
    return juce::String ((long long) std::llround (hz)) + " Hz";
}

juce::String formatBandGain (double db)
{
    // A gain that would print as 0.0 is zeroed so it carries no plus sign: 0.04 reads 0.0 dB and
    // 0.06 reads +0.1 dB.
    if (std::abs (db) < 0.05)
        db = 0.0;
    return (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
}

juce::String bandTypeName (int type)
{
    static const char* const names[] = { "Bell", "Low shelf", "High shelf", "Low cut", "High cut", "Notch" };
    // Types outside 0 to 5 take the first or last name.
    return names[std::clamp (type, 0, 5)];
}

juce::Path makePowerGlyph()
{
    juce::Path arc;
    arc.addCentredArc (8.0f, 8.96f, 4.8f, 4.8f, 0.0f, 0.55f, 5.733185f, true);
    juce::Path glyph;
    // Both strokes become outlines, so drawReadout fills the whole symbol with one fillPath after
    // scaling it into the button.
    juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (glyph, arc);

    juce::Path stem;
    stem.startNewSubPath (8.0f, 2.96f);
    stem.lineTo (8.0f, 8.24f);
    juce::Path stemOutline;
    juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stemOutline, stem);
    glyph.addPath (stemOutline);
    return glyph;
}

void EqOverlay::Impl::updateReadoutBand()
{
    int candidate = readoutBand;
    // Priority goes to the dragged node, then the band being edited, then the hovered node, then a
    // selection that changed since the last call. With none of these, the shown band stays.
    if (dragState == DragState::nodeDrag && dragBand >= 0)
        candidate = dragBand;
    else if (editedBand >= 0)
        candidate = editedBand;
    else if (hoverKind == EqHitKind::node)
        candidate = hoverBand;
    else if (selectedBand != lastSeenSelection)
        candidate = selectedBand;
    lastSeenSelection = selectedBand;

    // A band that is off or out of range hides the card.
    if (candidate < 0 || candidate >= kNumEqBands || ! bands[(size_t) candidate].on)
        candidate = -1;
    if (candidate != readoutBand)
    {
        readoutBand = candidate;
        // A new band starts on the right side, so the side hysteresis in layoutReadout begins
        // afresh.
        cardOnLeft = false;
    }
}

bool EqOverlay::Impl::updateCardAlpha()
{
    const double now = nowMs();
    // Hovering the node or any card control, or dragging a node, restarts the hold time.
    switch (hoverKind)
    {
        case EqHitKind::node:
        case EqHitKind::bypassButton:
        case EqHitKind::removeButton:
        case EqHitKind::typeChip:
        case EqHitKind::slopeChip:
        case EqHitKind::card: lastInteractionMs = now; break;
        default:
            if (dragState == DragState::nodeDrag)
                lastInteractionMs = now;
            break;
    }

    const double age = now - lastInteractionMs;
    float alpha = 1.0f;
    // The card keeps full alpha for kCardHoldMs, then fades linearly over kCardFadeMs, or vanishes
    // at once under reduced motion.
    if (age > kCardHoldMs)
        alpha = reducedMotion ? 0.0f : (float) std::max (0.0, 1.0 - (age - kCardHoldMs) / kCardFadeMs);
    // Returns true only on a change, so the caller repaints only then.
    if (alpha == cardAlpha)
        return false;
    cardAlpha = alpha;
    return true;
}

ReadoutLayout EqOverlay::Impl::layoutReadout()
{
    ReadoutLayout layout;
    if (readoutBand < 0 || readoutBand >= kNumEqBands || ! bands[(size_t) readoutBand].on)
        return layout;

    const auto& b = bands[(size_t) readoutBand];
    const auto node = nodePosition (readoutBand);
    const float right = plotBounds.getRight();
    const float d = right - node.x;
    // Hysteresis: the card changes sides at 160 px from the plot's edge and comes back at 184 px.
    if (cardOnLeft)
        cardOnLeft = d <= 184.0f;
    else
        cardOnLeft = d < 160.0f;

    float x = cardOnLeft ? node.x - 32.0f - kCardWidth : node.x + 32.0f;
    // Clamped into the plot; the max keeps the range valid when the plot is narrower than the
    // card, which then sits at the plot's left edge.
    x = std::clamp (x, plotBounds.getX(), std::max (plotBounds.getX(), right - kCardWidth));
    const float y = std::clamp (node.y - 42.0f, plotBounds.getY(), std::max (plotBounds.getY(), plotBounds.getBottom() - kCardHeight));
    // Where the pointer meets the card, kept at least 10 px from its top and bottom so the
    // pointer's 20 px base fits on the edge.
    const float c = std::clamp (node.y, y + 10.0f, y + kCardHeight - 10.0f);

    layout.valid = true;
    layout.onLeft = cardOnLeft;
    layout.card = { x, y, kCardWidth, kCardHeight };
    layout.node = node;
    auto& o = layout.outline;
    // The outline runs from the pointer tip 11 px off the node to the card edge facing it, around
    // the card and back, as one closed shape for shadow, fill and border.
    if (cardOnLeft)
    {
        o.startNewSubPath (node.x - 11.0f, node.y);
        o.lineTo (x + kCardWidth, c - 10.0f);
        o.lineTo (x + kCardWidth, y);
        o.lineTo (x, y);
        o.lineTo (x, y + kCardHeight);
        o.lineTo (x + kCardWidth, y + kCardHeight);
        o.lineTo (x + kCardWidth, c + 10.0f);
    }
    else
    {
        o.startNewSubPath (node.x + 11.0f, node.y);
        o.lineTo (x, c - 10.0f);
        o.lineTo (x, y);
        o.lineTo (x + kCardWidth, y);
        o.lineTo (x + kCardWidth, y + kCardHeight);
        o.lineTo (x, y + kCardHeight);
        o.lineTo (x, c + 10.0f);
    }
    o.closeSubPath();

    // The buttons sit on the side facing the node, and on a left card the text ends 30 px in to
    // clear them.
    layout.buttonX = cardOnLeft ? x + kCardWidth - 16.0f : x + 14.0f;
    layout.bypassButtonY = y + 16.0f;
    layout.removeButtonY = y + 40.0f;
    layout.textRight = cardOnLeft ? x + kCardWidth - 30.0f : x + kCardWidth - 10.0f;

    const auto addRow = [&layout] (int kind, juce::String text) {
        layout.rows[(size_t) layout.rowCount++] = { kind, std::move (text), {} };
    };
    addRow (0, formatBandFrequency (b.frequency));
    // Rows depend on the type: gain only for gain types, Q for all but types 1 and 2, and slope
    // only for cut types; frequency and type name always appear.
    if (isGainType (b.type))
        addRow (1, formatBandGain (b.gain));
    if (b.type != 1 && b.type != 2)
        addRow (2, "Q " + juce::String (b.q, 2));
    if (isCutType (b.type))
        addRow (3, juce::String ((int) snapSlopeDb (b.slope)) + " dB/oct");
    addRow (4, bandTypeName (b.type));

    for (int i = 0; i < layout.rowCount; ++i)
    {
        auto& row = layout.rows[(size_t) i];
        // Rows are 19 px apart, starting 14 px below the top. Each bound is the text's width plus
        // 4 px on each side, right-aligned at textRight, and is the highlight drawn behind a
        // hovered chip row.
        const float centre = y + 14.0f + 19.0f * (float) i;
        // Measured with the same font that drawReadout draws with, so the bounds fit the text.
        const float width = qv::ui::makeUiFont (13.0f, i == 0).getStringWidthFloat (row.text);
        row.bounds = { layout.textRight - width - 4.0f, centre - 9.0f, width + 8.0f, 18.0f };
    }
    return layout;
}

void EqOverlay::Impl::drawReadout (juce::Graphics& g, const Palette& palette, const ReadoutLayout& layout)
{
    // Indexes bands directly, so it needs a layout made by layoutReadout for a valid band that is
    // on.
    const auto& b = bands[(size_t) readoutBand];

    // The shadow is drawn first, then the translucent fill and a thin border over it.
    juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 14, { 0, 5 }).drawForPath (g, layout.outline);
    g.setColour (qv::ui::mixColour (palette.surface, juce::Colours::white, 0.06f).withAlpha (0.88f));
    g.fillPath (layout.outline);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.strokePath (layout.outline, juce::PathStrokeType (1.0f));

    // Bypass button: the power symbol.
    auto glyph = makePowerGlyph();
    glyph.applyTransform (glyph.getTransformToScaleToFit ({ layout.buttonX - 7.0f, layout.bypassButtonY - 6.0f, 14.0f, 14.0f }, true));
    // Hover brightens the glyph; otherwise it is muted while bypassed and accented while active.
    g.setColour (hoverKind == EqHitKind::bypassButton ? palette.text : b.bypass ? palette.textMuted : palette.accent);
    g.fillPath (glyph);

    // Remove button: a cross.
    juce::Path cross;
    cross.startNewSubPath (layout.buttonX - 4.0f, layout.removeButtonY - 3.0f);
    cross.lineTo (layout.buttonX + 4.0f, layout.removeButtonY + 5.0f);
    cross.startNewSubPath (layout.buttonX + 4.0f, layout.removeButtonY - 3.0f);
    cross.lineTo (layout.buttonX - 4.0f, layout.removeButtonY + 5.0f);
    g.setColour (hoverKind == EqHitKind::removeButton ? palette.text : palette.textMuted);
    g.strokePath (cross, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (int i = 0; i < layout.rowCount; ++i)
    {
        const auto& row = layout.rows[(size_t) i];
        auto colour = palette.text;
        // The ±0.05 dB limits match formatBandGain, so a row reading 0.0 dB stays uncoloured.
        if (row.kind == 1 && b.gain > 0.05)
            colour = kBoostGreen;
        else if (row.kind == 1 && b.gain < -0.05)
            colour = palette.theme.warning;
        else if (row.kind == 3 || row.kind == 4)
        {
            const bool hovered = (row.kind == 3 && hoverKind == EqHitKind::slopeChip)
                              || (row.kind == 4 && hoverKind == EqHitKind::typeChip);
            colour = palette.accentMid;
            if (hovered)
            {
                g.setColour (palette.text.withAlpha (0.06f));
                g.fillRoundedRectangle (row.bounds, 3.0f);
                colour = palette.text;
            }
        }
        // A bypassed band dims every row.
        if (b.bypass)
            colour = colour.withMultipliedAlpha (0.55f);
        g.setColour (colour);
        g.setFont (qv::ui::makeUiFont (13.0f, i == 0));
        // A 120 px box right-aligned at textRight puts the text where its bounds were measured.
        g.drawText (row.text, juce::Rectangle<float> (layout.textRight - 120.0f, row.bounds.getY(), 120.0f, row.bounds.getHeight()),
                    juce::Justification::centredRight, false);
    }
}
} // namespace qv::room::ui
