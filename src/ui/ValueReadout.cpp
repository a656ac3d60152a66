/*
 * Shows one parameter's value text and lets the user type a new value in a temporary TextEditor
 * laid over the readout. bind stores the parameter and an attachment whose change callback does
 * nothing, so the shown text changes only when refresh runs, after a commit or when the owner
 * calls it. open creates the editor and registers a global mouse listener; closeLater hides the
 * editor and defers its deletion; commit parses and writes the value. When formatter and parser
 * are set, they replace the parameter's own text conversion in each direction.
 */
#include "ui/ValueReadout.h"

#include "plugin/ParameterIds.h"
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"

namespace qv::room::ui
{
const std::array<const char*, 7> kReadoutUnits { "s", "ms", "%", "dB", "Hz", "kHz", "x" };

namespace
{
constexpr const char* kEntryTooltip = "Double-click to type a value.";
} // namespace

juce::Font readoutValueFont()
{
    // Archivo's default figures already share one advance (tabular), so values of one width do not
    // shift while they change.
    return qv::ui::uiFont (16.0f);
}

juce::String readoutTextFor (const juce::RangedAudioParameter& p)
{
    auto t = p.getCurrentValueAsText();
    const auto id = p.getParameterID();
    // For example, "Early 3.0 dB" becomes "Early 3.0". Other parameters keep their dB unit so the
    // strip can draw it smaller.
    if (id == ids::kEarlyLateDb && (t.startsWith ("Early") || t.startsWith ("Late")) && t.endsWith (" dB"))
        return t.dropLastCharacters (3);
    // Only the final x is dropped and the space is kept, so "1.5 x" becomes "1.5", a space, then
    // the multiplication sign.
    if (id == ids::kLowDecayX && t.endsWith (" x"))
        return t.dropLastCharacters (1) + juce::String::charToString ((juce::juce_wchar) 0x00D7);
    return t;
}

ValueReadout::ValueReadout() : ValueReadout (0) {}

ValueReadout::ValueReadout (int styleIn) : style (styleIn)
{
    setTooltip (kEntryTooltip);
    setMouseCursor (juce::MouseCursor::IBeamCursor);
}

ValueReadout::~ValueReadout()
{
    // Removes the global listener in case the readout is destroyed while typing. The editor is
    // released before the attachment.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    editor.reset();
    attachment.reset();
}

void ValueReadout::bind (juce::RangedAudioParameter& p)
{
    parameter = &p;
    // The readout writes values only through this attachment's setValueAsCompleteGesture;
    // parameter changes are not followed through it.
    attachment = std::make_unique<juce::ParameterAttachment> (p, [] (float) {}, nullptr);
    setTitle (p.getName (64) + " value");
    refresh();
}

void ValueReadout::updateDescription()
{
    setDescription (detail.isEmpty() ? text : text + ", " + detail);
}

void ValueReadout::refresh()
{
    if (parameter == nullptr)
        return;

    // The formatter receives the plain value, converted from the parameter's normalised 0..1
    // value.
    const auto t = formatter ? formatter (parameter->convertFrom0to1 (parameter->getValue())) : readoutTextFor (*parameter);
    // Unchanged text skips the description update and the repaint. clearText empties the text so
    // that the next call always goes through.
    if (t == text)
        return;
    text = t;
    updateDescription();
    repaint();
}

void ValueReadout::setDetail (const juce::String& d)
{
    if (d == detail)
        return;
    detail = d;
    updateDescription();
    repaint();
}

bool ValueReadout::open()
{
    if (parameter == nullptr || editing)
        return false;

    editor = std::make_unique<juce::TextEditor> (juce::String());
    const auto& pal = getPalette (this);
    editor->setFont (style == 0 ? readoutValueFont() : qv::ui::makeUiFont (11.5f, false));
    editor->setJustification (style == 0 ? juce::Justification::centred : juce::Justification::centredRight);
    editor->setColour (juce::TextEditor::backgroundColourId, pal.surface);
    editor->setColour (juce::TextEditor::textColourId, pal.text);
    editor->setColour (juce::TextEditor::outlineColourId, pal.hairlineStrong);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, pal.accent);
    editor->setColour (juce::TextEditor::highlightColourId, pal.accent.withAlpha (0.3f));
    editor->setColour (juce::CaretComponent::caretColourId, pal.text);
    editor->setTitle (getTitle());
    // Without a formatter, the field starts with the parameter's full text, so parts stripped for
    // display, such as " dB", reappear for editing.
    editor->setText (formatter ? text : parameter->getCurrentValueAsText(), false);

    editor->onReturnKey = [this] {
        // The text is copied before closeLater hides the field, and commit then works from that
        // copy.
        const auto typed = editor->getText();
        closeLater();
        commit (typed);
    };
    editor->onEscapeKey = [this] { closeLater(); };
    editor->onFocusLost = [this] { closeLater(); };

    addAndMakeVisible (*editor);
    editor->setBounds (getLocalBounds());
    editor->selectAll();
    editor->grabKeyboardFocus();
    editing = true;
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    return true;
}

void ValueReadout::closeLater()
{
    if (! editing)
        return;

    // Clearing editing first makes repeated calls from the field's several callbacks return early.
    editing = false;
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    if (editor != nullptr)
        editor->setVisible (false);

    // Called from the field's own callbacks: it is deleted once they have returned, unless the
    // readout was opened again meanwhile.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ValueReadout> (this)] {
        if (auto* r = safe.getComponent(); r != nullptr && ! r->editing)
            r->editor.reset();
    });
}

bool ValueReadout::commit (const juce::String& typed)
{
    if (parameter == nullptr || attachment == nullptr)
        return false;

    const auto t = typed.trim();
    if (t.isEmpty())
        return false;

    const auto& range = parameter->getNormalisableRange();
    if (parser)
    {
        // The parser returns a plain value, which is clamped here to the range's start and end.
        // For a 0..100 range, 150 is written as 100.
        const auto r = parser (t);
        if (! r.has_value())
            return false;
        attachment->setValueAsCompleteGesture (juce::jlimit (range.start, range.end, *r));
        refresh();
        return true;
    }

    // Text with no digit is accepted only when it matches, ignoring case, the parameter's text for
    // normalised 0, so that one word can still be typed.
    if (! t.containsAnyOf ("0123456789") && ! t.equalsIgnoreCase (parameter->getText (0.0f, 64)))
        return false;

    attachment->setValueAsCompleteGesture (parameter->convertFrom0to1 (parameter->getValueForText (t)));
    refresh();
    return true;
}

void ValueReadout::mouseDown (const juce::MouseEvent& e)
{
    // Also called as a global mouse listener while typing: a press outside the field closes it.
    if (! editing || editor == nullptr)
        return;
    auto* target = e.eventComponent;
    // A null target, or any component other than the field and its children, closes the field.
    if (target == nullptr || (target != editor.get() && ! editor->isParentOf (target)))
        closeLater();
}

void ValueReadout::mouseDoubleClick (const juce::MouseEvent&)
{
    open();
}

void ValueReadout::paint (juce::Graphics& g)
{
    if (style == 0)
        paintStrip (g);
    else
        paintBoxed (g);
}

void ValueReadout::paintStrip (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    const auto valueFont = readoutValueFont();
    const auto unitFont = qv::ui::uiFont (11.0f);
    const auto detailFont = qv::ui::uiFont (10.5f);
    const auto b = getLocalBounds().toFloat();

    auto value = text;
    juce::String unit;
    // The last word is split off only when it is a known unit and the space is not the first
    // character. "1.20 s" gives value "1.20" and unit "s", while "Early 3.0" stays whole.
    const int blank = text.lastIndexOfChar (' ');
    if (blank > 0)
    {
        const auto tail = text.substring (blank + 1);
        for (const auto* u : kReadoutUnits)
            if (tail == u)
            {
                value = text.substring (0, blank);
                unit = tail;
            }
    }

    const float wv = valueFont.getStringWidthFloat (value);
    const float wu = unit.isEmpty() ? 0.0f : unitFont.getStringWidthFloat (unit) + 3.0f;
    const float wd = detail.isEmpty() ? 0.0f : detailFont.getStringWidthFloat (detail) + 5.0f;
    // Value, unit and detail form one block centred horizontally; wu and wd already include their
    // 3- and 5-pixel gaps.
    const float x0 = b.getX() + b.getWidth() / 2.0f - (wv + wu + wd) / 2.0f;
    // The baseline is half the ascent below the centre, minus 1, which roughly centres the figures
    // vertically. The unit and detail share this baseline.
    const float base = b.getY() + b.getHeight() / 2.0f + valueFont.getAscent() / 2.0f - 1.0f;
    const int baseline = juce::roundToInt (base);

    g.setColour (highlighted ? pal.accentMid : pal.text);
    g.setFont (valueFont);
    g.drawSingleLineText (value, juce::roundToInt (x0), baseline);

    g.setColour (pal.textMuted);
    if (unit.isNotEmpty())
    {
        g.setFont (unitFont);
        g.drawSingleLineText (unit, juce::roundToInt (x0 + wv + 3.0f), baseline);
    }
    if (detail.isNotEmpty())
    {
        g.setFont (detailFont);
        g.drawSingleLineText (detail, juce::roundToInt (x0 + wv + wu + 5.0f), baseline);
    }
}

void ValueReadout::paintBoxed (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    const auto font = qv::ui::makeUiFont (11.5f, false);
    const auto b = getLocalBounds().toFloat();

    // The box is the text width plus 16, at least 58 and at most the component width. Text 30 wide
    // gives 58; text 70 wide gives 86.
    const float bw = std::min (std::max (font.getStringWidthFloat (text) + 16.0f, 58.0f), b.getWidth());
    // The box is right-aligned and offset by half a pixel so its 1-pixel outline lands on pixel
    // centres; the text inside is inset 7 on each side.
    const juce::Rectangle<float> box (b.getX() + b.getWidth() - bw + 0.5f, b.getY() + (b.getHeight() - 20.0f) / 2.0f + 0.5f,
                                      std::max (bw - 1.0f, 0.0f), 19.0f);
    g.setColour (pal.raised);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (pal.hairlineStrong);
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    g.setColour (pal.text);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (box.getX() + 7.0f, box.getY(), std::max (box.getWidth() - 14.0f, 0.0f), 19.0f),
                juce::Justification::centredRight, false);
}
} // namespace qv::room::ui
