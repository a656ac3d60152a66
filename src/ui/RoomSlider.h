#pragma once

#include "ui/ParameterSliderAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace qv::ui
{
// The plain slider base of the suite's sliders.
class SuiteSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;
};
} // namespace qv::ui

namespace qv::room::ui
{
// A slider bound to one parameter with the editor's interaction rules over JUCE's dragging:
// Ctrl+click resets to the default as one undo step; a double-click or Return asks the owner for
// typed entry (and never moves the value); wheel and key steps are bracketed by owner hooks (for
// coalesced edits); keys step in normalised units (whole choices for choice parameters); focus
// from anything but a click is remembered for focus drawing. Message thread.
class RoomSlider : public qv::ui::SuiteSlider
{
public:
    explicit RoomSlider (juce::Slider::SliderStyle);
    ~RoomSlider() override;

    std::optional<double> resetValue; // the parameter's default, plain units
    std::function<void()> onRequestEntry;
    std::function<void()> onBeforeStep;
    std::function<void()> onAfterStep;

    // Binds to the parameter; binding the one already bound keeps a drag in progress. A drag
    // held across a rebinding is ended, and the slider ignores the rest of it.
    void bind (juce::RangedAudioParameter&);

    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }
    bool isKeyboardFocused() const noexcept { return keyboardFocused; }
    bool isResetPending() const noexcept { return resetPending; }

    // Normalised key step sizes of the bound parameter: {small, large}.
    std::pair<double, double> keySteps (bool fine) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void childrenChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

protected:
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<qv::ui::ParameterSliderAttachment> attachment;
    bool resetPending = false;    // this press is a reset or an entry request: drags are ignored
    bool keyboardFocused = false; // focus came from anything but a mouse click

private:
    // Sets a plain value as one gesture of the slider (drag start and end around it).
    void setValueAsGesture (double plainValue);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomSlider)
};
} // namespace qv::room::ui
