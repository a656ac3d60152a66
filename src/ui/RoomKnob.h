#pragma once

#include "ui/RoomSlider.h"

namespace qv::room::ui
{
// The knob strip's rotary knob: a vertical drag over 200 pixels covers the range, a 270 degree
// sweep with the gap at the bottom, drawn by the strip's look-and-feel into a cached image, with
// the room's natural decay as a dot on the arc. Message thread.
class RoomKnob final : public RoomSlider
{
public:
    static constexpr float kStartAngle = 3.926991f; // 1.25 pi: 225 degrees clockwise from twelve
    static constexpr float kEndAngle = 8.63938f;    // 2.75 pi
    static constexpr int kDragPixels = 200;

    RoomKnob();

    // Position (0..1) of the natural-decay dot along the arc; below 0, no dot. The owner repaints.
    float naturalMark = -1.0f;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomKnob)
};
} // namespace qv::room::ui
