/*
 * Wraps JUCE's slider-parameter binding and tracks drag state through the slider's listener
 * callbacks. On destruction it closes any drag still open before detaching the listener.
 */
#include "ui/ParameterSliderAttachment.h"

namespace qv::ui
{
ParameterSliderAttachment::ParameterSliderAttachment (juce::RangedAudioParameter& p, juce::Slider& s)
    : parameter (&p), slider (&s), attachment (p, s, nullptr)
{
    // The listener is how `dragging` learns when a drag starts and ends.
    slider->addListener (this);
}

ParameterSliderAttachment::~ParameterSliderAttachment()
{
    if (dragging)
    {
        // A release at the slider's centre ends the slider's drag, and with it JUCE's gesture.
        const auto b = slider->getLocalBounds().toFloat();
        const juce::Point<float> centre (b.getX() + b.getWidth() / 2.0f, b.getY() + b.getHeight() / 2.0f);
        const auto now = juce::Time::getCurrentTime();
        // A synthetic left-up event at the slider's centre. It is sent to the slider itself, so
        // the slider's own drag-end path runs.
        const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys(), 0.0f,
                                   0.0f, 0.0f, 0.0f, 0.0f, slider, slider, now, centre, now, 1, false);
        slider->mouseUp (up);
    }
    // This is tested again because the synthetic release normally reaches sliderDragEnded and
    // clears `dragging`. The gesture is ended directly only when it did not.
    if (dragging)
    {
        parameter->endChangeGesture();
        dragging = false;
    }
    // The listener is removed last, so the drag-end callback from the synthetic release above
    // still reaches this object.
    slider->removeListener (this);
}
} // namespace qv::ui
