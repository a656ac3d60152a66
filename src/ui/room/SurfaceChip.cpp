/*
 * Maps a surface index, clamped to 0..3, to a swatch colour and a name that depends on the region,
 * and draws one selectable chip per material. The chip reports its index through onClick on three
 * events: a mouse release inside it, space or return pressed without modifiers, or the
 * accessibility press action. Selection is set only from outside through setSelected; a click does
 * not change it.
 */
#include "ui/room/SurfaceChip.h"

#include "plugin/Units.h"
#include "ui/FocusDrawing.h"
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"

namespace qv::room::ui
{
juce::Colour surfaceSwatchColour (int index)
{
    static const juce::Colour swatches[] = { juce::Colour (0xFF7A5638), juce::Colour (0xFF7D848B),
                                             juce::Colour (0xFF8A5A45), juce::Colour (0xFF4A5560) };
    // Out-of-range indices are clamped: -1 shows the first swatch, 7 the last.
    return swatches[juce::jlimit (0, 3, index)];
}

juce::String surfaceName (int index)
{
    static const char* us[] = { "Wood", "Drywall", "Brick", "Treated" };
    static const char* other[] = { "Timber", "Plaster", "Masonry", "Treated" };
    const int i = juce::jlimit (0, 3, index);
    return locale::isUsRegion() ? us[i] : other[i];
}

SurfaceChip::SurfaceChip (int i, std::function<void (int)> click) : index (i), onClick (std::move (click))
{
    // Hover changes must trigger a repaint, because paint reads the hover state to choose the fill
    // and outline.
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    const auto name = surfaceName (index);
    setTitle ("Surfaces: " + name);
    setTooltip ("Surfaces: " + name + ". One averaged material for every surface of the room; it sets how bright the reflections are.");
}

void SurfaceChip::setSelected (bool s)
{
    if (s != selected)
    {
        selected = s;
        repaint();
    }
}

void SurfaceChip::mouseUp (const juce::MouseEvent& e)
{
    // A release after dragging off the chip falls outside its bounds and does not count as a
    // click.
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick (index);
}

void SurfaceChip::paint (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    const auto r = getLocalBounds().toFloat().reduced (0.5f);
    const bool hovered = qv::ui::isHovered (*this);

    // A selected chip tints the dark base 20% toward the accent; otherwise the fill is one of two
    // fixed ARGB colours that differ by hover.
    g.setColour (selected ? qv::ui::mixColour (juce::Colour (0xFF121418), pal.accent, 0.2f)
                          : juce::Colour (hovered ? 0xE0181B1Fu : 0xC80D0F12u));
    g.fillRoundedRectangle (r, 7.0f);
    if (selected)
    {
        g.setColour (pal.accent.withAlpha (0.85f));
        g.drawRoundedRectangle (r, 7.0f, 1.3f);
    }
    else
    {
        const auto line = pal.hairlineStrong;
        // On hover the outline's alpha is raised by 1.4 and capped at 1: an alpha of 0.5 becomes
        // 0.7, and 0.8 becomes 1.0.
        g.setColour (line.withAlpha (juce::jmin (1.0f, line.getFloatAlpha() * (hovered ? 1.4f : 1.0f))));
        g.drawRoundedRectangle (r, 7.0f, 1.0f);
    }

    const auto swatch = juce::Rectangle<float> (r.getX() + 10.0f, r.getCentreY() - 9.0f, 18.0f, 18.0f);
    const auto colour = surfaceSwatchColour (index);
    g.setGradientFill (juce::ColourGradient (colour.brighter (0.25f), swatch.getTopLeft(), colour.darker (0.25f),
                                             swatch.getBottomRight(), false));
    g.fillRoundedRectangle (swatch, 4.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawRoundedRectangle (swatch, 4.0f, 1.0f);

    const auto text = selected ? juce::Colours::white : pal.text.withAlpha (hovered ? 0.95f : 0.82f);
    if (selected)
    {
        // The check mark sits in the 32-pixel strip at the right that the name's width leaves
        // free.
        const float cy = r.getCentreY(), right = r.getRight();
        juce::Path check;
        check.startNewSubPath (right - 22.0f, cy + 0.2f);
        check.lineTo (right - 18.6f, cy + 3.6f);
        check.lineTo (right - 12.0f, cy - 3.6f);
        g.setColour (text);
        g.strokePath (check, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (text);
    g.setFont (qv::ui::uiFont (12.5f));
    const float left = r.getX() + 37.0f;
    // The name starts 37 pixels in, past the swatch, and keeps 32 pixels free on the right. A chip
    // 120 wide gives 120 − 37 − 32 = 51, and a very narrow chip gives 0 instead of a negative
    // width.
    const float width = juce::jmax (0.0f, juce::jmax (r.getRight() - left, 0.0f) - 32.0f);
    g.drawText (surfaceName (index), juce::Rectangle<float> (left, r.getY(), width, r.getHeight()),
                juce::Justification::centredLeft, false);
    qv::ui::drawFocusRing (g, *this, r, 7.0f);
}

bool SurfaceChip::keyPressed (const juce::KeyPress& key)
{
    // Any modifier, such as shift with space, makes the key go unhandled, so the parent can still
    // receive it.
    if ((key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey)
        && key.getModifiers().getRawFlags() == 0)
    {
        // The key focus is shown before the callback runs, so a keyboard choice marks the chip
        // even if the callback moves the selection.
        qv::ui::showKeyFocus (*this);
        if (onClick)
            onClick (index);
        return true;
    }
    return false;
}

void SurfaceChip::focusGained (FocusChangeType cause)
{
    qv::ui::keyFocusGained (*this, cause);
}

void SurfaceChip::focusLost (FocusChangeType)
{
    qv::ui::keyFocusLost (*this);
}

std::unique_ptr<juce::AccessibilityHandler> SurfaceChip::createAccessibilityHandler()
{
    // The chip is exposed as a radio button, and its press action runs the same callback as a
    // click.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::radioButton,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] {
            if (onClick)
                onClick (index);
        }));
}
} // namespace qv::room::ui
