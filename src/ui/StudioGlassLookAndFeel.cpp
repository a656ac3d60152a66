/*
 * Draws JUCE's buttons, combo boxes, horizontal sliders, scrollbars, popup menus and tooltips in
 * the colours of a Theme, using the UI font. applyPalette copies theme colours into the colour IDs
 * that JUCE components look up, while the drawing overrides mostly read the theme directly.
 * Tooltip bounds and tooltip drawing share layoutTooltipText, so the box computed for a tip fits
 * the text drawn in it. Popup menu item and section-header sizes are measured with the same fonts
 * the draw methods use. Only the theme's address is stored, so the Theme must outlive this object.
 */
#include "ui/StudioGlassLookAndFeel.h"

#include "ui/Fonts.h"

#include <cmath>

namespace qv::ui
{
namespace
{
constexpr float kButtonCorner = 6.0f;
constexpr float kTooltipMaxWidth = 260.0f;
constexpr int kSectionHeaderHeight = 22;

// Moves to pixel centres and shrinks by one so a 1-px stroke stays inside the bounds: {0, 0, 10,
// 20} becomes {0.5, 0.5, 9, 19}; empty sizes stay 0.
juce::Rectangle<float> insetHalfPixel (juce::Rectangle<int> r)
{
    return { (float) r.getX() + 0.5f, (float) r.getY() + 0.5f, (float) std::max (0, r.getWidth() - 1),
             (float) std::max (0, r.getHeight() - 1) };
}

// Builds an open polyline through the points, used for the tick, submenu arrow and combo-box
// chevron.
juce::Path strokeOf (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    return p;
}

// Curved joints with rounded end caps.
const juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

juce::Font sectionHeaderFont()
{
    return uiFont (10.5f).withExtraKerningFactor (0.06f);
}
} // namespace

StudioGlassLookAndFeel::StudioGlassLookAndFeel (const Theme& themeToUse) : theme (&themeToUse)
{
    // Fonts resolve their typeface through the framework's default look-and-feel, not through the
    // component's, so that is where the embedded face must be set.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (semiBoldTypeface());
    // Runs at construction, so the colour IDs are set before any component uses this look.
    applyPalette();
}

void StudioGlassLookAndFeel::applyPalette()
{
    const auto& t = *theme;
    setColour (juce::ComboBox::textColourId, t.text);
    setColour (juce::ComboBox::arrowColourId, t.textMuted);
    setColour (juce::PopupMenu::backgroundColourId, t.surface.withAlpha (0.99f));
    setColour (juce::PopupMenu::textColourId, t.text);
    setColour (juce::PopupMenu::headerTextColourId, t.textMuted);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, t.accent.withAlpha (0.16f));
    setColour (juce::PopupMenu::highlightedTextColourId, t.text);
    setColour (juce::Label::textColourId, t.text);
    setColour (juce::Slider::trackColourId, t.accent);
    setColour (juce::TooltipWindow::backgroundColourId, t.surface);
    setColour (juce::TooltipWindow::textColourId, t.text);
    setColour (juce::TooltipWindow::outlineColourId, t.text.withAlpha (0.14f));
    setColour (juce::ScrollBar::thumbColourId, t.textMuted.withAlpha (0.32f));
}

// Wraps at 260 px with balanced line lengths; getTooltipBounds and drawTooltip both call this, so
// their sizes agree.
juce::TextLayout StudioGlassLookAndFeel::layoutTooltipText (const juce::String& text) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (text, uiFont (12.5f), theme->text);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (s, kTooltipMaxWidth);
    return layout;
}

void StudioGlassLookAndFeel::getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int,
                                                                            int& idealWidth, int& idealHeight,
                                                                            const juce::PopupMenu::Options&)
{
    idealHeight = kSectionHeaderHeight;
    // Text width plus 30 px, leaving room for the 13-px insets drawPopupMenuSectionHeader uses on
    // each side.
    idealWidth = (int) std::ceil (textWidth (sectionHeaderFont(), text)) + 30;
}

void StudioGlassLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                            int height, bool vertical, int thumbStart, int thumbSize, bool mouseOver,
                                            bool mouseDown)
{
    // An empty thumb draws nothing.
    if (thumbSize < 1)
        return;

    auto colour = bar.findColour (juce::ScrollBar::thumbColourId);
    // Hover or press multiplies alpha by 1.9: the default 0.32 becomes about 0.61.
    if (mouseOver || mouseDown)
        colour = colour.withMultipliedAlpha (1.9f);
    g.setColour (colour);

    // A 4-px bar centred across the track, inset 1 px at each end along it.
    const auto thumb = vertical ? juce::Rectangle<float> ((float) x + (float) (width - 4) / 2.0f, (float) thumbStart + 1.0f,
                                                          4.0f, (float) thumbSize - 2.0f)
                                : juce::Rectangle<float> ((float) thumbStart + 1.0f, (float) y + (float) (height - 4) / 2.0f,
                                                          (float) thumbSize - 2.0f, 4.0f);
    g.fillRoundedRectangle (thumb, 2.0f);
}

void StudioGlassLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                   bool highlighted, bool down)
{
    const auto& t = *theme;
    const auto r = insetHalfPixel (button.getLocalBounds());
    const bool hasOn = button.isColourSpecified (juce::TextButton::buttonOnColourId);
    const auto on = button.findColour (juce::TextButton::buttonOnColourId);
    const bool toggled = button.getToggleState();

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    juce::Path outline;
    // A corner is rounded only when neither side meeting at it is connected: a button connected on
    // the left gets square top-left and bottom-left corners.
    outline.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), kButtonCorner, kButtonCorner,
                                 ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

    juce::Colour fill;
    // Precedence: toggled with an explicit on colour, toggled without one, pressed, hovered, idle.
    if (toggled && hasOn)
        fill = highlighted ? on.withMultipliedAlpha (1.3f) : on;
    else if (toggled)
        fill = t.accent.withAlpha (highlighted ? 0.3f : 0.22f);
    else if (down)
        fill = t.raised.darker (0.2f);
    else if (highlighted)
        fill = t.raised.brighter (0.18f);
    else
        fill = t.raised;

    // Disabled buttons halve the alpha of whichever fill was chosen.
    if (! button.isEnabled())
        fill = fill.withMultipliedAlpha (0.5f);

    g.setGradientFill (juce::ColourGradient (fill.brighter (0.05f), 0.0f, r.getY(), fill.darker (0.05f), 0.0f,
                                             r.getBottom(), false));
    g.fillPath (outline);

    // Toggled outlines use the on colour (or the accent) at 0.7 alpha; others get a hover outline
    // or the theme's sheen.
    if (toggled)
        g.setColour ((hasOn ? on.withAlpha (1.0f) : t.accent).withAlpha (0.7f));
    else
        g.setColour (highlighted ? t.text.withAlpha (0.2f) : t.sheen);
    g.strokePath (outline, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void StudioGlassLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto& t = *theme;
    if (! button.isEnabled())
        g.setColour (t.textMuted.withAlpha (0.45f));
    else if (button.getToggleState() && button.isColourSpecified (juce::TextButton::textColourOnId))
        g.setColour (button.findColour (juce::TextButton::textColourOnId));
    else
        g.setColour (t.text);

    g.setFont (uiFont (12.5f));
    const auto b = button.getLocalBounds();
    // 2-px side insets; one line, squeezed to no less than 85% width before being cut.
    g.drawFittedText (button.getButtonText(), b.getX() + 2, b.getY(), std::max (0, b.getWidth() - 4),
                      std::max (0, b.getHeight()), juce::Justification::centred, 1, 0.85f);
}

void StudioGlassLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto b = insetHalfPixel ({ 0, 0, width, height });
    g.setColour (theme->surface);
    g.fillRoundedRectangle (b, 8.0f);
    g.setColour (theme->text.withAlpha (0.14f));
    g.drawRoundedRectangle (b, 8.0f, 1.0f);
}

void StudioGlassLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                                bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                                const juce::String& text, const juce::String& shortcutKeyText,
                                                const juce::Drawable* icon, const juce::Colour* textColour)
{
    const auto& t = *theme;
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // Separators draw a 1-px line inset 10 px each side and skip all other drawing.
    if (isSeparator)
    {
        g.setColour (t.text.withAlpha (0.1f));
        g.fillRect (juce::Rectangle<float> ((float) x + 10.0f, (float) (y + h / 2) - 0.5f, (float) (w - 20), 1.0f));
        return;
    }

    if (isHighlighted && isActive)
    {
        const juce::Rectangle<float> r ((float) x + 3.0f, (float) y + 1.5f, (float) std::max (0, w - 6),
                                        std::max (0.0f, (float) h - 3.0f));
        g.setColour (t.accent.withAlpha (0.16f));
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (t.accent.withAlpha (0.35f));
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
    }

    // 10-px margins each side, a lead column of up to 18 px for the icon or tick, and the rest for
    // text; the submenu arrow and then the shortcut take space from the right of it. With w = 200:
    // inner 180, textX = x + 28, rest 162; the arrow leaves 150, the shortcut takes min(50, 76) =
    // 50, leaving 100.
    const int inner = std::max (0, w - 20);
    const int lead = std::min (inner, 18);
    const int textX = x + 10 + lead;
    int rest = inner - lead;
    const int hh = std::max (0, h);

    if (icon != nullptr)
    {
        icon->drawWithin (g, juce::Rectangle<float> ((float) x + 12.0f, (float) y + 2.0f, (float) std::max (0, lead - 4),
                                                     (float) std::max (0, hh - 4)),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        // Tick centred in the lead column; dimmed when the item is inactive.
        const float cx = (float) x + 10.0f + (float) lead / 2.0f, cy = (float) y + (float) hh / 2.0f;
        g.setColour (isActive ? t.accent : t.textMuted.withAlpha (0.55f));
        g.strokePath (strokeOf ({ { cx - 4.0f, cy }, { cx - 1.0f, cy + 3.0f }, { cx + 5.0f, cy - 4.0f } }), roundStroke (1.8f));
    }

    if (hasSubMenu)
    {
        const int aw = std::min (rest, 12);
        const float cx = (float) (textX + rest - aw) + (float) aw / 2.0f, cy = (float) y + (float) hh / 2.0f;
        g.setColour (t.textMuted.withAlpha (isActive ? 1.0f : 0.4f));
        g.strokePath (strokeOf ({ { cx - 2.0f, cy - 4.0f }, { cx + 2.0f, cy }, { cx - 2.0f, cy + 4.0f } }), roundStroke (1.5f));
        rest -= aw;
    }

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut gets at most a third of the remaining width, capped at 76 px.
        const int kw = std::min (std::min (rest / 3, 76), rest);
        rest -= kw;
        g.setFont (uiFont (9.5f));
        g.setColour (t.textMuted.withAlpha (isActive ? 0.8f : 0.4f));
        g.drawText (shortcutKeyText, textX + rest, y, kw, hh, juce::Justification::centredRight, true);
    }

    auto colour = textColour != nullptr ? *textColour : t.text;
    // Inactive items ignore any custom text colour.
    if (! isActive)
        colour = t.textMuted.withAlpha (0.55f);
    g.setFont (getPopupMenuFont());
    g.setColour (colour);
    g.drawFittedText (text, textX + 4, y, std::max (0, rest - 4), hh, juce::Justification::centredLeft, 1, 0.0f);
}

void StudioGlassLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                         const juce::String& sectionName)
{
    g.setFont (sectionHeaderFont());
    g.setColour (theme->textMuted);
    g.drawFittedText (sectionName, area.getX() + 13, area.getY(), std::max (0, area.getWidth() - 26),
                      std::max (0, area.getHeight()), juce::Justification::centredLeft, 1, 0.0f);
}

juce::Font StudioGlassLookAndFeel::getPopupMenuFont()
{
    return uiFont (12.5f);
}

void StudioGlassLookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                                   int standardMenuItemHeight, int& idealWidth,
                                                                   int& idealHeight,
                                                                   const juce::PopupMenu::Options& options)
{
    // Separators are a fixed 40 x 9.
    if (isSeparator)
    {
        idealWidth = 40;
        idealHeight = 9;
        return;
    }

    if (standardMenuItemHeight == -1)
    {
        // JUCE 7 sizes a section header through this call (standard height -1) and then adds half
        // the height and a quarter of the width itself: hand it the sizes that grow into ours.
        int w = 0, h = 0;
        getIdealPopupMenuSectionHeaderSizeWithOptions (text, standardMenuItemHeight, w, h, options);
        // With a section header of h = 22 and w = 100: height starts at (44 + 2) / 3 = 15, and 15
        // + 7 = 22 passes the check, so 15; width starts at 80, and 80 + 20 = 100 passes, so 80.
        // The loops keep the largest height that grows to at most h and the smallest width that
        // grows to at least w.
        idealHeight = (h * 2 + 2) / 3;
        while (idealHeight + idealHeight / 2 > h)
            --idealHeight;
        idealWidth = (w * 4) / 5;
        while (idealWidth + idealWidth / 4 < w)
            ++idealWidth;
        return;
    }

    // A positive standard height is used, but at least 24; zero or any other negative height gives
    // 26.
    idealHeight = standardMenuItemHeight > 0 ? std::max (standardMenuItemHeight, 24) : 26;
    // 58 px beyond the text covers both 10-px margins, the 18-px lead column and the text's 4-px
    // offset, with some space to spare.
    idealWidth = (int) std::ceil (textWidth (getPopupMenuFont(), text)) + 58;
}

int StudioGlassLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return 5;
}

void StudioGlassLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                           juce::ComboBox& box)
{
    const auto& t = *theme;
    // isMouseOver(true) also counts child components, so hovering the box's text label highlights
    // it too.
    const bool hovered = box.isEnabled() && box.isMouseOver (true);
    const auto b = insetHalfPixel ({ 0, 0, width, height });

    auto fill = hovered ? t.raised.brighter (0.18f) : t.raised;
    if (! box.isEnabled())
        fill = fill.withMultipliedAlpha (0.5f);
    g.setColour (fill);
    g.fillRoundedRectangle (b, 6.0f);
    g.setColour (hovered ? t.text.withAlpha (0.2f) : t.sheen);
    g.drawRoundedRectangle (b, 6.0f, 1.0f);

    // Chevron centred 13 px from the right edge; positionComboBoxText ends the label at width -
    // 18, just left of it.
    const float cx = (float) width - 13.0f, cy = (float) height / 2.0f;
    g.setColour (hovered ? t.text : t.textMuted);
    g.strokePath (strokeOf ({ { cx - 3.5f, cy - 1.75f }, { cx, cy + 2.0f }, { cx + 3.5f, cy - 1.75f } }), roundStroke (1.4f));
}

juce::Font StudioGlassLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return uiFont (12.5f);
}

void StudioGlassLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (8, 1, box.getWidth() - 26, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

juce::Font StudioGlassLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only labels whose parent is a Slider (its text box) get the smaller font; all others use
    // LookAndFeel_V4's.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return uiFont (11.5f);
    return juce::LookAndFeel_V4::getLabelFont (label);
}

void StudioGlassLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                               float minSliderPos, float maxSliderPos,
                                               juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only horizontal linear sliders are drawn here; every other style uses LookAndFeel_V4.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                                slider);
        return;
    }

    const auto& t = *theme;
    const bool enabled = slider.isEnabled();
    const auto track = enabled ? slider.findColour (juce::Slider::trackColourId).withAlpha (1.0f) : t.textMuted;
    const float cy = (float) y + (float) height / 2.0f;

    const juce::Rectangle<float> bar ((float) x, cy - 2.5f, (float) width, 5.0f);
    g.setColour (t.raised);
    g.fillRoundedRectangle (bar, 2.5f);
    g.setColour (t.sheen);
    g.drawRoundedRectangle (bar, 2.5f, 1.0f);

    // The filled part runs from the track start to the thumb; it is skipped when the thumb is
    // within half a pixel of the start, so no sliver shows.
    if (std::abs (sliderPos - (float) x) > 0.5f)
    {
        g.setColour (track.withAlpha (enabled ? 0.9f : 0.4f));
        g.fillRoundedRectangle ({ std::min (sliderPos, (float) x), cy - 2.5f, std::abs (sliderPos - (float) x), 5.0f }, 2.5f);
    }

    // Half the height less 0.5, capped at 7: height 20 gives 7, height 10 gives 4.5.
    const float r = std::min ((float) height / 2.0f - 0.5f, 7.0f);
    juce::Path thumb;
    thumb.addEllipse (sliderPos - r, cy - r, 2.0f * r, 2.0f * r);
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 3, { 0, 1 }).drawForPath (g, thumb);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a424a), 0.0f, cy - r, juce::Colour (0xff111518), 0.0f,
                                             cy + r, false));
    g.fillPath (thumb);

    // Full track colour while hovered or dragged, dimmer otherwise.
    if (slider.isMouseOverOrDragging (false))
        g.setColour (track);
    else
        g.setColour (track.withAlpha (enabled ? 0.7f : 0.3f));
    g.drawEllipse (sliderPos - r + 0.5f, cy - r + 0.5f, 2.0f * r - 1.0f, 2.0f * r - 1.0f, 1.2f);
}

juce::Rectangle<int> StudioGlassLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                               juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText);
    const int tw = (int) std::ceil (layout.getWidth() + 24.0f);
    const int th = (int) std::ceil (layout.getHeight() + 16.0f);

    // The tip goes left of the cursor in the right half of the area and right of it otherwise, and
    // above it in the lower half. It is then clamped inside parentArea: with a 0 to 1000 area, x =
    // 900 and tw = 200, x becomes 688, within [0, 800]. A tip larger than the area is pinned to
    // its origin, and its size is cut to fit.
    const int x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - tw - 12 : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - th - 6 : screenPos.y + 6;

    const int w = std::min (tw, parentArea.getWidth()), h = std::min (th, parentArea.getHeight());
    return { juce::jlimit (parentArea.getX(), parentArea.getX() + std::max (0, parentArea.getWidth() - tw), x),
             juce::jlimit (parentArea.getY(), parentArea.getY() + std::max (0, parentArea.getHeight() - th), y), w, h };
}

void StudioGlassLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (theme->surface);
    g.setColour (theme->text.withAlpha (0.14f));
    g.drawRect (0, 0, width, height, 1);
    // The 12-px side and 8-px top insets match the 24 and 16 px added in getTooltipBounds.
    layoutTooltipText (text).draw (g, { 12.0f, 8.0f, (float) std::max (0, width - 24), (float) std::max (0, height - 16) });
}
} // namespace qv::ui
