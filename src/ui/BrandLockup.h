#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::ui
{
// The geometry of the lock-up at one height h. The badge is the square (0, 0, h, h) on a grid of
// 72 units; everything scales with h.
struct LockupLayout
{
    float badgeSize = 0.0f;     // h
    float gap = 0.0f;           // 4/11 h between badge and wordmark
    juce::Font wordmarkFont;    // ExtraBold 0.66 h, kerning -0.01
    juce::Font productFont;     // SemiBold 0.66 h, kerning -0.01
    float wordmarkWidth = 0.0f; // "ULVENMARKE" in wordmarkFont
    float productWidth = 0.0f;  // " " + product word in productFont
    float badgeCorner = 0.0f;   // 19 grid units
    float wordmarkX = 0.0f;     // h + gap
    float glowWidths[3] {};     // the curve's strokes: 11, 8 and 5 grid units
};

// The maker's mark at the left of the header: a badge with a glowing curve, the wordmark
// "ULVENMARKE" and the product word. A click opens a small menu (product and version, "Downloads",
// the maker and year); a click that closes the menu, or comes within 250 ms of its closing, opens
// nothing. Message thread.
class BrandLockup final : public juce::Component
{
public:
    static constexpr juce::uint32 kReopenGuardMs = 250;
    static constexpr int kDownloadsItemId = 1;

    BrandLockup (const Theme& theme, juce::String productWord);
    ~BrandLockup() override;

    LockupLayout computeLayout (int height) const;
    // ceil(badge + gap + wordmark + product word) at that height.
    int getPreferredWidth (int height) const;
    // "ULVENMARKE <product>", then "   v<version>" when a version is set.
    juce::String getMenuTitle() const;

    juce::String versionText;       // written by the owner
    bool menuOpen = false;          // the menu is showing
    juce::uint32 lastMenuCloseMs = 0; // editor clock when the menu last closed

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    const Theme* theme;
    juce::String productWord;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrandLockup)
};
} // namespace qv::ui
