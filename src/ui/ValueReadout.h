#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace qv::room::ui
{
// The text of one bound parameter, and typed entry of a new value. Strip look (style 0): the value
// centred, its unit smaller after it, then an optional detail. Boxed look (other styles): the text
// right-aligned in a small box. A double-click (or the owner's open) starts typing; Return commits
// as one complete change gesture, Escape, focus loss or a press elsewhere close without writing.
// The owner calls refresh to follow the parameter. Message thread.
class ValueReadout final : public juce::Component, public juce::SettableTooltipClient
{
public:
    ValueReadout();
    explicit ValueReadout (int style);
    ~ValueReadout() override;

    // When set, makes the shown text from the plain value.
    std::function<juce::String (float)> formatter;
    // When set, reads typed text as a plain value; else the parameter's own text parsing does.
    std::function<std::optional<float> (const juce::String&)> parser;
    // Draws the value in the accent (the strip sets it while the knob above is dragged).
    bool highlighted = false;

    void bind (juce::RangedAudioParameter&);
    void refresh();
    void setDetail (const juce::String&);

    // Starts typed entry; false without a parameter or while entry is open.
    bool open();
    // Ends typed entry without committing; the field is deleted later.
    void closeLater();
    // Reads the text and sets the value as one complete gesture; false when the text is rejected.
    bool commit (const juce::String& typed);

    // Forgets the shown text, so the next refresh redraws it.
    void clearText() { text.clear(); }

    int getStyle() const noexcept { return style; }
    const juce::String& getText() const noexcept { return text; }
    const juce::String& getDetail() const noexcept { return detail; }
    bool isEditing() const noexcept { return editing; }
    juce::TextEditor* getEditor() const noexcept { return editor.get(); }
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void updateDescription();
    void paintStrip (juce::Graphics&);
    void paintBoxed (juce::Graphics&);

    int style = 0;
    juce::String text;
    juce::String detail;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment; // only to set values as complete gestures
    std::unique_ptr<juce::TextEditor> editor;
    bool editing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueReadout)
};

// The unit words the strip look draws smaller: "s", "ms", "%", "dB", "Hz", "kHz", "x".
extern const std::array<const char*, 7> kReadoutUnits;

// The parameter's value text as the readouts show it: Early / Late without its " dB", the low
// decay ratio with a multiplication sign.
juce::String readoutTextFor (const juce::RangedAudioParameter&);

// The strip readout's value font: Archivo SemiBold at 16.
juce::Font readoutValueFont();
} // namespace qv::room::ui
