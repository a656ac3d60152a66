/*
 * A focusable chip that paints a theme's unmuted accent swatch and its name. Mouse release,
 * activation keys and the accessibility press all go through activate, which calls onClick. Focus
 * changes are handed to the shared key-focus helpers.
 */
#include "ui/ThemeChip.h"

#include "plugin/Units.h"
#include "ui/FocusDrawing.h"
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"
#include "ui/PillButton.h"

namespace qv::room::ui
{
namespace
{
constexpr float kCorner = 5.0f;
} // namespace

juce::String colourWord()
{
    return locale::isUsRegion() ? "color" : "colour";
}

ThemeChip::ThemeChip (int indexIn, const juce::String& nameIn) : index (indexIn), name (nameIn)
{
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTitle (name + " theme");
    // The tooltip's spelling is fixed when the chip is constructed; colourWord is not read again
    // afterwards.
    setTooltip ("Use the " + name + " " + colourWord() + " theme.");
}

void ThemeChip::activate()
{
    if (onClick)
        onClick();
}

void ThemeChip::mouseUp (const juce::MouseEvent& e)
{
    // Only a release inside the chip activates it, so pressing and then dragging off cancels the
    // click.
    if (getLocalBounds().toFloat().contains (e.position))
        activate();
}

bool ThemeChip::keyPressed (const juce::KeyPress& key)
{
    // Other keys return false so that a parent can still handle them.
    if (! isActivationKey (key))
        return false;
    qv::ui::showKeyFocus (*this);
    activate();
    return true;
}

void ThemeChip::focusGained (FocusChangeType cause)
{
    qv::ui::keyFocusGained (*this, cause);
}

void ThemeChip::focusLost (FocusChangeType)
{
    qv::ui::keyFocusLost (*this);
}

std::unique_ptr<juce::AccessibilityHandler> ThemeChip::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::radioButton,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { activate(); }));
}

void ThemeChip::paint (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    const auto b = getLocalBounds();
    // The half-pixel inset puts the 1-pixel outline on pixel centres. The max keeps width and
    // height non-negative for bounds smaller than one pixel.
    const juce::Rectangle<float> r ((float) b.getX() + 0.5f, (float) b.getY() + 0.5f,
                                    (float) std::max (0, b.getWidth() - 1), (float) std::max (0, b.getHeight() - 1));
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

    g.setColour (qv::ui::isHovered (*this) ? qv::ui::mixColour (pal.raised, pal.text, 0.07f) : pal.raised);
    g.fillRoundedRectangle (r, kCorner);
    g.setColour (selected ? pal.accent : pal.hairlineStrong);
    g.drawRoundedRectangle (r, kCorner, 1.0f);

    // The theme's own accent, unmuted, whatever the current theme.
    g.setColour (qv::ui::makeTheme (index).accent);
    // A 9-pixel dot centred 12 pixels in from the left edge and halfway down; the name starts at
    // 22.5, past the dot.
    g.fillEllipse (x + 7.5f, y + h / 2.0f - 4.5f, 9.0f, 9.0f);

    g.setColour (pal.text);
    g.setFont (qv::ui::makeUiFont (11.5f, false));
    g.drawText (name, juce::Rectangle<float> (x + 22.5f, y, std::max (0.0f, w - 22.5f), h),
                juce::Justification::centredLeft, false);

    qv::ui::drawFocusRing (g, *this, r, kCorner);
}
} // namespace qv::room::ui
