#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qv::room::ui
{
// One theme choice of the settings popover: a swatch of the theme's accent and its name, outlined
// in the accent while selected. Activated by click, Space/Return or accessibility press. The owner
// sets `selected` (and the accessibility description) and repaints. [message]
class ThemeChip final : public juce::Component, public juce::SettableTooltipClient
{
public:
    ThemeChip (int index, const juce::String& name);

    std::function<void()> onClick;
    const int index;
    const juce::String name;
    bool selected = false;

    void activate();

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeChip)
};

// "color" in the US region, else "colour", read when a text is built.
juce::String colourWord();
} // namespace qv::room::ui
