#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{
// JUCE's two-way slider binding, plus the promise that no change gesture outlives it: destroyed in
// the middle of a drag (the slider rebound or destroyed while the mouse is down), it ends the drag
// first, so the parameter and the edit history never keep a gesture open. Message thread.
class ParameterSliderAttachment final : private juce::Slider::Listener
{
public:
    ParameterSliderAttachment (juce::RangedAudioParameter&, juce::Slider&);
    ~ParameterSliderAttachment() override;

    bool isDragging() const noexcept { return dragging; }
    juce::RangedAudioParameter& getParameter() const noexcept { return *parameter; }

private:
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { dragging = true; }
    void sliderDragEnded (juce::Slider*) override { dragging = false; }

    juce::RangedAudioParameter* parameter;
    juce::Slider* slider;
    juce::SliderParameterAttachment attachment;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE (ParameterSliderAttachment)
};
} // namespace qv::ui
