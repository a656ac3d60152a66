// The A/B strip's arming rules with an injected clock: a copy needs a second click at least the
// double-click time after the arming one, a quicker click restarts that time, and a click more
// than 3,000 ms after arming disarms and arms again. The timer's own disarming needs a window: see
// display/HeaderBarWindowTest.cpp.

#include "support/UiTestSupport.h"

#include "ui/AbCompareStrip.h"

#include <gtest/gtest.h>

namespace
{
using qv::ui::AbCompareStrip;

struct StripFixture : ::testing::Test
{
    qv::ui::Theme theme = qv::ui::makeTheme (qv::ui::kDefaultThemeIndex);
    AbCompareStrip strip { theme };
    juce::uint32 now = 4'294'966'000u; // a few seconds before the counter wraps
    bool aActive = true;
    int copies = 0, flips = 0;

    void SetUp() override
    {
        strip.setSize (146, 20);
        strip.clock = [this] { return now; };
        strip.isAActive = [this] { return aActive; };
        strip.onCopy = [this] { ++copies; };
        strip.onFlip = [this] {
            ++flips;
            aActive = ! aActive;
        };
    }

    void clickCopy (juce::uint32 afterMs)
    {
        now += afterMs;
        strip.copyButton.onClick();
    }
    juce::String copyText() const { return strip.copyButton.getButtonText(); }
};

TEST_F (StripFixture, FirstClickArmsAndASecondClickAfterTheDoubleClickTimeCopies)
{
    EXPECT_EQ (AbCompareStrip::confirmWindowMs(), 400u);
    clickCopy (0);
    EXPECT_EQ (copyText(), "Copy to B?");
    EXPECT_TRUE (strip.isArmed());
    EXPECT_TRUE (strip.copyButton.getToggleState());
    EXPECT_EQ (strip.copyButton.findColour (juce::TextButton::buttonOnColourId), theme.warning.withAlpha (0.2f));
    EXPECT_EQ (copies, 0);

    clickCopy (450); // across the counter's wrap
    EXPECT_EQ (copies, 1);
    EXPECT_EQ (copyText(), "Copy");
    EXPECT_FALSE (strip.copyButton.getToggleState());
    EXPECT_FALSE (strip.isArmed());
}

TEST_F (StripFixture, ADoubleClickArmsButNeverCopies)
{
    clickCopy (0);
    clickCopy (100);
    EXPECT_EQ (copies, 0);
    EXPECT_EQ (copyText(), "Copy to B?");
    clickCopy (350); // 450 after the first, but only 350 after the restarting click
    EXPECT_EQ (copies, 0);
    clickCopy (400); // a third click a full double-click time later confirms
    EXPECT_EQ (copies, 1);
}

TEST_F (StripFixture, AClickMoreThan3000MsAfterArmingDisarmsAndArmsAgain)
{
    clickCopy (0);
    clickCopy (3100);
    EXPECT_EQ (copies, 0);
    EXPECT_TRUE (strip.isArmed());
    EXPECT_EQ (copyText(), "Copy to B?");
    clickCopy (500);
    EXPECT_EQ (copies, 1);

    clickCopy (0);
    clickCopy (3000); // exactly 3,000 still confirms
    EXPECT_EQ (copies, 2);
}

TEST_F (StripFixture, FlipOrAChangeOfSideWhileArmedDisarms)
{
    clickCopy (0);
    strip.flipButton.onClick();
    EXPECT_EQ (flips, 1);
    EXPECT_FALSE (strip.isArmed());
    EXPECT_EQ (copyText(), "Copy");
    EXPECT_FALSE (strip.flipButton.aActive);
    EXPECT_EQ (strip.flipButton.getDescription(), "B is active");

    clickCopy (1000);
    EXPECT_EQ (copyText(), "Copy to A?");
    aActive = true; // the processor's side changed elsewhere (undo, a preset)
    strip.refreshState();
    EXPECT_FALSE (strip.isArmed());
    clickCopy (500);
    EXPECT_EQ (copies, 0);
    EXPECT_EQ (copyText(), "Copy to B?");

    strip.setVisible (true);
    strip.setVisible (false);
    EXPECT_FALSE (strip.isArmed());
}

TEST_F (StripFixture, MissingCallbacksCountAsAActiveAndAreSkipped)
{
    AbCompareStrip bare (theme);
    bare.clock = [this] { return now; };
    bare.refreshState();
    EXPECT_TRUE (bare.flipButton.aActive);
    bare.flipButton.onClick();
    bare.copyButton.onClick();
    now += 500;
    bare.copyButton.onClick();
    EXPECT_FALSE (bare.isArmed());
}

TEST_F (StripFixture, FlipButtonEmphasisesTheActiveSide)
{
    const auto inkOf = [this] (bool a) {
        strip.flipButton.aActive = a;
        auto image = qv::test::render (strip.flipButton, 4.0f);
        // Brightest pixel around the "A" and around the "B", clear of the button's edge.
        const auto brightest = [&image] (int x0, int x1) {
            float best = 0.0f;
            for (int y = image.getHeight() / 4; y < image.getHeight() * 3 / 4; ++y)
                for (int x = x0; x < x1; ++x)
                    best = std::max (best, image.getPixelAt (x, y).getPerceivedBrightness());
            return best;
        };
        const int w = image.getWidth();
        return std::make_pair (brightest (w / 5, w * 9 / 20), brightest (w * 11 / 20, w * 4 / 5));
    };
    const auto [aBright, bDim] = inkOf (true);
    EXPECT_GT (aBright, bDim + 0.1f);
    const auto [aDim, bBright] = inkOf (false);
    EXPECT_GT (bBright, aDim + 0.1f);
}
} // namespace
