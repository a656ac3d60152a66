/*
 * Tests the shared drawing helpers and StudioGlassLookAndFeel by drawing into blank images and
 * reading sizes and properties. It covers which glyph kinds draw, the theme colours and default
 * typeface, where tooltips are placed and how they wrap, popup menu item sizes, calls that must
 * draw nothing, muted inactive menu items, the combo box text inset, the slider value bar, the
 * keyFocus property convention and switching tooltips off. blank, anyPixelSet and inkBounds read
 * ink from ARGB images. LookFixture holds a theme and a look-and-feel built from it, and the
 * look-and-feel reads that theme again when applyPalette is called.
 */
#include "support/UiTestSupport.h"

#include "ui/FocusDrawing.h"
#include "ui/Fonts.h"
#include "ui/Glyphs.h"
#include "ui/RoomTooltipWindow.h"
#include "ui/StudioGlassLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using namespace qv::ui;

juce::Image blank (int w = 32, int h = 32)
{
    // The final true clears the image, so every pixel starts fully transparent.
    return juce::Image (juce::Image::ARGB, w, h, true);
}

bool anyPixelSet (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

// Only pixels with alpha above 64 count, so faint antialiased edges do not widen the bounds. If no
// pixel qualifies, the result is empty.
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    juce::Rectangle<int> r;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 64)
                r = r.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : r.getUnion ({ x, y, 1, 1 });
    return r;
}

TEST (Glyphs, UnknownKindsDrawNothingKnownKindsDraw)
{
    // These kinds must leave the image fully transparent, while the second list must put some ink
    // in it.
    for (int kind : { -1, 0, 7, 11, 12, 14, 99 })
    {
        auto image = blank();
        juce::Graphics g (image);
        drawGlyph (g, kind, { 4.0f, 4.0f, 16.0f, 16.0f }, juce::Colours::white);
        EXPECT_FALSE (anyPixelSet (image, image.getBounds())) << kind;
    }
    for (int kind : { 1, 2, 3, 4, 5, 6, 8, 9, 10, 13 })
    {
        auto image = blank();
        {
            juce::Graphics g (image);
            drawGlyph (g, kind, { 4.0f, 4.0f, 16.0f, 16.0f }, juce::Colours::white);
        }
        EXPECT_TRUE (anyPixelSet (image, image.getBounds())) << kind;
    }
}

TEST (Glyphs, ChevronsPointTheirWay)
{
    // On a 32 px box, the left chevron's tip is at x 12 and its open ends at x 20; the right one mirrored.
    auto left = blank(), right = blank();
    {
        juce::Graphics g (left);
        drawGlyph (g, glyph::chevronLeft, { 0.0f, 0.0f, 32.0f, 32.0f }, juce::Colours::white);
        juce::Graphics h (right);
        drawGlyph (h, glyph::chevronRight, { 0.0f, 0.0f, 32.0f, 32.0f }, juce::Colours::white);
    }
    // Row 16 is the vertical middle of the 32 px box. The tip side is inked and the open side is
    // transparent between the arms.
    EXPECT_GT (left.getPixelAt (12, 16).getAlpha(), 128);
    EXPECT_EQ (left.getPixelAt (20, 16).getAlpha(), 0);
    EXPECT_GT (right.getPixelAt (20, 16).getAlpha(), 128);
    EXPECT_EQ (right.getPixelAt (12, 16).getAlpha(), 0);
}

TEST (Glyphs, QuestionMarkIsCentredInTheGrownBox)
{
    auto image = blank (40, 40);
    {
        juce::Graphics g (image);
        // The 12 px box is centred at (20, 20). The ink must centre there and stay within 10 to
        // 30, at most 4 px outside the box on each side.
        drawGlyph (g, glyph::questionMark, { 14.0f, 14.0f, 12.0f, 12.0f }, juce::Colours::white);
    }
    const auto ink = inkBounds (image).toFloat();
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_NEAR (ink.getCentreX(), 20.0f, 1.5f);
    EXPECT_NEAR (ink.getCentreY(), 20.0f, 2.0f);
    EXPECT_TRUE (juce::Rectangle<float> (10.0f, 10.0f, 20.0f, 20.0f).contains (ink));
}

struct LookFixture : ::testing::Test
{
    Theme theme = makeTheme (2);
    StudioGlassLookAndFeel look { theme };
};

TEST_F (LookFixture, AppliesThemeColoursAndTheDefaultTypeface)
{
    // Each colour must match exactly, including the alpha applied to the theme colour.
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), theme.surface.withAlpha (0.99f));
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), theme.accent.withAlpha (0.16f));
    EXPECT_EQ (look.findColour (juce::ScrollBar::thumbColourId), theme.textMuted.withAlpha (0.32f));
    EXPECT_EQ (look.findColour (juce::TooltipWindow::outlineColourId), theme.text.withAlpha (0.14f));

    theme = makeTheme (0); // the owner rewrites its theme in place, then re-applies
    look.applyPalette();
    EXPECT_EQ (look.findColour (juce::Slider::trackColourId), makeTheme (0).accent);

    // Framework widgets drawing with the default sans-serif font get Archivo.
    EXPECT_EQ (juce::Font (14.0f).getTypefacePtr()->getName(), "Archivo");
}

TEST_F (LookFixture, TooltipSitsAwayFromThePointer)
{
    const juce::Rectangle<int> area (0, 0, 1100, 632);
    const auto layout = look.layoutTooltipText ("Drag to move the listener.");
    // Tooltip size is the text layout plus 24 px across and 16 px down, rounded up to whole
    // pixels.
    const int tw = (int) std::ceil (layout.getWidth() + 24.0f), th = (int) std::ceil (layout.getHeight() + 16.0f);

    // At (900, 100) the box ends 12 px left of the pointer and starts 6 px below it. At (100, 600)
    // it starts 24 px to the right and ends 6 px above.
    EXPECT_EQ (look.getTooltipBounds ("Drag to move the listener.", { 900, 100 }, area),
               juce::Rectangle<int> (900 - tw - 12, 106, tw, th));
    EXPECT_EQ (look.getTooltipBounds ("Drag to move the listener.", { 100, 600 }, area),
               juce::Rectangle<int> (124, 600 - th - 6, tw, th));
    // Near an edge it is kept inside the area.
    EXPECT_EQ (look.getTooltipBounds ("Drag to move the listener.", { 1090, 2 }, { 0, 0, 1100, 632 }).getRight(),
               1090 - 12);
    const auto clamped = look.getTooltipBounds ("Drag to move the listener.", { 10, 5 }, { 0, 0, 60, 40 });
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 60, 40).contains (clamped));

    // Long tips wrap at 260 with balanced lines.
    const auto wrapped = look.layoutTooltipText (juce::String ("word ").repeatedString ("word ", 30));
    EXPECT_LE (wrapped.getWidth(), 260.0f);
    EXPECT_GT (wrapped.getNumLines(), 1);
}

TEST_F (LookFixture, SectionHeadersGrowToTheirSizeThroughJuceSevensSizing)
{
    // JUCE 7 asks the item size with standard height -1, then adds h/2 and w/4 itself.
    int w = 0, h = 0;
    const juce::PopupMenu::Options options;
    look.getIdealPopupMenuItemSizeWithOptions ("User presets", false, -1, w, h, options);
    int want = 0, wantH = 0;
    look.getIdealPopupMenuSectionHeaderSizeWithOptions ("User presets", -1, want, wantH, options);
    // h + h / 2 = 22 requires h = 15 (15 + 7). The width must come out within 1 px of the section
    // header width after w / 4 is added.
    EXPECT_EQ (h + h / 2, 22);
    EXPECT_NEAR (w + w / 4, want, 1);

    look.getIdealPopupMenuItemSizeWithOptions ("Wood Room", false, 0, w, h, options);
    // The same text gives a 26 px item for standard height 0 and 24 px for standard height 20.
    EXPECT_EQ (h, 26);
    look.getIdealPopupMenuItemSizeWithOptions ("Wood Room", false, 20, w, h, options);
    EXPECT_EQ (h, 24);
    // A separator item is 40 by 9 px.
    look.getIdealPopupMenuItemSizeWithOptions ("", true, 20, w, h, options);
    EXPECT_EQ (w, 40);
    EXPECT_EQ (h, 9);
}

TEST_F (LookFixture, ScrollbarWithoutThumbAndMenuWithoutRoomDrawNothing)
{
    juce::ScrollBar bar (true);
    auto image = blank (40, 100);
    {
        juce::Graphics g (image);
        // The scrollbar has a thumb size of 0, and the menu item gets only a 20 by 20 area, so
        // neither call may draw.
        look.drawScrollbar (g, bar, 0, 0, 40, 100, true, 10, 0, true, false);
        look.drawPopupMenuItem (g, { 0, 0, 20, 20 }, false, true, false, false, false, "Wood Room", {}, nullptr, nullptr);
    }
    EXPECT_FALSE (anyPixelSet (image, image.getBounds()));
}

TEST_F (LookFixture, InactiveMenuItemsAreMutedWhateverColourIsPassed)
{
    auto image = blank (200, 26);
    const juce::Colour red (0xffff0000);
    {
        juce::Graphics g (image);
        // The item is inactive but highlighted and is passed a red text colour. The look-and-feel
        // must still draw muted text and no highlight fill.
        look.drawPopupMenuItem (g, { 0, 0, 200, 26 }, false, false, true, false, false, "WWWWWWWW", {}, nullptr, &red);
    }
    // No highlight fill at the item's left edge, and no pixel anywhere is red.
    EXPECT_EQ (image.getPixelAt (5, 13).getAlpha(), 0);
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 200; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // A pixel counts as red when its red channel exceeds green by more than 40.
            EXPECT_FALSE (p.getAlpha() > 0 && p.getRed() > p.getGreen() + 40) << x << "," << y;
        }
}

TEST_F (LookFixture, ComboBoxTextInsetAndSliderAtStartHasNoValueBar)
{
    juce::ComboBox box;
    box.setBounds (0, 0, 120, 28);
    juce::Label label;
    look.positionComboBoxText (box, label);
    // For a 120 by 28 box the text is inset 8 px on the left and 1 px top and bottom, and is 94 px
    // wide.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 1, 94, 26));

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff00ff00));
    slider.setBounds (0, 0, 200, 20);
    const auto valueBarPixels = [&] (float pos) {
        auto image = blank (200, 20);
        {
            juce::Graphics g (image);
            // The track runs from x 10 to 190. A position of 10.4 is just past the start and must
            // show no bar, while 150 must fill x 30 to 100.
            look.drawLinearSlider (g, 10, 0, 180, 20, pos, 10.0f, 190.0f, juce::Slider::LinearHorizontal, slider);
        }
        int green = 0;
        for (int x = 30; x < 100; ++x) // well away from the thumb
            if (image.getPixelAt (x, 10).getGreen() > 150)
                ++green;
        return green;
    };
    EXPECT_EQ (valueBarPixels (10.4f), 0);
    EXPECT_GT (valueBarPixels (150.0f), 60);
    slider.setLookAndFeel (nullptr);
}

TEST (FocusConvention, RingOnlyAfterKeyboardUse)
{
    juce::Component c;
    // Focus by mouse click leaves keyFocus false, showKeyFocus sets it, focus loss removes the
    // property, and focus by Tab sets it again.
    keyFocusGained (c, juce::Component::focusChangedByMouseClick);
    EXPECT_FALSE ((bool) c.getProperties()["keyFocus"]);
    showKeyFocus (c);
    EXPECT_TRUE ((bool) c.getProperties()["keyFocus"]);
    keyFocusLost (c);
    EXPECT_FALSE (c.getProperties().contains ("keyFocus"));
    keyFocusGained (c, juce::Component::focusChangedByTabKey);
    EXPECT_TRUE ((bool) c.getProperties()["keyFocus"]);
    EXPECT_FALSE (isKeyFocusShown (c)); // not focused: no window here

    c.setEnabled (false);
    // A disabled component never counts as hovered.
    EXPECT_FALSE (isHovered (c));
}

TEST (TooltipWindow, SwitchedOffItGivesNoTip)
{
    juce::Component parent, tipped;
    parent.setSize (100, 100);
    // The window is given a 700 ms delay, which it restores when tips are switched back on.
    qv::room::ui::RoomTooltipWindow window (&parent, 700);
    struct Tipped final : juce::Component, juce::SettableTooltipClient {} client;
    client.setTooltip ("Drag me.");
    juce::TooltipWindow plain;
    EXPECT_EQ (window.getTipFor (client), plain.getTipFor (client)); // the framework's rule when on
    window.setTipsEnabled (false);
    EXPECT_EQ (window.getTipFor (client), "");
    // Switched off, the delay becomes the largest int, and getTipFor returns an empty tip.
    EXPECT_EQ (window.delayMs, 2147483647);
    window.setTipsEnabled (true);
    EXPECT_EQ (window.getTipFor (client), plain.getTipFor (client));
    EXPECT_EQ (window.delayMs, 700);
}
} // namespace
