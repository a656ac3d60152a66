/*
 * Paints the rotary knob. The base slider paint draws the look-and-feel's knob, then the
 * natural-decay dot is added when naturalMark is 0 or above, then a focus ring when focus came
 * from the keyboard.
 */
#include "ui/RoomKnob.h"

#include "ui/PaletteProvider.h"

#include <cmath>

namespace qv::room::ui
{
RoomKnob::RoomKnob() : RoomSlider (juce::Slider::RotaryVerticalDrag)
{
    setBufferedToImage (true);
    setMouseDragSensitivity (kDragPixels);
    setRotaryParameters (kStartAngle, kEndAngle, true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void RoomKnob::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const float s = std::min (w, h);

    if (naturalMark >= 0.0f)
    {
        const auto rotary = getRotaryParameters();
        const float a0 = rotary.startAngleRadians, a1 = rotary.endAngleRadians;
        // Example: a mark of 0.5 lies halfway between 1.25π and 2.75π, at 2π, which puts the dot
        // at twelve o'clock; marks above 1 sit at the end.
        const float a = a0 + (a1 - a0) * juce::jlimit (0.0f, 1.0f, naturalMark);
        const float r = 0.42f * s;
        // The angle runs clockwise from twelve, so sin gives the x offset and minus cos the y
        // offset. The 5.2 px dot is centred 0.42 of the knob's size from the centre.
        const juce::Rectangle<float> dot (x + w / 2.0f + std::sin (a) * r - 2.6f, y + h / 2.0f - std::cos (a) * r - 2.6f,
                                          5.2f, 5.2f);
        const auto& pal = getPalette (this);
        g.setColour (pal.text);
        g.fillEllipse (dot);
        g.setColour (pal.background);
        g.drawEllipse (dot, 1.0f);
    }

    // Both conditions must hold: keyboard-focused, and still holding focus.
    if (keyboardFocused && hasKeyboardFocus (false))
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawEllipse (x + (w - s) / 2.0f + 1.0f, y + (h - s) / 2.0f + 1.0f, std::max (s - 2.0f, 0.0f),
                       std::max (s - 2.0f, 0.0f), 2.0f);
    }
}
} // namespace qv::room::ui
