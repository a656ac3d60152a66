/*
 * Pins the theme tables, the palette derived from a theme, palette lookup through the component
 * tree, and the embedded UI fonts. The theme cases show that out-of-range theme indices give
 * Verdant, the first theme, and that band colours repeat every eight. The palette tests fix which
 * colours come from mixing and that only Violet's accents are softened. The font tests check
 * heights, the two embedded faces and that they are loaded once.
 */
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

namespace
{
using namespace qv::ui;

juce::Colour rgb (juce::uint32 v)
{
    // Full alpha is forced onto a 24-bit value so the cases can be written as plain hex colours.
    return juce::Colour (0xff000000 | v);
}

TEST (Theme, EdgeCasesOfThemesAndBandColours)
{
    // Muted colours are the base colours with saturation multiplied by 0.55, except Amber, whose
    // muted accent, focus and deep colour are listed directly. Band 8 repeats band 0 and band 9
    // repeats band 1, while the negative band gives band 0's colour.
    const struct
    {
        const char* what;
        juce::Colour got, expected;
    } cases[] = {
        { "makeTheme (7) is Verdant", makeTheme (7).accent, rgb (0x3ddc84) },
        { "makeTheme (-1) is Verdant", makeTheme (-1).background, rgb (0x060807) },
        { "makeTheme (2) is Violet", makeTheme (2).accent, rgb (0xa78bfa) },
        { "muted Amber accent", makeTheme (3, true).accent, rgb (0xe4b474) },
        { "muted Amber focus", makeTheme (3, true).focus, rgb (0xe4b474) },
        { "muted Amber deep", makeTheme (3, true).accentDeep, rgb (0xb28a54) },
        { "muted Aqua accent", makeTheme (1, true).accent, rgb (0x38bdf8).withMultipliedSaturation (0.55f) },
        { "muted focus is the accent", makeTheme (0, true).focus, makeTheme (0, true).accent },
        { "band 0", makeTheme (2).bandColour (0), rgb (0xff5252) },
        { "band 8", makeTheme (2).bandColour (8), rgb (0xff5252) },
        { "band 9", makeTheme (2).bandColour (9), rgb (0xff9d33) },
        { "band -3", makeTheme (2).bandColour (-3), rgb (0xff5252) },
        { "band 7", makeTheme (2).bandColour (7), rgb (0xf9548f) },
        { "muted band 1", makeTheme (2, true).bandColour (1), rgb (0xff9d33).withMultipliedSaturation (0.55f) },
        { "warning", makeTheme (4).warning, rgb (0xff6b6b) },
        { "sheen", makeTheme (4).sheen, juce::Colour (0x16ffffff) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.got.getARGB(), c.expected.getARGB()) << c.what;

    EXPECT_EQ (kThemeNames.joinIntoString (","), "Verdant,Aqua,Violet,Amber,Neutral");
    EXPECT_TRUE (makeTheme (1, true).muted);
    EXPECT_FALSE (makeTheme (1).muted);
}

TEST (Palette, VioletsAccentsAreSoftenedOthersKept)
{
    const auto violet = makePalette (makeTheme (2));
    // Violet's palette accent is the theme accent with saturation times 0.82 and brightness times
    // 0.97; the deep accent is only desaturated.
    EXPECT_EQ (violet.accent, rgb (0xa78bfa).withMultipliedSaturation (0.82f).withMultipliedBrightness (0.97f));
    EXPECT_EQ (violet.accentDeep, rgb (0x7c5cd4).withMultipliedSaturation (0.82f));
    EXPECT_NE (violet.accent, violet.theme.accent);
    // The palette's muted text is mixed a quarter of the way toward the second colour, while the
    // theme keeps the raw value.
    EXPECT_EQ (violet.textMuted, mixColour (rgb (0xa59eac), rgb (0xeeeaf4), 0.25f));
    EXPECT_EQ (violet.theme.textMuted, rgb (0xa59eac));

    const auto mutedViolet = makePalette (makeTheme (2, true));
    EXPECT_NE (mutedViolet.accent, mutedViolet.theme.accent); // the rule follows the muted state

    const auto verdant = makePalette (makeTheme (0));
    // Verdant's accents pass into the palette unchanged.
    EXPECT_EQ (verdant.accent, rgb (0x3ddc84));
    EXPECT_EQ (verdant.accentDeep, rgb (0x2a9d63));
    EXPECT_EQ (verdant.track, mixColour (verdant.raised, verdant.outline, 0.4f));
    EXPECT_EQ (verdant.panelFill, mixColour (verdant.panel, verdant.accent, 0.035f));
    EXPECT_EQ (verdant.hairline, juce::Colours::white.withAlpha (0.086f));
}

TEST (Palette, MixColourIsOpaqueAndUnclamped)
{
    // Both inputs are translucent, yet the result is opaque; half of 255 in red and in blue rounds
    // to 128.
    const auto m = mixColour (juce::Colour (0x40ff0000), juce::Colour (0x800000ff), 0.5f);
    EXPECT_TRUE (m.isOpaque());
    EXPECT_EQ (m.getRed(), 128);
    EXPECT_EQ (m.getBlue(), 128);
    // An amount of 2 extrapolates: 0x00 + 2 × 0x40 = 0x80 in each channel, so the mix is not held
    // between its endpoints.
    EXPECT_EQ (mixColour (rgb (0x000000), rgb (0x404040), 2.0f), rgb (0x808080));
}

TEST (Palette, ComponentsOutsideAPanelGetOneDefaultViolet)
{
    juce::Component loose;
    const auto& a = qv::room::ui::getPalette (&loose);
    const auto& b = qv::room::ui::getPalette (nullptr);
    // A loose component and a null pointer resolve to the same default palette object.
    EXPECT_EQ (&a, &b);
    EXPECT_EQ (a.theme.accent, rgb (0xa78bfa));

    struct Provider final : juce::Component, qv::room::ui::PaletteProvider
    {
        Palette palette = makePalette (makeTheme (3));
        const Palette& getPalette() const override { return palette; }
    } provider;
    juce::Component child;
    provider.addChildComponent (child);
    // The child finds the palette through its parent provider; the test compares addresses.
    EXPECT_EQ (&qv::room::ui::getPalette (&child), &provider.palette);

    Theme mine = makeTheme (0);
    // syncThemeFromPalette copies the provider's theme into mine and returns true; a second call
    // finds nothing to change and returns false.
    EXPECT_TRUE (qv::room::ui::syncThemeFromPalette (mine, &child));
    EXPECT_EQ (mine.accent, rgb (0xfaac27));
    EXPECT_FALSE (qv::room::ui::syncThemeFromPalette (mine, &child));
}

TEST (Fonts, EmbeddedArchivoAndHeights)
{
    // uiFont gives size 8 a height of 9.5 but leaves 14 as it is, while makeUiFont keeps the 8 it
    // was given.
    EXPECT_FLOAT_EQ (uiFont (8.0f).getHeight(), 9.5f);
    EXPECT_FLOAT_EQ (uiFont (14.0f).getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (makeUiFont (8.0f, false).getHeight(), 8.0f);

    ASSERT_NE (semiBoldTypeface(), nullptr);
    ASSERT_NE (extraBoldTypeface(), nullptr);
    EXPECT_EQ (semiBoldTypeface()->getName(), "Archivo");
    EXPECT_EQ (semiBoldTypeface()->getStyle(), "SemiBold");
    EXPECT_EQ (extraBoldTypeface()->getStyle(), "ExtraBold");
    EXPECT_EQ (semiBoldTypeface().get(), semiBoldTypeface().get()); // parsed once
    // makeUiFont's bold flag selects the ExtraBold face.
    EXPECT_EQ (makeUiFont (12.0f, true).getTypefacePtr()->getStyle(), "ExtraBold");
    // Heavier is wider, and both faces carry Central European letters.
    EXPECT_GT (textWidth (makeUiFont (20.0f, true), "Room"), textWidth (makeUiFont (20.0f, false), "Room"));
    EXPECT_GT (textWidth (uiFont (20.0f), juce::String (juce::CharPointer_UTF8 ("\xc5\x81\xc3\xb3\xc5\xba"))), 10.0f);
}
} // namespace
