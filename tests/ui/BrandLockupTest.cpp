// The brand lock-up's geometry and menu title. Its menu, the reopening guard and "Downloads" are
// tested in a real window (display/HeaderBarWindowTest.cpp).

#include "support/UiTestSupport.h"

#include "ui/BrandLockup.h"

#include <gtest/gtest.h>

namespace
{
using qv::ui::BrandLockup;

// The menu title is the wordmark, a space and the product word given to the constructor; a
// non-empty versionText adds three spaces and a "v" before the version.
TEST (BrandLockup, MenuTitleCarriesTheVersionOnlyWhenSet)
{
    const auto theme = qv::ui::makeTheme (2);
    BrandLockup lockup (theme, "ROOM");
    EXPECT_EQ (lockup.getMenuTitle(), "ULVENMARKE ROOM");
    lockup.versionText = "1.0.0";
    EXPECT_EQ (lockup.getMenuTitle(), "ULVENMARKE ROOM   v1.0.0");
}

TEST (BrandLockup, GeometryScalesWithTheHeight)
{
    const auto theme = qv::ui::makeTheme (2);
    BrandLockup lockup (theme, "ROOM");
    // At height 24 the badge size equals the height and the wordmark font is 0.66 of it; the other
    // values are held to two decimals.
    const auto l = lockup.computeLayout (24);
    EXPECT_FLOAT_EQ (l.badgeSize, 24.0f);
    EXPECT_NEAR (l.badgeCorner, 6.33f, 0.005f);
    EXPECT_NEAR (l.wordmarkX, 32.73f, 0.005f);
    EXPECT_NEAR (l.glowWidths[0], 3.67f, 0.005f);
    EXPECT_NEAR (l.glowWidths[1], 2.67f, 0.005f);
    EXPECT_NEAR (l.glowWidths[2], 1.67f, 0.005f);
    EXPECT_FLOAT_EQ (l.wordmarkFont.getHeight(), 0.66f * 24.0f);
    EXPECT_GT (l.wordmarkWidth, l.productWidth);
    // The preferred width lays badge, gap, wordmark and product word side by side: ceil (24 + gap
    // + wordmarkWidth + productWidth).
    EXPECT_EQ (lockup.getPreferredWidth (24), (int) std::ceil (24.0f + l.gap + l.wordmarkWidth + l.productWidth));

    const auto big = lockup.computeLayout (48);
    // Doubling the height must double the gap almost exactly, while the text width gets 5% slack.
    EXPECT_NEAR (big.wordmarkWidth, 2.0f * l.wordmarkWidth, 0.05f * l.wordmarkWidth);
    EXPECT_NEAR (big.gap, 2.0f * l.gap, 1e-4f);
}

TEST (BrandLockup, DrawsBadgeWordmarkAndProductWordAndNothingAtHeightZero)
{
    const auto theme = qv::ui::makeTheme (2);
    BrandLockup lockup (theme, "ROOM");
    lockup.setSize (lockup.getPreferredWidth (24), 24);
    // Rendered at scale 2, so image pixel (x, y) lies at component point (x / 2, y / 2).
    const auto image = qv::test::render (lockup, 2.0f);
    const auto l = lockup.computeLayout (24);

    // The badge's rounded corner stays clear; its middle is the panel colour or the curve.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (6, 44).getAlpha(), 255);
    // The peak dot's centre is the bright accent.
    EXPECT_LE (qv::test::channelDistance (image.getPixelAt (24, 14), theme.accentBright), 8);

    // Counts image columns between component x0 and x1 that hold at least one pixel near the
    // colour; the break counts each column once.
    const auto inkColumns = [&] (float x0, float x1, juce::Colour colour) {
        int hits = 0;
        for (int x = (int) (2 * x0); x < (int) (2 * x1); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (qv::test::channelDistance (image.getPixelAt (x, y), colour) < 40)
                {
                    ++hits;
                    break;
                }
        return hits;
    };
    EXPECT_GT (inkColumns (l.wordmarkX, l.wordmarkX + l.wordmarkWidth, theme.text), 20);
    EXPECT_GT (inkColumns (l.wordmarkX + l.wordmarkWidth, (float) lockup.getWidth(), theme.accent), 10);
    // No accent ink over the wordmark, so the accent product word lies wholly to its right.
    EXPECT_EQ (inkColumns (l.wordmarkX, l.wordmarkX + l.wordmarkWidth, theme.accent), 0);

    // At zero height paint must draw nothing: every pixel of the transparent image stays at alpha
    // 0.
    lockup.setSize (100, 0);
    juce::Image empty (juce::Image::ARGB, 100, 10, true);
    {
        juce::Graphics g (empty);
        lockup.paint (g);
    }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (empty.getPixelAt (x, y).getAlpha(), 0);
}
} // namespace
