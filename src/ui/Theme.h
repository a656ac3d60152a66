#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The editor's five colour themes, their muted variants, the palette every component paints with
// and the EQ band colours. Plain values; message thread (the tables are constant).
namespace qv::ui
{
struct Theme
{
    juce::Colour background, panel, surface, text, textMuted;
    juce::Colour accent, accentDeep, accentBright, outline;
    juce::Colour focus;   // always the accent
    juce::Colour warning; // FF6B6B
    juce::Colour white;   // FFFFFF
    juce::Colour sheen;   // white at alpha 0x16
    juce::Colour raised;
    bool muted = false;

    // The colour of EQ band `band` (1..8; 0, 8 and below-1 wrap to the first slots), desaturated
    // when the theme is muted.
    juce::Colour bandColour (int band) const;
};

// The colours painted, derived once from a theme. Components paint with the derived fields and
// read `theme` for focus, warning, white, sheen, the raw textMuted and the muted flag.
struct Palette
{
    Theme theme;
    juce::Colour background, panel, surface, text, textMuted;
    juce::Colour accent, accentDeep, accentBright, outline, raised;
    juce::Colour hairline, hairlineStrong, track, accentMid, panelFill;
};

inline constexpr int kNumThemes = 5;
inline constexpr int kDefaultThemeIndex = 2; // Violet

// FF5252, FF9D33, FFCC29, 4ADE68, 22D3EE, 3B9EFF, A374FC, F9548F.
extern const std::array<juce::Colour, 8> kBandColours;
// 7D848C, the EQ overlay's neutral grey.
extern const juce::Colour kEqGrey;
// "Verdant", "Aqua", "Violet", "Amber", "Neutral", in theme-index order.
extern const juce::StringArray kThemeNames;

// Theme 0..4; any other index gives Verdant (0).
Theme makeTheme (int index);
// The same, as its muted variant when `muted`.
Theme makeTheme (int index, bool muted);

Palette makePalette (const Theme&);

// The opaque colour a + (b - a) t per channel (alphas ignored, t not clamped).
juce::Colour mixColour (juce::Colour a, juce::Colour b, float t);
} // namespace qv::ui
