/*
 * Implements the two chips of the EQ overlay. ChipBase turns a mouse release inside its bounds, or
 * a plain Space or Return, into onClick, and it passes focus changes to the shared focus-ring
 * helpers. PowerChip paints a lit or dark dot and exposes a toggle-button accessibility handler
 * whose checked state is read from isOn() at each query. RangeChip paints "±N dB" beside a chevron
 * and exposes a press action plus a read-only text value taken from rangeText(). Both setters
 * repaint and post a valueChanged accessibility event only when the value really changes, so the
 * owner can call them on every refresh.
 */
#include "ui/eq/EqChips.h"

#include "ui/FocusDrawing.h"
#include "ui/Fonts.h"
#include "ui/Glyphs.h"
#include "ui/PaletteProvider.h"

namespace qv::room::ui::eq
{
namespace
{
// Insets the bounds by half a pixel on each side, so a 1-pixel outline drawn on this rectangle
// stays inside the component. The size is clamped at zero, so a component under 1 px gives an
// empty rectangle rather than a negative one.
juce::Rectangle<float> chipArea (const juce::Component& c)
{
    return { 0.5f, 0.5f, std::max (0.0f, (float) c.getWidth() - 1.0f), std::max (0.0f, (float) c.getHeight() - 1.0f) };
}

// If the component has no accessibility handler yet, nothing is sent.
void notifyValueChanged (juce::Component& c)
{
    if (auto* handler = c.getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

// Lets a screen reader read the chip's range as text, for example "±12 dB". Writes are ignored
// because the value is read only.
class RangeValue final : public juce::AccessibilityTextValueInterface
{
public:
    explicit RangeValue (RangeChip& c) : chip (c) {}
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return chip.rangeText(); }
    void setValueAsString (const juce::String&) override {}

private:
    RangeChip& chip;
};

// Toggle-button role. The state is always checkable, and it is checked only while the chip's
// isOn() is true, read live from the chip.
class PowerHandler final : public juce::AccessibilityHandler
{
public:
    PowerHandler (PowerChip& c, juce::AccessibilityActions actions)
        : juce::AccessibilityHandler (c, juce::AccessibilityRole::toggleButton, std::move (actions)), chip (c)
    {
    }
    juce::AccessibleState getCurrentState() const override
    {
        auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return chip.isOn() ? state.withChecked() : state;
    }

private:
    PowerChip& chip;
};
} // namespace

ChipBase::ChipBase()
{
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ChipBase::click()
{
    if (onClick)
        onClick();
}

void ChipBase::mouseUp (const juce::MouseEvent& e)
{
    // A press that is dragged off the chip and released outside does not click.
    if (getLocalBounds().contains (e.getPosition()))
        click();
}

bool ChipBase::keyPressed (const juce::KeyPress& key)
{
    // Only Space or Return with no modifiers activates the chip. Every other key returns false, so
    // it goes on to the parent components.
    const bool activation = key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey;
    if (! activation || key.getModifiers().isAnyModifierKeyDown())
        return false;
    qv::ui::showKeyFocus (*this);
    click();
    return true;
}

void ChipBase::focusGained (FocusChangeType cause)
{
    qv::ui::keyFocusGained (*this, cause);
}

void ChipBase::focusLost (FocusChangeType)
{
    qv::ui::keyFocusLost (*this);
}

PowerChip::PowerChip()
{
    setTitle ("EQ power");
    setTooltip ("Turns the wet EQ on or off; it shapes what the room returns, and the dry signal is never touched.");
}

void PowerChip::setOn (bool isOnNow)
{
    // Returning early keeps repeated calls with the same value from repainting or sending
    // accessibility events.
    if (isOnNow == on)
        return;
    on = isOnNow;
    repaint();
    notifyValueChanged (*this);
}

void PowerChip::paint (juce::Graphics& g)
{
    const auto& palette = getPalette (this);
    const auto r = chipArea (*this);

    // The layers are drawn in this order: the raised base, an accent gradient from alpha 0.34 at
    // the top to 0.14 at the bottom, a hover tint, an accent outline inset by 1 px, and the outer
    // hairline.
    g.setColour (palette.raised);
    g.fillRoundedRectangle (r, 5.0f);
    g.setGradientFill (juce::ColourGradient (palette.accent.withAlpha (0.34f), 0.0f, r.getY(), palette.accent.withAlpha (0.14f),
                                             0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, 5.0f);
    if (qv::ui::isHovered (*this))
    {
        g.setColour (palette.text.withAlpha (0.06f));
        g.fillRoundedRectangle (r, 5.0f);
    }
    g.setColour (palette.accent.withAlpha (0.9f));
    g.drawRoundedRectangle ({ r.getX() + 1.0f, r.getY() + 1.0f, std::max (0.0f, r.getWidth() - 2.0f),
                              std::max (0.0f, r.getHeight() - 2.0f) },
                            4.0f, 1.0f);
    g.setColour (palette.hairlineStrong);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    // dx and dy are the top-left corner of an 8 px dot, 12 px in from the left and centred
    // vertically (half height minus 4). When the chip is on, a 14 px halo at (dx-3, dy-3) reaches
    // 3 px past the dot on each side, so both share one centre.
    const float dx = r.getX() + 12.0f;
    const float dy = r.getY() + r.getHeight() / 2.0f - 4.0f;
    if (on)
    {
        g.setColour (palette.accent.withAlpha (0.35f));
        g.fillEllipse (dx - 3.0f, dy - 3.0f, 14.0f, 14.0f);
        g.setColour (palette.accent);
    }
    else
    {
        g.setColour (palette.outline);
    }
    g.fillEllipse (dx, dy, 8.0f, 8.0f);

    g.setColour (juce::Colours::white);
    g.setFont (qv::ui::makeUiFont (12.5f, false));
    // The label starts 15 px after the dot's left edge, which leaves a 7 px gap after the dot.
    g.drawText ("EQ", juce::Rectangle<float> (dx + 15.0f, r.getY(), r.getRight() - dx - 15.0f, r.getHeight()),
                juce::Justification::centredLeft, false);

    qv::ui::drawFocusRing (g, *this, r, 5.0f);
}

std::unique_ptr<juce::AccessibilityHandler> PowerChip::createAccessibilityHandler()
{
    juce::AccessibilityActions actions;
    // Assistive technology toggles the chip through click(), the same path the mouse and keys use.
    actions.addAction (juce::AccessibilityActionType::toggle, [this] { click(); });
    return std::make_unique<PowerHandler> (*this, std::move (actions));
}

RangeChip::RangeChip()
{
    setTitle ("EQ range");
    // A plain char literal is read as ASCII: the plus-minus sign goes through UTF-8 explicitly.
    setTooltip (juce::String::fromUTF8 ("Steps the plot's range through \xc2\xb1"
                                        "3, 6, 12 and 30 dB; it widens on its own when the curve needs more room."));
}

juce::String RangeChip::rangeText() const
{
    // For example, a shownRange of 6 gives "±6 dB".
    return juce::String::fromUTF8 ("\xc2\xb1") + juce::String (shownRange) + " dB";
}

void RangeChip::setShownRange (int rangeDb)
{
    // Same early return as setOn: no repaint and no event when the range is unchanged.
    if (rangeDb == shownRange)
        return;
    shownRange = rangeDb;
    repaint();
    notifyValueChanged (*this);
}

void RangeChip::paint (juce::Graphics& g)
{
    const auto& palette = getPalette (this);
    const auto r = chipArea (*this);

    g.setColour (qv::ui::isHovered (*this) ? qv::ui::mixColour (palette.raised, palette.text, 0.07f) : palette.raised);
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (palette.hairlineStrong);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    // iw is the width inside 10 px padding on each side, and gw is the chevron's width, capped at
    // 10. For example, with the 82 px chip the area is 81 px wide, so iw = 61 and the chevron sits
    // at x = 61.5. The text box is 45 px wide and right-aligned, so it ends 6 px before the
    // chevron.
    const float iw = std::max (0.0f, r.getWidth() - 20.0f);
    const float gw = std::min (iw, 10.0f);
    qv::ui::drawGlyph (g, qv::ui::glyph::chevronDown,
                       { r.getX() + 10.0f + iw - gw + (gw - 10.0f) / 2.0f, r.getY() + (std::max (0.0f, r.getHeight()) - 10.0f) / 2.0f,
                         10.0f, 10.0f },
                       palette.textMuted);

    g.setColour (palette.text);
    g.setFont (qv::ui::makeUiFont (12.5f, false));
    g.drawText (rangeText(), juce::Rectangle<float> (r.getX() + 10.0f, r.getY(), std::max (0.0f, iw - gw - 6.0f), std::max (0.0f, r.getHeight())),
                juce::Justification::centredRight, false);

    qv::ui::drawFocusRing (g, *this, r, 5.0f);
}

std::unique_ptr<juce::AccessibilityHandler> RangeChip::createAccessibilityHandler()
{
    juce::AccessibilityActions actions;
    // The press action goes through click(). The value interface reads rangeText(), so the
    // announced value follows setShownRange.
    actions.addAction (juce::AccessibilityActionType::press, [this] { click(); });
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::button, std::move (actions),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<RangeValue> (*this) });
}
} // namespace qv::room::ui::eq
