#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qv::room::ui
{
// A full-width row with a label on the left and an on/off switch on the right. The user flips it
// by click, Space/Return or accessibility, which calls onChange; owners set `on` directly (and
// repaint) without a callback. Message thread.
class ToggleRow final : public juce::Component, public juce::SettableTooltipClient
{
public:
    // captionLook draws the label as a panel caption (small, spaced, muted) instead of body text.
    ToggleRow (const juce::String& label, bool captionLook);

    std::function<void (bool)> onChange;

    juce::String label;
    bool captionLook = false;
    bool on = false;

    // Inverts `on`, repaints and reports the new state.
    void flip();

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleRow)
};
} // namespace qv::room::ui
