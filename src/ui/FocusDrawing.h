#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The keyboard-focus convention of every custom control: the focus ring shows only after keyboard
// use (Tab, or a key the control handled), never after a mouse click. The state lives in the
// component property "keyFocus". Message thread.
namespace qv::ui
{
// Body of a control's focusGained: "keyFocus" = (cause is the Tab key); repaint.
void keyFocusGained (juce::Component&, juce::Component::FocusChangeType cause);
// Body of a control's focusLost: removes "keyFocus"; repaint.
void keyFocusLost (juce::Component&);
// Called by a control's keyPressed before it acts on a key it handles: shows the ring from now on.
void showKeyFocus (juce::Component&);
// True while the ring is due: the control itself has focus and "keyFocus" is set.
bool isKeyFocusShown (const juce::Component&);
// The ring: white at 0.9, 2 px, inset 1 px into `bounds`, when due.
void drawFocusRing (juce::Graphics&, const juce::Component&, juce::Rectangle<float> bounds, float cornerRadius);
// The hover look: enabled and the mouse over it or dragging (children included).
bool isHovered (const juce::Component&);
} // namespace qv::ui
