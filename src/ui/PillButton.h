#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qv::room::ui
{
// A rounded push button with a text label, a vector glyph or both, drawn from the palette. It can
// be switched on, marked inactive, and bound to a bool parameter that it toggles. Two looks: plain
// (labelled buttons that are never on) and gradient (header and knob strip buttons). Owners set the
// public members and repaint. Message thread.
class PillButton final : public juce::Component, public juce::SettableTooltipClient
{
public:
    PillButton (const juce::String& label, int glyph);
    ~PillButton() override;

    // Called on every activation (click, Space/Return, accessibility press) while not inactive.
    std::function<void()> onClick;
    // Called after a bound parameter changed `on`.
    std::function<void()> onStateChange;

    juce::String label;
    int glyph = 0;         // centred glyph kind (drawGlyph); 5, 6 and 10 are drawn by the gradient look
    int trailingGlyph = 0; // small glyph at the right end, after the label
    bool on = false;
    bool inactive = false; // dimmed; every activation is ignored
    bool dot = false;      // small indicator dot near the right end
    bool warning = false;  // when on, tinted with the theme's warning colour instead of the accent
    bool gradientStyle = false;
    float fontHeight = 12.5f;
    juce::RangedAudioParameter* parameter = nullptr; // bound by bindToggle, not owned
    std::unique_ptr<juce::ParameterAttachment> attachment;

    // Binds the button to a bool parameter: a click flips it as one complete gesture, and `on`
    // follows the parameter from now on (automation, undo, presets call onStateChange, never onClick).
    void bindToggle (juce::RangedAudioParameter&);

    // The activation steps shared by mouse, keys and accessibility.
    void activate();

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void paintPlain (juce::Graphics&, juce::Rectangle<float> r);
    void paintGradient (juce::Graphics&, juce::Rectangle<float> r);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillButton)
};

// Space or Return without Shift, Ctrl or Alt: the activation keys of the pill button and the toggle row.
bool isActivationKey (const juce::KeyPress&);
} // namespace qv::room::ui
