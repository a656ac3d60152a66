#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{
// Draws the knob strip's rotary knobs: a dark lit body with a pointer, eleven ticks, a faint track
// and a glowing value arc in the theme's accent; knobs under 40 pixels get a small pixel-aligned
// form. Labels under it use the system font. The theme is its owner's and may change between
// paints. Message thread.
class KnobLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    explicit KnobLookAndFeel (const Theme* themeToUse);

    static constexpr float kSmallFormBelow = 40.0f;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    // The body colours brightened by 8 % per channel while hovered.
    static juce::Colour hoverTint (juce::Colour, bool hovered);

private:
    void drawLarge (juce::Graphics&, float cx, float cy, float s, float start, float end, float fill, float angle,
                    bool active, bool hovered);
    void drawSmall (juce::Graphics&, float cx, float cy, float s, float start, float end, float fill, float angle,
                    bool active);

    const Theme* theme;
};
} // namespace qv::ui
