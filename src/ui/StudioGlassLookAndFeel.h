#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{
// Draws the framework's own widgets (text buttons, combo boxes, popup menus, slider labels,
// horizontal linear sliders, scrollbars, tooltips) in the colours of a Theme that its owner keeps
// alive and in place; after the owner changes that Theme it calls applyPalette and repaints.
// Constructing one makes Archivo SemiBold the default sans-serif typeface of the framework's
// default look-and-feel. Message thread.
class StudioGlassLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit StudioGlassLookAndFeel (const Theme& themeToUse);

    // Writes the framework colour ids from the theme.
    void applyPalette();

    // The tooltip text laid out in uiFont (12.5), balanced lines, at most 260 wide.
    juce::TextLayout layoutTooltipText (const juce::String& text) const;

    // A section header's size: 22 high, its text width in uiFont (10.5) with kerning 0.06 plus 30.
    void getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int standardHeight, int& idealWidth,
                                                        int& idealHeight, const juce::PopupMenu::Options&);

    // scroll bar
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    // button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    // popup menu
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                               int& idealWidth, int& idealHeight,
                                               const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    // combo box
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    // label
    juce::Font getLabelFont (juce::Label&) override;
    // slider
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    // tooltip window
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    const Theme* theme;
};
} // namespace qv::ui
