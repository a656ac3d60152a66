/*
 * Tests MorePanel bound to a RoomBridge over a real RoomProcessor. It covers the five slider
 * columns and their readouts, the second row of choosers and its focus order, source width texts
 * in metric and imperial units, the Lock source row, slider tooltips, double-click text entry on
 * Output, a wheel burst that becomes one undo step, and choosers writing their parameters. The
 * fixture declares the sandbox and ManualClock ahead of the processor, bridge and panel, so these
 * are built first.
 */
#include "support/ParameterProbe.h"
#include "support/UiTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/MorePanel.h"
#include "ui/RoomBridge.h"
#include "ui/RoomLineSlider.h"
#include "ui/Segmented.h"
#include "ui/ToggleRow.h"
#include "ui/ValueReadout.h"

#include <gtest/gtest.h>

namespace
{
namespace ids = qv::room::ids;
using qv::room::locale::Units;
using qv::room::ui::ManualClock;
using qv::room::ui::MorePanel;

struct More : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    ManualClock clock;
    qv::room::RoomProcessor processor;
    qv::room::ui::RoomBridge bridge { processor };
    MorePanel panel { bridge };
};

TEST_F (More, FiveColumnsOf191Pixels)
{
    // Columns are separated by 28 px gaps, and the third column is 192 px wide. Readouts are 76 px
    // wide and right-aligned with their slider, for example 16 + 191 - 76 = 131.
    const int x[] = { 16, 235, 454, 674, 893 };
    const int w[] = { 191, 191, 192, 191, 191 };
    for (int i = 0; i < MorePanel::kNumColumns; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (panel.getSlider (i).getBounds(), juce::Rectangle<int> (x[i], 64, w[i], 24));
        EXPECT_EQ (panel.getReadout (i).getBounds(), juce::Rectangle<int> (x[i] + w[i] - 76, 32, 76, 24));
        EXPECT_EQ (panel.getSlider (i).getExplicitFocusOrder(), i + 1);
    }

    // The second row runs left to right without overlaps and ends inside the panel.
    auto& mic = panel.getListenerMic();
    auto& law = panel.getDistanceLaw();
    auto& lock = panel.getLockSource();
    // The mic chooser is exactly as wide as the sum of its two segment widths.
    EXPECT_EQ (mic.getWidth(), [] { int s = 0; for (int v : qv::room::ui::segmentWidths ({ "Near-spaced", "Coincident" })) s += v; return s; }());
    EXPECT_GT (mic.getX(), 16 + 40);
    EXPECT_GT (law.getX(), mic.getRight() + 22 + 40);
    // The lock row sits 22 px after the distance law chooser and must end inside the panel's
    // width.
    EXPECT_EQ (lock.getX(), law.getRight() + 22);
    EXPECT_LT (lock.getRight(), MorePanel::kWidth);
    for (auto* c : { (juce::Component*) &mic, (juce::Component*) &law, (juce::Component*) &lock })
        EXPECT_EQ (c->getBounds().getY(), 98);
    EXPECT_EQ (mic.getExplicitFocusOrder(), 6);
    EXPECT_EQ (law.getExplicitFocusOrder(), 7);
    EXPECT_EQ (lock.getExplicitFocusOrder(), 8);
}

TEST_F (More, SourceWidthTexts)
{
    const struct
    {
        Units units;
        float metres;
        const char* text;
    } cases[] = { { Units::metric, 0.005f, "Point" },
                  { Units::imperial, 0.005f, "Point" },
                  { Units::metric, 1.5f, "1.50 m" },
                  { Units::metric, 0.3f, "0.30 m" },
                  { Units::imperial, 0.3f, "1\xe2\x80\xb2 0\xe2\x80\xb3" },
                  { Units::imperial, 1.0f, "3\xe2\x80\xb2 3\xe2\x80\xb3" },
                  { Units::imperial, 0.2922f, "1\xe2\x80\xb2 0\xe2\x80\xb3" },  // 11.504 in
                  { Units::imperial, 0.2920f, "0\xe2\x80\xb2 11\xe2\x80\xb3" } }; // 11.496 in
    for (const auto& c : cases)
        EXPECT_EQ (qv::room::ui::formatSourceWidth (c.units, c.metres), juce::String::fromUTF8 (c.text)) << c.metres;
}

TEST_F (More, LockSourceWritesTheStoredLockOnceAndFollowsIt)
{
    auto& row = panel.getLockSource();
    int notified = 0;
    bridge.onChange = [&] { ++notified; };
    // The click writes the stored lock and notifies onChange exactly once.
    qv::test::click (row, { 10.0f, 12.0f });
    EXPECT_TRUE (bridge.getUiState().sourceLock);
    EXPECT_EQ (notified, 1);

    auto ui = bridge.getUiState(); // another view, a preset or A/B changes it
    ui.sourceLock = false;
    // The state is changed directly on the processor, so the row shows the old value until
    // refresh.
    processor.applyUiState (ui);
    EXPECT_TRUE (row.on);
    panel.refresh();
    EXPECT_FALSE (row.on);
    EXPECT_EQ (notified, 1); // following the state calls nothing
}

TEST_F (More, OnlyDirectsTooltipEndsWithTheMixSentence)
{
    const auto mix = juce::String::fromUTF8 (" Use it with Mix at 100\xc2\xa0% to place the sound in the room.");
    for (int i = 0; i < MorePanel::kNumColumns; ++i)
    {
        const auto tip = panel.getSlider (i).getTooltip();
        EXPECT_TRUE (tip.contains (": drag, or Ctrl + click to reset to default.")) << tip;
        // Only slider 3's tooltip ends with the Mix sentence.
        EXPECT_EQ (tip.endsWith (mix), i == 3) << tip;
    }
}

TEST_F (More, ADoubleClickOnOutputTypesInsteadOfMoving)
{
    auto& slider = panel.getSlider (4);
    auto& readout = panel.getReadout (4);
    const float before = bridge.getParameterValue (ids::kOutputDb);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> at (20.0f, 12.0f); // far left of the thumb at 0 dB
    // Two clicks with click counts 1 and 2 plus a double-click must open text entry. They must not
    // move the value or record an undo step.
    slider.mouseDown (qv::test::mouseEventAt (slider, at, left, 1));
    slider.mouseUp (qv::test::mouseEventAt (slider, at, {}, 1));
    slider.mouseDown (qv::test::mouseEventAt (slider, at, left, 2));
    slider.mouseUp (qv::test::mouseEventAt (slider, at, {}, 2));
    slider.mouseDoubleClick (qv::test::mouseEventAt (slider, at, {}, 2));
    EXPECT_TRUE (readout.isEditing());
    EXPECT_EQ (bridge.getParameterValue (ids::kOutputDb), before);
    EXPECT_FALSE (processor.canUndo());
    readout.closeLater();
    qv::test::pumpMessages (20);
}

TEST_F (More, AWheelBurstOverDiffusionIsOneUndoStep)
{
    auto& slider = panel.getSlider (0);
    const float before = bridge.getParameterValue (ids::kDiffusionPct);
    juce::MouseWheelDetails w {};
    w.deltaY = 0.1f;
    for (int i = 0; i < 4; ++i)
    {
        // Four wheel steps 200 ms apart, with both the event time and the clock advanced. The
        // final 300 ms of quiet closes the burst, so undoing all steps takes one undo and restores
        // the value.
        const auto t = juce::Time (2'000'000 + i * 200);
        slider.mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 50.0f, 12.0f }, {},
                                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, t, { 50.0f, 12.0f }, t, 0,
                                                 false),
                               w);
        clock.advanceBy (200.0);
    }
    clock.advanceBy (300.0);
    EXPECT_GT (bridge.getParameterValue (ids::kDiffusionPct), before);
    EXPECT_EQ (qv::test::undoAll (processor), 1);
    EXPECT_EQ (bridge.getParameterValue (ids::kDiffusionPct), before);
}

TEST_F (More, ChoosersWriteTheirParameters)
{
    // A click 5 px from the right end selects the last segment, value 2.
    qv::test::click (panel.getDistanceLaw(), { (float) panel.getDistanceLaw().getWidth() - 5.0f, 12.0f });
    EXPECT_EQ (bridge.getParameterValue (ids::kDistanceLaw), 2.0f);
    // A parameter set through the bridge shows in the chooser at once, without a refresh.
    bridge.setParameterValue (ids::kListenerMic, 1.0f);
    EXPECT_EQ (panel.getListenerMic().getSelected(), 1);
}
} // namespace
