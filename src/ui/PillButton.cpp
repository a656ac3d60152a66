/*
 * Paints and drives the pill button. Mouse release, Space/Return and the accessibility press all
 * go through activate(). That call ignores inactive buttons, flips a bound parameter and runs
 * onClick. A bound parameter reports back through its ParameterAttachment callback, which sets
 * `on`, repaints and calls onStateChange. paint picks the plain or gradient look; both read the
 * palette from the component tree on every paint.
 */
#include "ui/PillButton.h"

#include "ui/FocusDrawing.h"
#include "ui/Fonts.h"
#include "ui/Glyphs.h"
#include "ui/PaletteProvider.h"

namespace qv::room::ui
{
namespace
{
// Corner radius of the plain look; the gradient look uses a slightly rounder 6.
constexpr float kPlainCorner = 5.0f;
constexpr float kGradientCorner = 6.0f;

// The undo hook arrow in a 14 x 14 box; `mirrored` gives the redo arrow (x -> 14 - x).
juce::Path undoArrow (float bx, float by, bool mirrored)
{
    // Maps a point in the 14 x 14 box to absolute coordinates. When mirrored, x flips: x = 10.5
    // becomes 3.5, turning the undo arrow into redo.
    const auto at = [=] (float x, float y) { return juce::Point<float> (bx + (mirrored ? 14.0f - x : x), by + y); };
    juce::Path p;
    // First subpath: the curved hook, ending in a straight shaft whose tip is at (3.6, 5).
    p.startNewSubPath (at (10.5f, 11.5f));
    p.cubicTo (at (12.6f, 9.6f), at (12.2f, 5.0f), at (8.4f, 5.0f));
    p.lineTo (at (3.6f, 5.0f));
    // Second subpath: the arrowhead, two strokes meeting at the shaft's tip.
    p.startNewSubPath (at (6.2f, 2.4f));
    p.lineTo (at (3.6f, 5.0f));
    p.lineTo (at (6.2f, 7.6f));
    return p;
}
} // namespace

bool isActivationKey (const juce::KeyPress& key)
{
    // Only Shift, Ctrl and Alt are checked; any other modifier still lets Space or Return
    // activate.
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    return key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey);
}

PillButton::PillButton (const juce::String& labelIn, int glyphIn) : label (labelIn), glyph (glyphIn)
{
    // Repaints on hover and press so the gradient look can change with the mouse.
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // A glyph-only button, with an empty label, gets no title from here.
    if (label.isNotEmpty())
        setTitle (label);
}

PillButton::~PillButton() = default;

void PillButton::bindToggle (juce::RangedAudioParameter& p)
{
    parameter = &p;
    auto next = std::make_unique<juce::ParameterAttachment> (p, [this] (float v) {
        // Any value above 0.5 counts as on, so the bound parameter is read as a bool.
        on = v > 0.5f;
        repaint();
        if (onStateChange)
            onStateChange();
    });
    // Move-assigning destroys any previous attachment, so rebinding leaves only one callback live.
    attachment = std::move (next);
    // Runs the callback once with the current value, so `on` matches at once and onStateChange
    // fires on bind.
    attachment->sendInitialUpdate();
}

void PillButton::activate()
{
    if (inactive)
        return;
    // `on` follows through the attachment's callback, not here.
    if (parameter != nullptr && attachment != nullptr)
        attachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
    // onClick runs after the parameter write, including when a parameter is bound.
    if (onClick)
        onClick();
}

void PillButton::mouseUp (const juce::MouseEvent& e)
{
    // e.position is in local coordinates, so releasing outside the button cancels the click.
    if (getLocalBounds().toFloat().contains (e.position))
        activate();
}

bool PillButton::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets every other key reach the parent components.
    if (! isActivationKey (key))
        return false;
    qv::ui::showKeyFocus (*this);
    activate();
    return true;
}

void PillButton::focusGained (FocusChangeType cause)
{
    qv::ui::keyFocusGained (*this, cause);
}

void PillButton::focusLost (FocusChangeType)
{
    qv::ui::keyFocusLost (*this);
}

std::unique_ptr<juce::AccessibilityHandler> PillButton::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::button,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { activate(); }));
}

void PillButton::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds();
    // A half-pixel inset and one pixel less size put the 1 px outline on pixel centres inside the
    // bounds. For example, 66 x 28 gives (0.5, 0.5, 65, 27). std::max keeps an empty component
    // from getting a negative size.
    const juce::Rectangle<float> r ((float) b.getX() + 0.5f, (float) b.getY() + 0.5f,
                                    (float) std::max (0, b.getWidth() - 1), (float) std::max (0, b.getHeight() - 1));
    if (gradientStyle)
        paintGradient (g, r);
    else
        paintPlain (g, r);
}

void PillButton::paintPlain (juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto& pal = getPalette (this);
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    // An inactive plain button has no fill, only a faded outline.
    if (! inactive)
    {
        // Hovering moves the fill toward the text colour by a factor of 0.07.
        g.setColour (qv::ui::isHovered (*this) ? qv::ui::mixColour (pal.raised, pal.text, 0.07f) : pal.raised);
        g.fillRoundedRectangle (r, kPlainCorner);
    }
    const auto edge = pal.hairline;
    g.setColour (inactive ? edge.withMultipliedAlpha (0.6f) : edge);
    g.drawRoundedRectangle (r, kPlainCorner, 1.0f);

    if (label.isNotEmpty())
    {
        g.setColour (inactive ? pal.outline.withMultipliedAlpha (0.7f) : pal.text);
        g.setFont (qv::ui::makeUiFont (fontHeight, false));
        if (trailingGlyph != 0)
        {
            // The trailing glyph gets a slot of up to 26 px at the right end and is centred in it
            // at 12 x 12. For w = 120 the slot starts at x + 94 and the glyph at x + 101.
            const float gw = std::min (w, 26.0f);
            qv::ui::drawGlyph (g, trailingGlyph, { x + w - gw + (gw - 12.0f) / 2.0f, y + (h - 12.0f) / 2.0f, 12.0f, 12.0f },
                               pal.textMuted);
            // The left inset is 12 px, or less on a button narrower than 38 px; the label fills
            // the rest, left-aligned.
            const float inset = std::min (w - gw, 12.0f);
            g.setColour (inactive ? pal.outline.withMultipliedAlpha (0.7f) : pal.text);
            g.drawText (label, juce::Rectangle<float> (x + inset, y, w - gw - inset, h), juce::Justification::centredLeft,
                        true);
        }
        else
        {
            g.drawText (label, r, juce::Justification::centred, true);
        }
    }
    qv::ui::drawFocusRing (g, *this, r, kPlainCorner);
}

void PillButton::paintGradient (juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto& pal = getPalette (this);
    const auto& theme = pal.theme;
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const bool hovered = qv::ui::isHovered (*this);
    // Pressed also needs hover, so dragging off the button while holding the mouse drops the
    // pressed shade.
    const bool pressed = hovered && isMouseButtonDown (false);

    juce::Colour base, edge;
    // The branches are in priority order: on with warning, on, pressed, hovered, rest. Each of the
    // first four branches needs the button to be active, so an inactive button always takes the
    // last one.
    if (on && warning && ! inactive)
    {
        // Hovering raises the warning fill from alpha 0.2 to 0.26.
        base = theme.warning.withAlpha (hovered ? 0.2f * 1.3f : 0.2f);
        edge = theme.warning.withAlpha (0.7f);
    }
    else if (on && ! inactive)
    {
        base = pal.accent.withAlpha (hovered ? 0.3f : 0.22f);
        edge = pal.accent.withAlpha (0.7f);
    }
    else if (pressed && ! inactive)
    {
        base = theme.raised.darker (0.2f);
        edge = theme.text.withAlpha (0.2f);
    }
    else if (hovered && ! inactive)
    {
        base = theme.raised.brighter (0.18f);
        edge = theme.text.withAlpha (0.2f);
    }
    else
    {
        base = theme.raised;
        edge = theme.sheen;
    }
    if (inactive)
        base = base.withMultipliedAlpha (0.5f);

    // A vertical gradient, slightly brighter at the top and slightly darker at the bottom.
    g.setGradientFill (juce::ColourGradient (base.brighter (0.05f), x, y, base.darker (0.05f), x, y + h, false));
    g.fillRoundedRectangle (r, kGradientCorner);
    g.setColour (edge);
    g.drawRoundedRectangle (r, kGradientCorner, 1.0f);

    const auto ink = inactive ? theme.textMuted.withAlpha (0.62f) : pal.text;
    const auto font = qv::ui::uiFont (fontHeight);
    // Top-left corner of the 14 x 14 centred glyph box.
    const float bx = x + (w - 14.0f) / 2.0f, by = y + (h - 14.0f) / 2.0f;

    // Undo and redo are stroked here from the path above rather than through drawGlyph; redo is
    // the same path mirrored.
    if (glyph == qv::ui::glyph::undoArrow || glyph == qv::ui::glyph::redoArrow)
    {
        g.setColour (inactive ? pal.text.withAlpha (0.42f) : pal.text);
        g.strokePath (undoArrow (bx, by, glyph == qv::ui::glyph::redoArrow),
                      juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (glyph == qv::ui::glyph::questionMark)
    {
        g.setColour (ink);
        g.setFont (font);
        // The question mark is drawn as text in the UI font, not as a glyph.
        g.drawText ("?", r, juce::Justification::centred, false);
    }
    else if (glyph != 0)
    {
        // Padlock glyphs get their own colours: closed uses accentMid, open uses textMuted. An
        // inactive button overrides both with the dimmed ink.
        auto colour = pal.text;
        if (inactive)
            colour = ink;
        else if (glyph == qv::ui::glyph::padlockClosed)
            colour = pal.accentMid;
        else if (glyph == qv::ui::glyph::padlockOpen)
            colour = pal.textMuted;
        qv::ui::drawGlyph (g, glyph, { bx, by, 14.0f, 14.0f }, colour);
    }

    if (label.isNotEmpty())
    {
        juce::Rectangle<float> area = r;
        auto justification = juce::Justification::centred;
        if (trailingGlyph != 0)
        {
            // The gradient look uses a 24 px trailing slot and a 10 px inset, against 26 and 12 in
            // the plain look.
            const float gw = std::min (w, 24.0f);
            qv::ui::drawGlyph (g, trailingGlyph, { x + w - gw + (gw - 12.0f) / 2.0f, y + (h - 12.0f) / 2.0f, 12.0f, 12.0f },
                               pal.textMuted);
            const float inset = std::min (w - gw, 10.0f);
            area = { x + inset, y, w - gw - inset, h };
            justification = juce::Justification::centredLeft;
        }
        g.setColour (ink);
        g.setFont (font);
        // Fitted to a single line, shrinking the text to 85 % of its width before truncating it.
        g.drawFittedText (label, area.toNearestInt(), justification, 1, 0.85f);
    }

    if (dot)
    {
        g.setColour (pal.accentMid);
        // A 5 px dot, its left edge 30 px from the right end, centred vertically.
        g.fillEllipse (x + w - 30.0f, y + h / 2.0f - 2.5f, 5.0f, 5.0f);
    }
    // The focus ring is painted last, so it lies over the fill, glyph and label.
    qv::ui::drawFocusRing (g, *this, r, kGradientCorner);
}
} // namespace qv::room::ui
