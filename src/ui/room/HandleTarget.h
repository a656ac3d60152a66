#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace qv::room::ui
{
// What a handle offers as an adjustable value: the five functions assistive technology reaches
// through the target's value interface.
struct HandleValueFunctions
{
    std::function<double()> get;
    std::function<void (double)> set;
    std::function<juce::Range<double>()> range;
    std::function<double()> step;
    std::function<std::optional<double> (const juce::String&)> parse;
};

// One transparent, focusable spot over the room drawing per editable feature (listener, its
// height, source, its height, room width, ceiling height, room depth). It takes the keyboard focus
// in the view's order, hands keys to the view, draws a focus frame after keyboard use only, and
// presents the feature to assistive technology as a slider. Mouse clicks pass through it.
// Message thread.
class HandleTarget final : public juce::Component
{
public:
    HandleTarget (int kind, const juce::String& title, std::function<bool (const juce::KeyPress&)> keyHandler);

    int getKind() const noexcept { return kind; }

    // Called when the focus frame appears or goes (the owner may draw more than the frame).
    std::function<void()> onKeyFocusShownChange;

    // Makes the value adjustable; without it the target is read-only.
    void setValueFunctions (HandleValueFunctions);
    bool hasValue() const noexcept { return valueSet; }

    // Stores the spoken value and, when it changed, tells assistive technology.
    void setValueText (const juce::String&);
    const juce::String& getValueText() const noexcept { return valueText; }

    // The value operations of the accessibility handler, callable directly (JUCE 7 has no Linux
    // accessibility backend, so nothing else would reach them here).
    bool isReadOnly() const noexcept { return ! valueSet; }
    double getCurrentValue() const;
    void setValue (double);
    void setValueAsString (const juce::String&);
    // Minimum, maximum and step; empty while read-only.
    std::optional<juce::Range<double>> getValueRange() const;
    double getValueStep() const;

    // True while the focus came by the Tab key or a key was handled since.
    bool isKeyFocusShown() const noexcept { return keyFocusShown; }

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void setKeyFocusShown (bool);

    bool keyFocusShown = false;
    int kind;
    juce::String valueText;
    HandleValueFunctions value;
    bool valueSet = false;
    std::function<bool (const juce::KeyPress&)> keyHandler;

    JUCE_DECLARE_NON_COPYABLE (HandleTarget)
};
} // namespace qv::room::ui
