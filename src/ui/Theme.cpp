/*
 * Builds Themes from a constant table of packed colour rows, derives muted variants by lowering
 * accent saturation, and turns a Theme into the Palette that components paint with. The muted
 * makeTheme starts from the plain one and rewrites only the accent family, focus and flag.
 * makePalette copies the theme, softens the default theme's accents and mixes the extra shades
 * with mixColour. Each result is a plain value, so a changed theme or muted state needs a new
 * Palette.
 */
#include "ui/Theme.h"

namespace qv::ui
{
namespace
{
struct ThemeRow
{
    juce::uint32 background, panel, surface, text, textMuted, accent, accentDeep, accentBright, outline, raised;
};

// One row per theme, in the same order as kThemeNames; makeTheme picks a row by index.
constexpr std::array<ThemeRow, kNumThemes> kThemeRows { {
    { 0xff060807, 0xff0a0d0c, 0xff0f1311, 0xffeaefec, 0xff9ca6a1, 0xff3ddc84, 0xff2a9d63, 0xff6af0a6, 0xff545957, 0xff151a18 },
    { 0xff060708, 0xff0a0c0e, 0xff0e1214, 0xffe9f1f4, 0xff9aa7ac, 0xff38bdf8, 0xff278fc0, 0xff6cd8ff, 0xff52595d, 0xff15191d },
    { 0xff070609, 0xff0b0a0e, 0xff100e14, 0xffeeeaf4, 0xffa59eac, 0xffa78bfa, 0xff7c5cd4, 0xffc3b0ff, 0xff56515d, 0xff17141c },
    { 0xff080706, 0xff0d0b08, 0xff12100b, 0xfff3eee6, 0xffaba294, 0xfffaac27, 0xffc48300, 0xffffc576, 0xff5a544b, 0xff1a1713 },
    { 0xff070707, 0xff0b0b0c, 0xff101012, 0xffededee, 0xffa2a2a5, 0xffd8dadc, 0xffa4a7aa, 0xfff2f3f4, 0xff565658, 0xff161619 },
} };

constexpr int kAmber = 3;
// Saturation multiplier for muted accents, focus and band colours: 55% of the original saturation
// is kept.
constexpr float kMutedSaturation = 0.55f;
} // namespace

const std::array<juce::Colour, 8> kBandColours {
    juce::Colour (0xffff5252), juce::Colour (0xffff9d33), juce::Colour (0xffffcc29), juce::Colour (0xff4ade68),
    juce::Colour (0xff22d3ee), juce::Colour (0xff3b9eff), juce::Colour (0xffa374fc), juce::Colour (0xfff9548f),
};

const juce::Colour kEqGrey (0xff7d848c);

const juce::StringArray kThemeNames { "Verdant", "Aqua", "Violet", "Amber", "Neutral" };

juce::Colour Theme::bandColour (int band) const
{
    // Band 8 maps to slot 0 because 8 & 7 is 0, band 9 maps to slot 1, and band 0 or any negative
    // band also maps to slot 0.
    const auto c = kBandColours[(size_t) (band < 1 ? 0 : (band & 7))];
    return muted ? c.withMultipliedSaturation (kMutedSaturation) : c;
}

Theme makeTheme (int index)
{
    // Negative indices and those at kNumThemes or above fall back to row 0 instead of reading past
    // the table.
    const auto& r = kThemeRows[(size_t) (index >= 0 && index < kNumThemes ? index : 0)];
    Theme t;
    t.background = juce::Colour (r.background);
    t.panel = juce::Colour (r.panel);
    t.surface = juce::Colour (r.surface);
    t.text = juce::Colour (r.text);
    t.textMuted = juce::Colour (r.textMuted);
    t.accent = juce::Colour (r.accent);
    t.accentDeep = juce::Colour (r.accentDeep);
    t.accentBright = juce::Colour (r.accentBright);
    t.outline = juce::Colour (r.outline);
    t.focus = t.accent;
    t.warning = juce::Colour (0xffff6b6b);
    t.white = juce::Colour (0xffffffff);
    t.sheen = juce::Colour (0x16ffffff);
    t.raised = juce::Colour (r.raised);
    t.muted = false;
    return t;
}

Theme makeTheme (int index, bool muted)
{
    auto t = makeTheme (index);
    if (! muted)
        return t;

    t.muted = true;
    // The check uses the raw index. An out-of-range index with muted set gives row 0 desaturated,
    // never the amber replacements.
    if (index == kAmber)
    {
        // Amber's desaturated accents turn muddy; its muted variant has colours of its own.
        t.accent = juce::Colour (0xffe4b474);
        t.accentDeep = juce::Colour (0xffb28a54);
        t.accentBright = juce::Colour (0xffeeca9c);
    }
    else
    {
        t.accent = t.accent.withMultipliedSaturation (kMutedSaturation);
        t.accentDeep = t.accentDeep.withMultipliedSaturation (kMutedSaturation);
        t.accentBright = t.accentBright.withMultipliedSaturation (kMutedSaturation);
    }
    // For amber, focus takes the replaced accent. For the others, desaturating the copied focus
    // yields the same colour as the new accent.
    t.focus = index == kAmber ? t.accent : t.focus.withMultipliedSaturation (kMutedSaturation);
    return t;
}

Palette makePalette (const Theme& t)
{
    Palette p;
    p.theme = t;
    p.background = t.background;
    p.panel = t.panel;
    p.surface = t.surface;
    p.text = t.text;
    // Muted text is pulled a quarter of the way toward the body text colour, so it reads a little
    // brighter than the theme's raw value.
    p.textMuted = mixColour (t.textMuted, t.text, 0.25f);
    p.accent = t.accent;
    p.accentDeep = t.accentDeep;
    p.accentBright = t.accentBright;
    p.outline = t.outline;
    p.raised = t.raised;

    // Violet's accents are softened a little for painting (in either muted state).
    if (t.accent == makeTheme (kDefaultThemeIndex, t.muted).accent)
    {
        // The default theme is built in the same muted state as t, so this comparison matches both
        // its plain and its muted accents.
        p.accent = t.accent.withMultipliedSaturation (0.82f).withMultipliedBrightness (0.97f);
        p.accentDeep = t.accentDeep.withMultipliedSaturation (0.82f);
    }

    p.hairline = juce::Colours::white.withAlpha (0.086f);
    p.hairlineStrong = juce::Colours::white.withAlpha (0.14f);
    // The track sits 40% of the way from the raised fill toward the outline; panelFill tints the
    // panel with only 3.5% of the accent.
    p.track = mixColour (p.raised, p.outline, 0.4f);
    p.accentMid = mixColour (p.accent, p.accentBright, 0.5f);
    p.panelFill = mixColour (p.panel, p.accent, 0.035f);
    return p;
}

juce::Colour mixColour (juce::Colour a, juce::Colour b, float t)
{
    // Each channel is scaled to 0..1 before mixing. For example, channels 0 and 200 at t 0.25 give
    // 50/255. The alpha is always 1.
    const auto mix = [t] (juce::uint8 x, juce::uint8 y) {
        const float fx = (float) x / 255.0f, fy = (float) y / 255.0f;
        return fx + (fy - fx) * t;
    };
    return juce::Colour::fromFloatRGBA (mix (a.getRed(), b.getRed()), mix (a.getGreen(), b.getGreen()),
                                        mix (a.getBlue(), b.getBlue()), 1.0f);
}
} // namespace qv::ui
