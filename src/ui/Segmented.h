#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace qv::room::ui
{
// A row of labelled segments of given widths, exactly one selected: chosen by click, by Left/Right
// (Space and Return commit the current one again) or through its accessibility value. Bound to a
// choice parameter it writes each choice as one complete gesture and follows the parameter.
// The owner sizes it to the sum of the widths. [message]
class Segmented final : public juce::Component, public juce::SettableTooltipClient
{
public:
    Segmented (juce::StringArray labels, std::vector<int> widths, float textHeight);
    ~Segmented() override;

    // Called with the segment after every selection by the user (not for parameter changes).
    std::function<void (int)> onChange;

    void bind (juce::RangedAudioParameter&);

    // Shows a segment without reporting it (the owner repaints).
    void setSelected (int index) noexcept { selected = index; }
    int getSelected() const noexcept { return selected; }
    int getNumSegments() const noexcept { return labels.size(); }
    const juce::String& getLabel (int index) const { return labels.getReference (index); }

    // The segment under local x, or -1.
    int segmentAt (float x) const noexcept;

    // A user's choice: writes the bound parameter (or the selection) and reports it.
    void commit (int index);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::StringArray labels;
    std::vector<int> widths;
    float textHeight;
    int selected = 0;
    int hovered = -1;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};
} // namespace qv::room::ui
