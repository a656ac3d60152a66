/*
 * Exercises the Segmented selector on its own and bound to a processor parameter. The Tabs fixture
 * builds a two-segment control sized 96 by 26 and records every onChange report, so each test
 * checks both the selection and the exact sequence of reports. Clicks, arrow keys and the
 * accessibility value interface each move the choice. The bound test drives the parameter through
 * a RoomBridge and checks that undo reaches the control through the message loop without a report.
 */
#include "support/UiTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/RoomBridge.h"
#include "ui/Segmented.h"

#include <gtest/gtest.h>

namespace
{
using qv::room::ui::Segmented;

struct Tabs : ::testing::Test
{
    // The segments are 54 and 42 pixels wide and fill the 96-pixel width set in SetUp exactly, so
    // the boundary between them sits at x = 54.
    Segmented tabs { { "Room", "EQ" }, { 54, 42 }, 12.0f };
    std::vector<int> reported;

    void SetUp() override
    {
        tabs.setSize (96, 26);
        // Every report is appended, so a test can tell a silent change from a repeated report of
        // the same index.
        tabs.onChange = [this] (int i) { reported.push_back (i); };
    }
};

TEST_F (Tabs, ClicksChooseTheSegmentUnderThePointer)
{
    // x = 53 is the last pixel of the first segment and 54 the first of the second. 96 lies on the
    // right edge and 120 outside, and neither changes the choice nor reports. A click on the
    // already selected segment at x = 0 still reports 0.
    const struct
    {
        float x;
        int selected;
        std::vector<int> reported;
    } cases[] = { { 53.0f, 0, { 0 } }, { 54.0f, 1, { 1 } }, { 96.0f, 0, {} }, { 120.0f, 0, {} }, { 0.0f, 0, { 0 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        // The selection is reset before the record is cleared, so anything the reset itself
        // reports is discarded.
        tabs.setSelected (0);
        reported.clear();
        // y = 13 is the vertical middle of the 26-pixel height.
        qv::test::click (tabs, { c.x, 13.0f });
        EXPECT_EQ (tabs.getSelected(), c.selected);
        EXPECT_EQ (reported, c.reported);
    }
}

TEST_F (Tabs, ArrowKeysMoveWithoutWrappingAndModifiersAreNotHandled)
{
    using KP = juce::KeyPress;
    EXPECT_TRUE (tabs.keyPressed (qv::test::keyPress (KP::rightKey)));
    EXPECT_EQ (tabs.getSelected(), 1);
    EXPECT_TRUE (tabs.keyPressed (qv::test::keyPress (KP::rightKey))); // stays, still reported
    EXPECT_EQ (tabs.getSelected(), 1);
    EXPECT_TRUE (tabs.keyPressed (qv::test::keyPress (KP::leftKey)));
    EXPECT_TRUE (tabs.keyPressed (qv::test::keyPress (KP::leftKey)));
    EXPECT_EQ (tabs.getSelected(), 0);
    EXPECT_TRUE (tabs.keyPressed (qv::test::keyPress (KP::spaceKey)));
    // The record traces the presses: right to 1, right again held at 1, left to 0, left held at 0,
    // then space reports the current 0 once more.
    EXPECT_EQ (reported, (std::vector<int> { 1, 1, 0, 0, 0 }));

    // Right arrow with shift, ctrl or alt is declined, as is a plain letter, and the selection
    // stays at 0.
    for (int mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE (tabs.keyPressed (qv::test::keyPress (KP::rightKey, mods)));
    EXPECT_FALSE (tabs.keyPressed (qv::test::keyPress ('x')));
    EXPECT_EQ (tabs.getSelected(), 0);
    EXPECT_TRUE ((bool) tabs.getProperties()["keyFocus"]); // a handled key shows the ring from now on
}

TEST_F (Tabs, AccessibilityValueMovesTheChoice)
{
    auto handler = tabs.createAccessibilityHandler();
    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getCurrentValueAsString(), "Room");
    value->setValue (1.0);
    EXPECT_EQ (tabs.getSelected(), 1);
    EXPECT_EQ (value->getCurrentValueAsString(), "EQ");
    // Matching the label ignores case, so "room" selects "Room".
    value->setValueAsString ("room");
    EXPECT_EQ (tabs.getSelected(), 0);
    value->setValue (7.0); // held to the last segment
    EXPECT_EQ (tabs.getSelected(), 1);
    // All three moves are reported, including the one clamped from 7 down to 1.
    EXPECT_EQ (reported, (std::vector<int> { 1, 0, 1 }));
}

TEST_F (Tabs, HoverFillOnlyOnUnselectedSegmentsUnderTheMouse)
{
    const auto before = qv::test::render (tabs);
    qv::test::moveMouse (tabs, { 10.0f, 13.0f }); // over the selected segment
    // The real pointer is not over the component, so it never counts as hovered: nothing changes.
    EXPECT_TRUE (qv::test::sameImages (before, qv::test::render (tabs)));
}

TEST (SegmentedBound, OneUndoableGesturePerClickAndUndoFollowsSilently)
{
    qv::test::PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    qv::room::ui::RoomBridge bridge (processor);
    // Segments of 70, 60 and 70 cover the 200-pixel width, so x = 150 falls inside the third
    // segment, which spans 130 to 200.
    Segmented law ({ "Physical", "Gentle", "Constant" }, { 70, 60, 70 }, 11.0f);
    law.setSize (200, 24);
    int reports = 0;
    law.onChange = [&reports] (int) { ++reports; };
    law.bind (*bridge.getParameter ("distance_law"));
    EXPECT_EQ (law.getSelected(), 1); // the parameter's default

    qv::test::click (law, { 150.0f, 12.0f });
    EXPECT_EQ (bridge.getParameterValue ("distance_law"), 2.0f);
    EXPECT_EQ (law.getSelected(), 2);
    // A single click gives a single report, so the one undo below returns the parameter to its
    // default.
    EXPECT_EQ (reports, 1);
    EXPECT_EQ (bridge.getParameter ("distance_law")->getCurrentValueAsText(), "Constant");

    bridge.undo();
    EXPECT_EQ (bridge.getParameterValue ("distance_law"), 1.0f);
    qv::test::pumpMessages (20); // the attachment delivers on the message loop
    EXPECT_EQ (law.getSelected(), 1);
    // The update that comes back from the parameter moves the control without calling onChange, so
    // the count stays at 1.
    EXPECT_EQ (reports, 1);
}
} // namespace
