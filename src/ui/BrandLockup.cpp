/*
 * Draws the header's maker mark and opens a small popup menu when it is clicked. computeLayout
 * derives every measure from the component height on a 72-unit grid, so paint and
 * getPreferredWidth use the same numbers and the reserved width always matches what is drawn.
 * mouseUp and the menu's asynchronous callback share menuOpen and lastMenuCloseMs: the callback
 * stamps the close time, and mouseUp uses that stamp to treat a click arriving just after a close
 * as a dismissal only.
 */
#include "ui/BrandLockup.h"

#include "ui/ClockMs.h"
#include "ui/DownloadsPage.h"
#include "ui/Fonts.h"

#include <cmath>

namespace qv::ui
{
namespace
{
constexpr const char* kWordmark = "ULVENMARKE";
constexpr const char* kMakerLine = "\xc2\xa9 2026 Ulvenmarke Audio";
// The menu is never narrower than this, even when the title is short.
constexpr int kMenuMinWidth = 190;
constexpr int kMenuItemHeight = 24;

// The single hump, in grid units, its peak at (36, 21).
juce::Path curvePath (float g)
{
    // Two cubic segments, symmetric about x = 36, with control points level with the ends and the
    // peak, so the curve leaves (10, 51) flat, is flat again at the top and lands flat at (62,
    // 51).
    juce::Path p;
    p.startNewSubPath (10.0f * g, 51.0f * g);
    p.cubicTo (22.0f * g, 51.0f * g, 24.0f * g, 21.0f * g, 36.0f * g, 21.0f * g);
    p.cubicTo (48.0f * g, 21.0f * g, 50.0f * g, 51.0f * g, 62.0f * g, 51.0f * g);
    return p;
}
} // namespace

BrandLockup::BrandLockup (const Theme& t, juce::String word) : theme (&t), productWord (std::move (word))
{
    // The lock-up takes the clicks itself and none go to children; a mouse-up opens the menu.
    setInterceptsMouseClicks (true, false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The menu opens only by mouse; the lock-up never takes keyboard focus.
    setWantsKeyboardFocus (false);
}

BrandLockup::~BrandLockup()
{
    // A menu still showing must not outlive the look-and-feel it was given.
    if (menuOpen)
        juce::PopupMenu::dismissAllActiveMenus();
}

LockupLayout BrandLockup::computeLayout (int height) const
{
    const float h = (float) height;
    // Everything is in grid units of h / 72; at a height of 24, g = 0.333, so the badge corner is
    // 6.3 px and the glow strokes are 3.7, 2.7 and 1.7 px wide.
    const float g = h / 72.0f;
    LockupLayout l;
    l.badgeSize = h;
    // 4/11 of the height; 8.7 px at a height of 24.
    l.gap = h * 0.36363637f;
    l.wordmarkFont = juce::Font (extraBoldTypeface()).withHeight (0.66f * h).withExtraKerningFactor (-0.01f);
    l.productFont = juce::Font (semiBoldTypeface()).withHeight (0.66f * h).withExtraKerningFactor (-0.01f);
    // At height zero both widths stay zero and no text is measured.
    l.wordmarkWidth = h > 0.0f ? textWidth (l.wordmarkFont, kWordmark) : 0.0f;
    l.productWidth = h > 0.0f ? textWidth (l.productFont, " " + productWord) : 0.0f;
    l.badgeCorner = 19.0f * g;
    l.wordmarkX = h + l.gap;
    l.glowWidths[0] = 11.0f * g;
    l.glowWidths[1] = 8.0f * g;
    l.glowWidths[2] = 5.0f * g;
    return l;
}

int BrandLockup::getPreferredWidth (int height) const
{
    const auto l = computeLayout (height);
    // At height 24 this is ceil(24 + 8.73 + wordmark + product word); rounding up keeps the last
    // glyph from being clipped.
    return (int) std::ceil (l.badgeSize + l.gap + l.wordmarkWidth + l.productWidth);
}

juce::String BrandLockup::getMenuTitle() const
{
    auto title = juce::String (kWordmark) + " " + productWord;
    // The version follows three spaces and a "v".
    if (versionText.isNotEmpty())
        title << "   v" << versionText;
    return title;
}

void BrandLockup::paint (juce::Graphics& g)
{
    const int height = getHeight();
    // A zero-height component draws nothing.
    if (height <= 0)
        return;

    const float h = (float) height;
    const float unit = h / 72.0f;
    const auto l = computeLayout (height);
    const auto& t = *theme;

    g.setColour (t.panel);
    g.fillRoundedRectangle (0.0f, 0.0f, h, h, l.badgeCorner);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    // The outline sits half a pixel in, so the 1 px stroke falls on pixel centres; std::max keeps
    // the size from going negative below a height of 1.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, h - 1.0f), std::max (0.0f, h - 1.0f), l.badgeCorner, 1.0f);

    // Two wide faint strokes under the line make the glow.
    const auto curve = curvePath (unit);
    // The two widest strokes are faint and the narrowest is fully opaque, so it is drawn last and
    // lies on top as the line itself.
    const float alphas[3] { 0.11f, 0.18f, 1.0f };
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (t.accent.withAlpha (alphas[i]));
        g.strokePath (curve, juce::PathStrokeType (l.glowWidths[i], juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }

    // The same point as the curve's peak, (36, 21) in grid units.
    const juce::Point<float> peak (36.0f * unit, 21.0f * unit);
    const auto dot = [&] (float diameter, juce::Colour colour) {
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (peak));
    };
    // A panel-coloured disc first cuts the line around the peak, then a smaller bright dot is
    // drawn inside it, which leaves a gap ring.
    dot (14.4f * unit, t.panel);
    dot (7.6f * unit, t.accentBright);

    g.setFont (l.wordmarkFont);
    g.setColour (t.text);
    // Neither text is ever shortened with an ellipsis; the widths come from computeLayout.
    g.drawText (kWordmark, juce::Rectangle<float> (l.wordmarkX, 0.0f, l.wordmarkWidth, h),
                juce::Justification::centredLeft, false);

    g.setFont (l.productFont);
    g.setColour (t.accent);
    // The product word starts where the wordmark ends; its leading space is part of productWidth,
    // so getPreferredWidth counts it.
    g.drawText (" " + productWord, juce::Rectangle<float> (l.wordmarkX + l.wordmarkWidth, 0.0f, l.productWidth, h),
                juce::Justification::centredLeft, false);
}

void BrandLockup::mouseUp (const juce::MouseEvent& e)
{
    // A drag that ends on the lock-up is not a click.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    // Unsigned 32-bit subtraction stays correct across wrap-around: a close stamped at 1000 and a
    // click at 1100 give 100, which is under 250, so the click only dismisses.
    const auto now = clockMs32();
    // The menu callback sets lastMenuCloseMs when the menu closes, so a click that itself closed
    // the menu lands inside the guard and does not reopen it.
    if (menuOpen || now - lastMenuCloseMs < kReopenGuardMs)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        menuOpen = false;
        lastMenuCloseMs = now;
        return;
    }

    juce::PopupMenu menu;
    // The menu uses the lock-up's look-and-feel, which is why the destructor dismisses a menu that
    // is still showing.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader (getMenuTitle());
    menu.addSeparator();
    menu.addItem (kDownloadsItemId, "Downloads", true, false);
    menu.addSeparator();
    // The maker line is a disabled item: it is shown but cannot be chosen.
    menu.addItem (2, juce::String::fromUTF8 (kMakerLine), false, false);

    // Set before showing, so a click while the menu is up takes the dismiss path above.
    menuOpen = true;
    // The callback can run after the lock-up has been deleted; the SafePointer lets it find that
    // out.
    juce::Component::SafePointer<BrandLockup> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (kMenuMinWidth)
                            .withStandardItemHeight (kMenuItemHeight),
                        [safe] (int result) {
                            // The state is touched only while the lock-up still exists. A
                            // dismissal without a choice gives result 0, which opens nothing.
                            if (auto* lockup = safe.getComponent())
                            {
                                lockup->menuOpen = false;
                                lockup->lastMenuCloseMs = clockMs32();
                            }
                            // The page opens even when the lock-up went away meanwhile.
                            if (result == kDownloadsItemId)
                                openDownloadsPage();
                        });
}
} // namespace qv::ui
