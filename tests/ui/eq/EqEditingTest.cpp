// Editing on the EQ curve with synthetic mouse and key events on a real processor: adding,
// selecting, dragging, keys and wheel, their undo steps and the gestures a host sees.

#include "EqTestSupport.h"

#include <cmath>

namespace
{
using qv::room::ui::DragState;
using qv::room::ui::EqHitKind;
using namespace qv::room::ui; // field numbers

using EqEditing = qv::test::EqOverlayFixture;

TEST_F (EqEditing, AClickOnTheEmptyPlotAddsABandAsOneUndoStep)
{
    // Left of 60 Hz: a low cut, gain 0, the parameter defaults for Q and slope, selected.
    clickAt ({ 198.0f, 236.0f });
    EXPECT_EQ (value (0, fieldOn), 1.0f);
    EXPECT_EQ (value (0, fieldType), 3.0f);
    EXPECT_NEAR (value (0, fieldFrequency), 40.06, 0.05);
    EXPECT_EQ (value (0, fieldGain), 0.0f);
    EXPECT_NEAR (value (0, fieldQ), 0.7071, 1.0e-4);
    EXPECT_EQ (value (0, fieldSlope), 12.0f);
    EXPECT_EQ (impl().selectedBand, 0);
    EXPECT_EQ (impl().lastAddedBand, 0);
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_EQ (value (0, fieldOn), 0.0f);
}

TEST_F (EqEditing, AClickInTheMiddleAddsABellWhoseGainFollowsTheHeight)
{
    clickAt ({ 198.0f, 236.0f });
    clickAt ({ 620.0f, 143.0f });
    EXPECT_EQ (value (1, fieldOn), 1.0f);
    EXPECT_EQ (value (1, fieldType), 0.0f);
    EXPECT_NEAR (value (1, fieldFrequency), 1000.4, 0.2);
    EXPECT_NEAR (value (1, fieldGain), 6.0, 0.05);
    EXPECT_NEAR (value (1, fieldQ), 0.7071, 1.0e-4); // bands 1 to 3 default to 0.7071
    EXPECT_EQ (impl().selectedBand, 1);

    // Right of 17 kHz: a high cut with band 4's own default Q.
    clickAt ({ 1010.0f, 100.0f });
    EXPECT_EQ (value (2, fieldType), 4.0f);
    EXPECT_EQ (value (2, fieldGain), 0.0f);
    EXPECT_EQ (undoSteps(), 3);
}

TEST_F (EqEditing, APressThatMovesFourPixelsAddsNothing)
{
    press ({ 620.0f, 143.0f });
    drag ({ 623.0f, 143.0f });
    EXPECT_EQ (impl().dragState, DragState::pendingAdd);
    drag ({ 624.0f, 143.0f });
    EXPECT_EQ (impl().dragState, DragState::addCancelled);
    release ({ 624.0f, 143.0f });
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (value (b, fieldOn), 0.0f) << b;
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (EqEditing, ANinthBandIsRefusedWithAMessageForTwoAndAHalfSeconds)
{
    for (int b = 0; b < 8; ++b)
        setBand (b, 0, 100.0 * (b + 1), 2.0);
    const auto before = processor.captureEditSnapshot();
    clickAt ({ 900.0f, 380.0f });
    EXPECT_TRUE (processor.captureEditSnapshot() == before);
    EXPECT_EQ (impl().message, "Up to 8 bands in Room");

    clock.advanceBy (2499.0);
    overlay->refresh();
    EXPECT_EQ (impl().message, "Up to 8 bands in Room");
    clock.advanceBy (1.0);
    overlay->refresh();
    EXPECT_TRUE (impl().message.isEmpty());
}

TEST_F (EqEditing, ArrowsStepFrequencyBySemitonesOrTenthsOfThem)
{
    setBand (1, 0, 1000.0, 3.0);
    overlay->selectBand (1);
    EXPECT_TRUE (key (juce::KeyPress::rightKey));
    EXPECT_NEAR (value (1, fieldFrequency), 1059.46, 0.01);

    setBand (1, 0, 1000.0, 3.0);
    EXPECT_TRUE (key (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier));
    EXPECT_NEAR (value (1, fieldFrequency), 1005.79, 0.01);

    // Up on a cut is not handled; Ctrl+Right is not ours.
    setBand (1, 3, 100.0);
    EXPECT_FALSE (key (juce::KeyPress::upKey));
    EXPECT_FALSE (key (juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (key (juce::KeyPress::pageUpKey));
    EXPECT_NEAR (value (1, fieldQ), 0.71 * std::exp (0.2), 1.0e-4);
}

TEST_F (EqEditing, KeyBurstsCoalesceIntoOneUndoStep)
{
    setBand (0, 0, 1000.0, 0.0);
    overlay->selectBand (0);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (key (juce::KeyPress::upKey));
        clock.advanceBy (200.0);
    }
    EXPECT_NEAR (value (0, fieldGain), 1.5, 1.0e-4);
    EXPECT_EQ (undoSteps(), 1); // the band was set up without a gesture: no step of its own

    setBand (0, 0, 1000.0, 0.0);
    processor.getHistory().getUndoManager().clearUndoHistory();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (key (juce::KeyPress::upKey));
        clock.advanceBy (400.0);
    }
    EXPECT_NEAR (value (0, fieldGain), 1.5, 1.0e-4);
    EXPECT_EQ (undoSteps(), 3);
}

TEST_F (EqEditing, ANodeDragIsOneUndoStepWithOneGesturePairPerParameter)
{
    setBand (0, 0, 1000.0, 0.0);
    processor.getHistory().getUndoManager().clearUndoHistory();
    qv::test::HostView host;
    processor.addListener (&host);

    const auto node = impl().nodePosition (0);
    press (node);
    EXPECT_EQ (impl().dragState, DragState::nodeDrag);
    for (int i = 1; i <= 10; ++i)
        drag (node + juce::Point<float> (8.0f * i, -5.0f * i));
    release (node + juce::Point<float> (80.0f, -50.0f));
    processor.removeListener (&host);

    EXPECT_GT (value (0, fieldFrequency), 1000.0f);
    EXPECT_GT (value (0, fieldGain), 3.0f);
    const int freqIndex = bridge->getParameter (id (0, fieldFrequency))->getParameterIndex();
    const int gainIndex = bridge->getParameter (id (0, fieldGain))->getParameterIndex();
    EXPECT_EQ (host.begins, (std::map<int, int> { { freqIndex, 1 }, { gainIndex, 1 } }));
    EXPECT_EQ (host.ends, (std::map<int, int> { { freqIndex, 1 }, { gainIndex, 1 } }));
    EXPECT_EQ (undoSteps(), 1);
}

TEST_F (EqEditing, AShiftDragMovesATenthAsFar)
{
    setBand (0, 0, 1000.0, 0.0);
    const auto node = impl().nodePosition (0);
    press (node);
    const auto target = node + juce::Point<float> (100.0f, -62.0f); // +4 dB on the 12 dB range
    drag (target, juce::ModifierKeys::shiftModifier);
    release (target);
    const double full = impl().xToFrequency (target.x);
    EXPECT_NEAR (value (0, fieldFrequency), std::exp (std::log (1000.0) + (std::log (full) - std::log (1000.0)) / 10.0), 0.05);
    EXPECT_NEAR (value (0, fieldGain), 0.4, 0.01);
}

TEST_F (EqEditing, CtrlClickZeroesAGainAndDoubleClickBypasses)
{
    setBand (0, 0, 1000.0, 6.0);
    setBand (1, 3, 80.0);
    overlay->selectBand (1);
    press (impl().nodePosition (0), 1, juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (value (0, fieldGain), 0.0f);
    EXPECT_EQ (impl().selectedBand, 1);

    overlay->mouseDoubleClick (qv::test::mouseEventAt (*overlay, impl().nodePosition (0)));
    EXPECT_EQ (value (0, fieldBypass), 1.0f);
    EXPECT_EQ (impl().selectedBand, 0);

    // The double-click that added a band leaves it alone.
    clickAt ({ 620.0f, 143.0f });
    const int added = impl().lastAddedBand;
    overlay->mouseDoubleClick (qv::test::mouseEventAt (*overlay, impl().nodePosition (added)));
    EXPECT_EQ (value (added, fieldBypass), 0.0f);
}

TEST_F (EqEditing, WheelOverANodeStepsItsQ)
{
    setBand (0, 0, 1000.0, 3.0, 1.0);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    overlay->mouseWheelMove (qv::test::mouseEventAt (*overlay, impl().nodePosition (0)), wheel);
    EXPECT_NEAR (value (0, fieldQ), std::exp (0.1), 1.0e-4);
    EXPECT_EQ (impl().selectedBand, 0);
}

TEST_F (EqEditing, EscapeDeletesAndRemoteSwitchOffsDeselect)
{
    setBand (0, 0, 1000.0, 3.0);
    setBand (1, 0, 3000.0, 3.0);
    overlay->selectBand (0);
    EXPECT_EQ (impl().describeBand (0), "EQ band 1, 1.0 kHz, +3.0 dB, Q 0.71, Bell");
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_EQ (impl().selectedBand, -1);
    EXPECT_FALSE (key (juce::KeyPress::escapeKey));
    EXPECT_EQ (impl().accessibleDescription, "No band selected");

    overlay->selectBand (1);
    EXPECT_TRUE (key (juce::KeyPress::deleteKey));
    EXPECT_EQ (value (1, fieldOn), 0.0f);
    EXPECT_EQ (impl().selectedBand, -1);

    overlay->selectBand (0);
    bridge->setParameterValue (id (0, fieldOn), 0.0f); // automation, undo or a preset
    overlay->refresh();
    EXPECT_EQ (impl().selectedBand, -1);
}

// A double-click on the card's remove button removes the band and adds none where the second
// press lands: the second press carries two clicks, and it comes within the double-click time of
// a card button press.
TEST_F (EqEditing, ADoubleClickOnTheRemoveButtonAddsNoBand)
{
    for (int clicksOnSecondPress : { 2, 1 })
    {
        SCOPED_TRACE (clicksOnSecondPress);
        setBand (0, 0, 1000.0, 3.0);
        overlay->selectBand (0);
        overlay->refresh();
        const auto layout = impl().layoutReadout();
        ASSERT_TRUE (layout.valid);
        const juce::Point<float> button (layout.buttonX, layout.removeButtonY);
        ASSERT_EQ (impl().hitTest (button).first, EqHitKind::removeButton);

        clickAt (button);
        EXPECT_EQ (value (0, fieldOn), 0.0f);
        ASSERT_EQ (impl().hitTest (button).first, EqHitKind::emptyPlot);
        clock.advanceBy (150.0);
        clickAt (button, clicksOnSecondPress);
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ (value (b, fieldOn), 0.0f) << b;
        clock.advanceBy (1000.0);
    }

    // Later presses add again.
    clickAt ({ 620.0f, 143.0f });
    EXPECT_EQ (value (0, fieldOn), 1.0f);
}

// After a key, wheel or power edit the card shows the band that was edited, not the node the
// pointer last rested on.
TEST_F (EqEditing, TheCardShowsTheBandAKeyOrPowerEditChanged)
{
    setBand (0, 0, 500.0, 3.0);
    setBand (1, 0, 4000.0, -3.0);
    overlay->selectBand (0);
    overlay->mouseMove (qv::test::mouseEventAt (*overlay, impl().nodePosition (1)));
    EXPECT_EQ (impl().readoutBand, 1);

    EXPECT_TRUE (key (juce::KeyPress::upKey));
    overlay->refresh();
    EXPECT_EQ (impl().readoutBand, 0);
    EXPECT_NEAR (value (0, fieldGain), 3.5, 1.0e-4);

    // The pointer moving on hands the card back to the hover rule.
    overlay->mouseMove (qv::test::mouseEventAt (*overlay, { 300.0f, 400.0f }));
    overlay->mouseMove (qv::test::mouseEventAt (*overlay, impl().nodePosition (1)));
    EXPECT_EQ (impl().readoutBand, 1);

    impl().powerChip.onClick();
    overlay->refresh();
    EXPECT_EQ (value (0, fieldOn), 1.0f);
    EXPECT_EQ (bridge->getParameterValue (qv::room::ids::kPostEqOn), 0.0f);
    EXPECT_EQ (impl().readoutBand, 0);
}

TEST_F (EqEditing, TooltipsFollowTheCardPartUnderThePointer)
{
    setBand (0, 0, 1000.0, 3.0);
    overlay->selectBand (0);
    overlay->refresh();
    const auto layout = impl().layoutReadout();
    overlay->mouseMove (qv::test::mouseEventAt (*overlay, { layout.buttonX, layout.removeButtonY }));
    EXPECT_EQ (overlay->getTooltip(), "Removes this band.");
    overlay->mouseMove (qv::test::mouseEventAt (*overlay, { 100.0f, 400.0f }));
    EXPECT_EQ (overlay->getTooltip(), "");
}
} // namespace

// Every field of every band from the keyboard alone: digits select, N adds in the widest free gap,
// T and Shift+T step the type, S the slope of a cut, B the bypass; each edit is one undo step.
TEST_F (EqEditing, KeysSelectAddTypeSlopeAndBypassBands)
{
    using namespace qv::room::ui;
    EXPECT_FALSE (key ('1')) << "no band is on";

    EXPECT_TRUE (key ('N'));
    EXPECT_EQ (impl().selectedBand, 0);
    EXPECT_EQ (value (0, fieldOn), 1.0f);
    EXPECT_EQ (value (0, fieldType), 0.0f);
    EXPECT_NEAR (value (0, fieldFrequency), std::sqrt (40.0 * 12000.0), 1.0);
    EXPECT_NEAR (value (0, fieldGain), 0.0f, 0.05f);

    EXPECT_TRUE (key ('N'));
    EXPECT_EQ (impl().selectedBand, 1);
    const double second = value (1, fieldFrequency);
    EXPECT_TRUE (second < 692.0 || second > 695.0) << "a new band does not land on another";

    EXPECT_TRUE (key ('1'));
    EXPECT_EQ (impl().selectedBand, 0);
    EXPECT_FALSE (key ('3')) << "band 3 is off";
    EXPECT_EQ (impl().selectedBand, 0);

    EXPECT_FALSE (key ('S')) << "a bell has no slope";
    EXPECT_TRUE (key ('T'));
    EXPECT_EQ (value (0, fieldType), 1.0f);
    EXPECT_TRUE (key ('T', juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (key ('T', juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (value (0, fieldType), 5.0f) << "Shift+T steps back and wraps";
    EXPECT_TRUE (key ('T'));
    EXPECT_TRUE (key ('T'));
    EXPECT_TRUE (key ('T'));
    EXPECT_TRUE (key ('T'));
    EXPECT_EQ (value (0, fieldType), 3.0f);
    EXPECT_TRUE (key ('S'));
    EXPECT_EQ (value (0, fieldSlope), 18.0f);
    EXPECT_TRUE (key ('B'));
    EXPECT_EQ (value (0, fieldBypass), 1.0f);
    EXPECT_EQ (impl().describeBand (0).fromLastOccurrenceOf (", ", false, false), "bypassed");
    EXPECT_FALSE (key ('B', juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (key ('N', juce::ModifierKeys::shiftModifier));

    // Two adds, seven type steps, a slope step and a bypass.
    EXPECT_EQ (undoSteps(), 11);
}

TEST_F (EqEditing, NWithEightBandsOnAddsNoneAndSaysSo)
{
    for (int band = 0; band < 8; ++band)
        writeBand (band, 0, 100.0 * (band + 1), 1.0);
    overlay->refresh();
    EXPECT_TRUE (key ('N'));
    EXPECT_EQ (impl().message, "Up to 8 bands in Room");
}
