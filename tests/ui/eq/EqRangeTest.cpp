// The plot's level range: widening for the curve, narrowing with a margin, easing, the range and
// power chips, and the chosen range kept in the plug-in state.

#include "EqTestSupport.h"

#include "ui/eq/EqRange.h"

#include <cmath>

namespace
{
using namespace qv::room::ui; // field numbers
namespace eq = qv::room::ui::eq;

using EqRange = qv::test::EqOverlayFixture;

TEST (EqRangeRules, RangeForTakesTheSmallestStepThatHoldsThePeak)
{
    // The third argument is the fraction of a step the peak may fill: 11 exceeds 12 × 0.9 = 10.8,
    // so ±12 fails and the next step, ±30, is taken, while 10.8 just fits. With 1.0 a peak of
    // exactly the step still fits.
    EXPECT_EQ (eq::rangeFor (15.0f, 12.0f, 1.0f), 30.0f);
    EXPECT_EQ (eq::rangeFor (11.0f, 12.0f, 0.9f), 30.0f);
    EXPECT_EQ (eq::rangeFor (10.8f, 12.0f, 0.9f), 12.0f);
    EXPECT_EQ (eq::rangeFor (2.0f, 3.0f, 1.0f), 3.0f);
    // A peak of 45 exceeds every step, so the result is clamped to the widest step, 30.
    EXPECT_EQ (eq::rangeFor (45.0f, 3.0f, 1.0f), 30.0f);
    // nearestRangeStep snaps any value to the step list; 9 lies 3 from both 6 and 12.
    EXPECT_EQ (eq::nearestRangeStep (12.0f), 12.0f);
    EXPECT_EQ (eq::nearestRangeStep (9.0f), 6.0f); // a tie: the smaller step
    EXPECT_EQ (eq::nearestRangeStep (100.0f), 30.0f);
    // Values past either end clamp to it: 100 gives 30 and a negative value gives 3.
    EXPECT_EQ (eq::nearestRangeStep (-4.0f), 3.0f);
}

TEST (EqRangeRules, GridLinesFollowTheRange)
{
    // Joins only the labels of the lines from top to -top; the values are dropped.
    const auto at = [] (float top, float target) {
        juce::StringArray labels;
        for (const auto& [value, label] : eq::dbGridLines (top, -top, target))
            labels.add (label);
        return labels.joinIntoString (" ");
    };
    // The spacing follows the range: 3 dB lines for ±12, 10 dB for ±30, 1 dB for ±3, and 5 dB for
    // ±20, which is not a chip step.
    EXPECT_EQ (at (12.0f, 12.0f), "-12 -9 -6 -3 0 +3 +6 +9 +12");
    EXPECT_EQ (at (30.0f, 30.0f), "-30 -20 -10 0 +10 +20 +30");
    EXPECT_EQ (at (3.0f, 3.0f), "-3 -2 -1 0 +1 +2 +3");
    EXPECT_EQ (at (20.0f, 20.0f), "-20 -15 -10 -5 0 +5 +10 +15 +20");
}

TEST_F (EqRange, TheCurveWidensThePlotAndNarrowsItWithAMargin)
{
    impl().reducedMotion = true; // jumps: the rule alone
    // Each row builds on the plot left by the row before. A 15 dB bell widens to ±30. Then 11
    // keeps ±30 because it exceeds the 10.8 margin, and 10.8 narrows back to ±12. 12 fits ±12
    // exactly. The steep cut leaves ±12, a -20 dB bell widens by magnitude, and 0 dB returns to
    // ±12.
    const struct
    {
        int type;
        double gainDb, slope;
        float target;
    } steps[] = {
        { 0, 15.0, 12.0, 30.0f }, { 0, 11.0, 12.0, 30.0f }, { 0, 10.8, 12.0, 12.0f }, { 0, 12.0, 12.0, 12.0f },
        { 3, 0.0, 48.0, 12.0f },  { 0, -20.0, 12.0, 30.0f }, { 0, 0.0, 12.0, 12.0f },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.type) + " " + juce::String (s.gainDb));
        // Type 3 gets 5 kHz and Q 40; every other type gets 1 kHz and Q 0.71.
        setBand (0, s.type, s.type == 3 ? 5000.0 : 1000.0, s.gainDb, s.type == 3 ? 40.0 : 0.71, s.slope);
        EXPECT_EQ (impl().targetRangeDb, s.target);
        EXPECT_EQ (impl().topDb, s.target);
        EXPECT_EQ (impl().bottomDb, -s.target);
        // The chip shows the target range as a whole number.
        EXPECT_EQ (impl().rangeChip.getShownRange(), (int) s.target);
    }
}

TEST_F (EqRange, TheRangeEasesWithATimeConstantOf160Ms)
{
    overlay->refresh();
    ASSERT_EQ (impl().topDb, 12.0f);

    // One 1/30 s step of the panel's refresh covers 18.81 % of the gap.
    writeBand (0, 0, 1000.0, 15.0);
    // writeBand does not refresh, so the clock moves before the overlay reads the new 15 dB gain.
    // The gap is 18 dB, from 12 to 30, and 1 - e^(-33.3/160) = 0.1881.
    clock.advanceBy (1000.0 / 30.0);
    overlay->refresh();
    EXPECT_EQ (impl().targetRangeDb, 30.0f);
    EXPECT_NEAR ((impl().topDb - 12.0f) / 18.0f, 0.1881, 1.0e-4);

    // 0.16 s in one step: 1 - 1/e.
    setBand (0, 0, 1000.0, 0.0);
    // Sixty 100 ms steps, 6 s in all, let topDb settle exactly on 12 before the next measurement.
    for (int i = 0; i < 60; ++i)
    {
        clock.advanceBy (100.0);
        overlay->refresh();
    }
    ASSERT_EQ (impl().topDb, 12.0f);
    writeBand (0, 0, 1000.0, 15.0);
    // One 160 ms step gives the same 63.2 % that many short steps would. This shows the easing is
    // computed from elapsed time, not per refresh.
    clock.advanceBy (160.0);
    overlay->refresh();
    EXPECT_NEAR ((impl().topDb - 12.0f) / 18.0f, 0.632, 1.0e-3);

    // Reduced motion: at once.
    setBand (0, 0, 1000.0, 0.0);
    // topDb is still partway toward 30 after the last step. Turning reduced motion on snaps it to
    // the new target of 12 without another clock step.
    overlay->setReducedMotion (true);
    EXPECT_EQ (impl().topDb, 12.0f);
    writeBand (0, 0, 1000.0, 15.0);
    // Under reduced motion a 1 ms step is enough to land on 30.
    clock.advanceBy (1.0);
    overlay->refresh();
    EXPECT_EQ (impl().topDb, 30.0f);
}

TEST_F (EqRange, TheRangeChipStepsThroughTheRangesAndStoresTheChoice)
{
    qv::test::HostView host;
    processor.addListener (&host);
    // Starts from the default ±12; four clicks run through 30, 3 and 6 and wrap back to 12.
    juce::StringArray shown { impl().rangeChip.rangeText() };
    for (int i = 0; i < 4; ++i)
    {
        qv::test::click (impl().rangeChip, { 40.0f, 14.0f });
        shown.add (impl().rangeChip.rangeText());
        // Each click writes the choice to the bridge's UI state at once, with no refresh needed.
        EXPECT_EQ (bridge->getUiState().levelRangeDb, impl().chosenRangeDb);
    }
    processor.removeListener (&host);
    EXPECT_EQ (shown.joinIntoString (", "), juce::String::fromUTF8 ("\xc2\xb1" "12 dB, \xc2\xb1" "30 dB, \xc2\xb1" "3 dB, \xc2\xb1" "6 dB, \xc2\xb1" "12 dB"));
    // One non-parameter state notice per click.
    EXPECT_EQ (host.stateChanges, 4);
    EXPECT_EQ (undoSteps(), 0); // not a parameter, not an undo step

    // A press released outside the chip does nothing; Space clicks, Shift+Space does not.
    impl().rangeChip.mouseUp (qv::test::mouseEventAt (impl().rangeChip, { 200.0f, 14.0f }));
    // After the full cycle the chip is back on 12, and the release outside it did not advance it.
    EXPECT_EQ (impl().rangeChip.getShownRange(), 12);
    EXPECT_FALSE (impl().rangeChip.keyPressed (qv::test::keyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier)));
    EXPECT_TRUE (impl().rangeChip.keyPressed (qv::test::keyPress (juce::KeyPress::spaceKey)));
    // Space advances the chip from 12 to the next step, 30.
    EXPECT_EQ (impl().rangeChip.getShownRange(), 30);
}

TEST_F (EqRange, TheRangeChipTooltipReadsThePlusMinusSign)
{
    // The sign as one character, not its two UTF-8 bytes read one by one ("Â±").
    EXPECT_TRUE (impl().rangeChip.getTooltip().startsWith (juce::String::fromUTF8 ("Steps the plot's range through \xc2\xb1" "3, 6")))
        << impl().rangeChip.getTooltip();
}

TEST_F (EqRange, AWidenedPlotStepsToThreeAndStaysWideWhileTheCurveNeedsIt)
{
    setBand (0, 0, 1000.0, 15.0);
    // The 15 dB bell has already widened the plot to ±30, and after fitRange the chip shows that
    // range instead of the chosen 12.
    impl().fitRange (true);
    EXPECT_EQ (impl().rangeChip.rangeText(), juce::String::fromUTF8 ("\xc2\xb1" "30 dB"));
    // The click stores 3, the step after 30, but the drawn range stays ±30 because the 15 dB peak
    // still needs it.
    impl().rangeChip.onClick();
    EXPECT_EQ (bridge->getUiState().levelRangeDb, 3.0f);
    EXPECT_EQ (impl().topDb, 30.0f);
}

TEST_F (EqRange, TheChosenRangeSurvivesAStateRoundTripIntoANewEditor)
{
    // Each click advances from the default 12.
    impl().rangeChip.onClick(); // 30
    impl().rangeChip.onClick(); // 3
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The overlay was built from *bridge, so it is destroyed before the bridge.
    overlay.reset();
    bridge.reset();

    qv::room::RoomProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    qv::room::ui::RoomBridge restoredBridge (restored);
    qv::room::ui::EqOverlay restoredOverlay (restoredBridge);
    restoredOverlay.setBounds (0, 0, 1076, 452);
    // The new editor's overlay takes both the chosen and the drawn range from the restored state,
    // with no refresh call and a flat curve.
    EXPECT_EQ (restoredOverlay.getImpl().chosenRangeDb, 3.0f);
    EXPECT_EQ (restoredOverlay.getImpl().topDb, 3.0f);
    EXPECT_EQ (restoredOverlay.getImpl().rangeChip.rangeText(), juce::String::fromUTF8 ("\xc2\xb1" "3 dB"));
}

TEST_F (EqRange, TheLocksTellTheHostTheStateChanged)
{
    qv::test::HostView host;
    processor.addListener (&host);
    bridge->setMixLock (true);
    bridge->setMixLock (true); // no change, no notice
    bridge->setSourceLock (true);
    bridge->setLevelRange (12.0f); // already 12
    processor.removeListener (&host);
    // Only the two lock changes count: the repeated mix lock and the unchanged range send no
    // notice.
    EXPECT_EQ (host.stateChanges, 2);
}

TEST_F (EqRange, ThePowerChipTogglesTheEqAsOneUndoStep)
{
    EXPECT_TRUE (impl().powerChip.isOn());
    qv::test::click (impl().powerChip, { 20.0f, 14.0f });
    // A click writes the kPostEqOn parameter to 0 and clears the overlay's eqOn flag.
    EXPECT_EQ (bridge->getParameterValue (qv::room::ids::kPostEqOn), 0.0f);
    EXPECT_FALSE (impl().powerChip.isOn());
    EXPECT_FALSE (impl().eqOn);
    EXPECT_EQ (undoSteps(), 1);
    // undoSteps has just undone the toggle, so the parameter is on again; the refresh reads it
    // into the chip.
    overlay->refresh();
    EXPECT_TRUE (impl().powerChip.isOn()); // undo shows on the chip
}
} // namespace
