/*
 * Checks how the plugin editor sizes, scales and saves its width. The stored width is read on
 * opening and kept only between 825 and 1650. The panel keeps its 1100 by 632 design size inside a
 * scaled editor, and the More toggle changes only the height and the limits. A run of resizes is
 * saved once, 300 ms after the last one or on close, with a ManualClock stepping the save timer
 * exactly.
 */
#include "support/UiTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/RoomEditor.h"

#include <gtest/gtest.h>

namespace
{
using qv::room::RoomEditor;
using qv::room::RoomProcessor;
using qv::room::ui::ManualClock;

// Each test gets its own preferences sandbox, so the stored width reads 0 until something saves
// it.
struct EditorFixture : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    RoomProcessor processor;

    std::unique_ptr<RoomEditor> open()
    {
        // dynamic_cast gives null if createEditor returns another editor type; the cases assert
        // against that before using the result.
        return std::unique_ptr<RoomEditor> (dynamic_cast<RoomEditor*> (processor.createEditor()));
    }
    int storedWidth() { return sandbox.prefs().getEditorWidth(); }
};

TEST_F (EditorFixture, OpensAtTheStoredWidthWithinLimits)
{
    // Height follows width × 632 / 1100: 825 gives 474 and 1320 gives 758.4, shown as 758; widths
    // below 825 or above 1650, zero or negative all open at the 1100 default.
    const struct
    {
        int stored, width, height;
    } cases[] = { { 825, 825, 474 }, { 1650, 1650, 948 }, { 824, 1100, 632 }, { 1651, 1100, 632 }, { 0, 1100, 632 },
                  { -5, 1100, 632 }, { 1320, 1320, 758 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        sandbox.prefs().setEditorWidth (c.stored);
        auto editor = open();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        EXPECT_FLOAT_EQ (editor->getScale(), (float) c.width / 1100.0f);
        EXPECT_EQ (editor->getPanel().getBounds(), juce::Rectangle<int> (0, 0, 1100, 632));
        EXPECT_FALSE (editor->isWidthSavePending()); // opening saves nothing
    }
}

TEST_F (EditorFixture, MoreChangesOnlyTheHeightAndTheLimits)
{
    // Open height is width × 782 / 1100, so 1650 gives 1173; the height limits become those of the
    // 825 and 1650 widths at that aspect (586 and 1173), and return to 474 and 948 on closing.
    const struct
    {
        int width, openHeight, closedHeight;
    } cases[] = { { 825, 586, 474 }, { 1100, 782, 632 }, { 1650, 1173, 948 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        sandbox.prefs().setEditorWidth (c.width);
        auto editor = open();
        auto& panel = editor->getPanel();
        panel.setMoreOpen (true);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, c.width, c.openHeight));
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 1100, 782));
        const auto* k = editor->getConstrainer();
        EXPECT_EQ (k->getMinimumHeight(), 586);
        EXPECT_EQ (k->getMaximumHeight(), 1173);
        EXPECT_DOUBLE_EQ (k->getFixedAspectRatio(), 1100.0 / 782.0);
        panel.setMoreOpen (false);
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, c.width, c.closedHeight));
        EXPECT_EQ (k->getMinimumHeight(), 474);
        EXPECT_EQ (k->getMaximumHeight(), 948);
        EXPECT_FALSE (editor->isWidthSavePending()); // a More toggle saves nothing
    }
}

TEST_F (EditorFixture, ARunOfResizesSavesTheWidthOnceAfterTheLast)
{
    ManualClock clock;
    auto editor = open();
    for (int i = 0; i < 10; ++i)
    {
        const int w = 900 + 20 * i;
        editor->setSize (w, juce::roundToInt (w * 632.0 / 1100.0));
        clock.advanceBy (50.0);
    }
    EXPECT_EQ (storedWidth(), 0);
    // The loop ends 50 ms after the tenth resize, so 249 more makes 299 ms; the save falls due at
    // 300 and stores the last width, 900 + 20 × 9 = 1080.
    clock.advanceBy (249.0); // 299 ms after the last resize
    EXPECT_EQ (storedWidth(), 0);
    clock.advanceBy (1.0);
    EXPECT_EQ (storedWidth(), 1080);
    EXPECT_EQ (clock.getFiredCount(), 1);
    clock.advanceBy (2000.0);
    EXPECT_EQ (clock.getFiredCount(), 1);
}

TEST_F (EditorFixture, ClosingSoonAfterAResizeStillSaves)
{
    ManualClock clock;
    auto editor = open();
    editor->setSize (990, 569);
    clock.advanceBy (100.0);
    EXPECT_EQ (storedWidth(), 0);
    // Destroying the editor inside the 300 ms delay writes the pending width itself, and the clock
    // shows the timer never fired.
    editor.reset();
    EXPECT_EQ (storedWidth(), 990);
    EXPECT_EQ (clock.getFiredCount(), 0);
}

TEST_F (EditorFixture, PaintsThePanelsBackgroundAndScalesThePanel)
{
    sandbox.prefs().setTheme (3);
    sandbox.prefs().setEditorWidth (825);
    auto editor = open();
    const auto image = qv::test::render (*editor);
    EXPECT_EQ (image.getWidth(), 825);
    EXPECT_EQ (image.getHeight(), 474);
    EXPECT_EQ (image.getPixelAt (2, 470), qv::ui::makeTheme (3).background);
    // The view frame sits at design (11.5, 59.5): scaled by 0.75 it is near (8.6, 44.6).
    EXPECT_NE (image.getPixelAt (200, 45), qv::ui::makeTheme (3).background);
}
} // namespace
