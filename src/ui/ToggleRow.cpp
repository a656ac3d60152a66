/*
 * A focusable row in which a mouse release inside it, an activation key and the accessibility
 * toggle all go through flip. flip inverts `on`, repaints and calls onChange. paint draws the
 * label in one of two looks and a 30 by 16 switch pinned to the right edge.
 */
#include "ui/ToggleRow.h"

#include "ui/FocusDrawing.h"
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"
#include "ui/PillButton.h"

namespace qv::room::ui
{
ToggleRow::ToggleRow (const juce::String& labelIn, bool captionLookIn) : label (labelIn), captionLook (captionLookIn)
{
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle (label);
}

void ToggleRow::flip()
{
    on = ! on;
    repaint();
    if (onChange)
        onChange (on);
}

void ToggleRow::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the row, after dragging off, leaves the state unchanged.
    if (getLocalBounds().toFloat().contains (e.position))
        flip();
}

bool ToggleRow::keyPressed (const juce::KeyPress& key)
{
    if (! isActivationKey (key))
        return false;
    qv::ui::showKeyFocus (*this);
    flip();
    return true;
}

void ToggleRow::focusGained (FocusChangeType cause)
{
    qv::ui::keyFocusGained (*this, cause);
}

void ToggleRow::focusLost (FocusChangeType)
{
    qv::ui::keyFocusLost (*this);
}

std::unique_ptr<juce::AccessibilityHandler> ToggleRow::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::toggleButton,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::toggle, [this] { flip(); }));
}

void ToggleRow::paint (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();

    // t is the width the switch claims. For rows at least 30 wide, sx is x + w - 30. For a 20-wide
    // row, t is 20 and sx is x - 5, which centres the switch so it overhangs by 5 on each side and
    // leaves the label area zero wide.
    const float t = std::min (w, 30.0f);
    const float sx = x + w - t + (t - 30.0f) / 2.0f;
    const float sy = y + (h - 16.0f) / 2.0f;

    const juce::Rectangle<float> labelArea (x, y, w - t, h);
    if (captionLook)
    {
        g.setFont (qv::ui::uiFont (10.5f).withExtraKerningFactor (0.06f));
        g.setColour (pal.textMuted);
        // Caption text is clipped without an ellipsis; body text in the other branch gets one when
        // it is too long.
        g.drawText (label, labelArea, juce::Justification::centredLeft, false);
    }
    else
    {
        g.setFont (qv::ui::makeUiFont (12.0f, false));
        g.setColour (qv::ui::isHovered (*this) ? pal.text : pal.text.withAlpha (0.92f));
        g.drawText (label, labelArea, juce::Justification::centredLeft, true);
    }

    g.setColour (on ? pal.accent.withAlpha (0.32f) : pal.raised);
    g.fillRoundedRectangle (sx, sy, 30.0f, 16.0f, 8.0f);
    g.setColour (on ? pal.accent.withAlpha (0.6f) : pal.hairlineStrong);
    g.drawRoundedRectangle (sx + 0.5f, sy + 0.5f, 29.0f, 15.0f, 8.0f, 1.0f);

    g.setColour (on ? pal.accentMid : pal.textMuted);
    // The 12-pixel knob sits 2 in from the left when off. When on it sits at 16, which also leaves
    // 2 on the right.
    g.fillEllipse (on ? sx + 16.0f : sx + 2.0f, sy + 2.0f, 12.0f, 12.0f);

    qv::ui::drawFocusRing (g, *this, b, 5.0f);
}
} // namespace qv::room::ui
