/*
 * Keeps each control's keyboard-focus ring state in a "keyFocus" component property. The focus
 * handlers set it or remove it, and key handling turns it on. drawFocusRing reads the property
 * together with the control's real focus, so the ring never outlives the focus.
 */
#include "ui/FocusDrawing.h"

namespace qv::ui
{
namespace
{
const juce::Identifier kKeyFocus { "keyFocus" };
} // namespace

void keyFocusGained (juce::Component& c, juce::Component::FocusChangeType cause)
{
    // Focus gained by a mouse click stores false, so no ring shows until showKeyFocus.
    c.getProperties().set (kKeyFocus, cause == juce::Component::focusChangedByTabKey);
    c.repaint();
}

void keyFocusLost (juce::Component& c)
{
    c.getProperties().remove (kKeyFocus);
    c.repaint();
}

void showKeyFocus (juce::Component& c)
{
    // When the ring is already on, nothing changes and there is no repaint.
    if ((bool) c.getProperties()[kKeyFocus])
        return;

    c.getProperties().set (kKeyFocus, true);
    c.repaint();
}

bool isKeyFocusShown (const juce::Component& c)
{
    // The property counts only while this component itself has focus, not one of its children; a
    // missing property reads as false.
    return c.hasKeyboardFocus (false) && (bool) c.getProperties()[kKeyFocus];
}

void drawFocusRing (juce::Graphics& g, const juce::Component& c, juce::Rectangle<float> bounds, float cornerRadius)
{
    if (! isKeyFocusShown (c))
        return;

    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.drawRoundedRectangle ({ bounds.getX() + 1.0f, bounds.getY() + 1.0f, std::max (0.0f, bounds.getWidth() - 2.0f),
                              std::max (0.0f, bounds.getHeight() - 2.0f) },
                            cornerRadius, 2.0f);
}

bool isHovered (const juce::Component& c)
{
    return c.isEnabled() && c.isMouseOverOrDragging (true);
}
} // namespace qv::ui
