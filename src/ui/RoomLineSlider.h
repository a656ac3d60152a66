#pragma once

#include "ui/RoomSlider.h"

namespace qv::room::ui
{
// The More panel's horizontal line slider. A press does not jump the value to the pointer: only a
// drag moves it, so a click or double-click never changes the value. Message thread.
class RoomLineSlider final : public RoomSlider
{
public:
    RoomLineSlider();

    // Makes a drag move the thumb with the pointer along the current track length.
    void matchDragToTrack();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomLineSlider)
};

// Draws the line sliders: a 2-pixel track, the value line in the accent and a thin thumb, from the
// slider's palette. Message thread.
class RoomSliderLook final : public juce::LookAndFeel_V4
{
public:
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
};
} // namespace qv::room::ui
