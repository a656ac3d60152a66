/*
 * Draws a row of fixed-width labelled segments with one selected. Clicks, Left, Right, Space and
 * Return, and the accessibility value all go through commit. When a parameter is bound, commit
 * sends the index to it as one gesture, and selected changes only when the attachment reports
 * back. When unbound, commit stores the index directly. onChange fires after every commit in both
 * cases.
 */
#include "ui/Segmented.h"

#include "ui/FocusDrawing.h"
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"

namespace qv::room::ui
{
namespace
{
// The accessibility value: the index as a number, the label as text; either may be set.
class SegmentedValue final : public juce::AccessibilityValueInterface
{
public:
    explicit SegmentedValue (Segmented& s) : owner (s) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return owner.getSelected(); }
    void setValue (double v) override
    {
        // Rounds and clamps, so 1.6 with two segments commits 1 and 5 commits the last segment.
        owner.commit (juce::jlimit (0, owner.getNumSegments() - 1, juce::roundToInt (v)));
    }
    juce::String getCurrentValueAsString() const override
    {
        const int i = owner.getSelected();
        return i >= 0 && i < owner.getNumSegments() ? owner.getLabel (i) : juce::String();
    }
    void setValueAsString (const juce::String& text) override
    {
        // Matches the trimmed text against the labels, ignoring case; unmatched text does nothing.
        for (int i = 0; i < owner.getNumSegments(); ++i)
            if (owner.getLabel (i).equalsIgnoreCase (text.trim()))
                return owner.commit (i);
    }
    AccessibleValueRange getRange() const override
    {
        // jmax keeps the range at 0 to 0 when there are no segments.
        return { { 0.0, (double) juce::jmax (0, owner.getNumSegments() - 1) }, 1.0 };
    }

private:
    Segmented& owner;
};
} // namespace

Segmented::Segmented (juce::StringArray labelsIn, std::vector<int> widthsIn, float textHeightIn)
    : labels (std::move (labelsIn)), widths (std::move (widthsIn)), textHeight (textHeightIn)
{
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
}

Segmented::~Segmented() = default;

int Segmented::segmentAt (float x) const noexcept
{
    // Widths are laid end to end from x 0. With {54, 42}, x 60 gives segment 1, while x 96 or
    // beyond gives -1.
    float left = 0.0f;
    for (size_t i = 0; i < widths.size(); ++i)
    {
        if (left <= x && x < left + (float) widths[i])
            return (int) i;
        left += (float) widths[i];
    }
    return -1;
}

void Segmented::commit (int index)
{
    if (parameter != nullptr && attachment != nullptr)
    {
        // The index is sent as a plain value; the attachment's callback below then sets selected.
        attachment->setValueAsCompleteGesture ((float) index);
    }
    else
    {
        selected = index;
        repaint();
    }
    if (onChange)
        onChange (index);
}

void Segmented::bind (juce::RangedAudioParameter& p)
{
    parameter = &p;
    attachment = std::make_unique<juce::ParameterAttachment> (p, [this] (float v) {
        // Parameter values round to the nearest index. sendInitialUpdate applies the current value
        // at once.
        selected = juce::roundToInt (v);
        repaint();
    });
    attachment->sendInitialUpdate();
}

void Segmented::mouseMove (const juce::MouseEvent& e)
{
    const int h = segmentAt (e.position.x);
    if (h != hovered)
    {
        hovered = h;
        repaint();
    }
}

void Segmented::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void Segmented::mouseDown (const juce::MouseEvent& e)
{
    const int i = segmentAt (e.position.x);
    if (i >= 0)
        commit (i);
}

bool Segmented::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    // Left and Right stop at the ends and do not wrap. Space and Return commit the current segment
    // again, which still fires onChange.
    const int last = getNumSegments() - 1;
    int next = 0;
    if (key.isKeyCode (juce::KeyPress::leftKey))
        next = std::max (selected - 1, 0);
    else if (key.isKeyCode (juce::KeyPress::rightKey))
        next = std::min (selected + 1, last);
    else if (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey))
        next = selected;
    else
        return false;

    // Keyboard use turns on the focus ring before the commit.
    qv::ui::showKeyFocus (*this);
    commit (next);
    return true;
}

void Segmented::focusGained (FocusChangeType cause)
{
    qv::ui::keyFocusGained (*this, cause);
}

void Segmented::focusLost (FocusChangeType)
{
    qv::ui::keyFocusLost (*this);
}

std::unique_ptr<juce::AccessibilityHandler> Segmented::createAccessibilityHandler()
{
    // Exposed as a combo box with a value interface, so assistive tools can read and set the
    // segment by number or by label.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::comboBox, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces { std::make_unique<SegmentedValue> (*this) });
}

void Segmented::paint (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    const auto b = getLocalBounds().toFloat();
    const float h = b.getHeight();

    g.setColour (pal.raised);
    g.fillRoundedRectangle (b, 5.0f);

    // hovered is drawn only while the component reports a hover.
    const int hover = qv::ui::isHovered (*this) ? hovered : -1;
    const auto font = qv::ui::makeUiFont (textHeight, false);
    float x = 0.0f;
    // Stops at the shorter of widths and labels, so surplus entries in either are not drawn.
    for (size_t i = 0; i < widths.size() && (int) i < labels.size(); ++i)
    {
        const float w = (float) widths[i];
        // Inset 2 px on each side, clamped at zero for narrow segments.
        const juce::Rectangle<float> inner (x + 2.0f, 2.0f, std::max (w - 4.0f, 0.0f), std::max (h - 4.0f, 0.0f));
        const bool isSelected = (int) i == selected;
        if (isSelected)
        {
            g.setColour (pal.accent.withAlpha (0.17f));
            g.fillRoundedRectangle (inner, 3.5f);
        }
        else if ((int) i == hover)
        {
            g.setColour (pal.text.withAlpha (0.04f));
            g.fillRoundedRectangle (inner, 3.5f);
        }

        // Selected text is drawn in full colour, hovered text slightly dimmed, and the rest muted.
        g.setColour (isSelected ? pal.text : ((int) i == hover ? pal.text.withAlpha (0.85f) : pal.textMuted));
        g.setFont (font);
        g.drawText (labels[(int) i], juce::Rectangle<float> (x, 0.0f, w, h), juce::Justification::centred, true);
        x += w;
    }

    g.setColour (pal.hairline);
    // The half-pixel inset centres the 1 px outline on the edge pixels.
    g.drawRoundedRectangle ({ 0.5f, 0.5f, std::max (b.getWidth() - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, 5.0f, 1.0f);
    qv::ui::drawFocusRing (g, *this, b, 5.0f);
}
} // namespace qv::room::ui
