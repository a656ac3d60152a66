/*
 * Tests the processor's undo history: quick knob drags merge into one step, host automation never
 * becomes a step, a transaction bundles parameter and UI-store changes into one step, and loading
 * a state empties both stacks, even when the load runs on another thread. ClockedProcessor gives
 * the history a clock the test advances by hand, so grouping of drags depends only on `nowMs` and
 * not on wall time.
 */
#include "StateTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/PresetTree.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace qv::room;
using namespace qv::room::test;

// The processor's own history, with a clock the test moves.
struct ClockedProcessor
{
    // Both members are built before the constructor body runs, so the clock is installed on a live
    // processor; the lambda captures `this`, so a ClockedProcessor must stay where it was made.
    ClockedProcessor() { proc.getHistory().setClock ([this] { return nowMs; }); }
    RoomProcessor proc;
    double nowMs = 0.0;
};

TEST (ProcessorHistory, KnobDragsAutomationAndUndo)
{
    ClockedProcessor c;
    auto& proc = c.proc;
    dragTo (proc, ids::kDecayS, 1.5f);
    // Drags 100 ms apart on this clock are expected to merge: one undo at the end goes all the way
    // back to the default decay.
    c.nowMs += 100.0;
    dragTo (proc, ids::kDecayS, 2.0f);
    c.nowMs += 100.0;
    dragTo (proc, ids::kDecayS, 2.5f);
    // Set the way the host would, not through a drag; `canUndo()` being false after the single
    // undo shows it left no step.
    setPlain (proc, ids::kMixPct, 70.0f); // host automation: no step

    ASSERT_TRUE (proc.undo());
    EXPECT_TRUE (isDefault (proc, ids::kDecayS)) << "three quick drags are one step";
    EXPECT_EQ (plainValue (proc, ids::kMixPct), 70.0f) << "automation is not undone";
    EXPECT_FALSE (proc.canUndo());

    // Redo brings back the end of the merged drag, 2.5 s, not either intermediate value.
    ASSERT_TRUE (proc.redo());
    EXPECT_FLOAT_EQ (plainValue (proc, ids::kDecayS), 2.5f);
}

TEST (ProcessorHistory, AStepRestoresThePresetIndexAndUserPreset)
{
    ClockedProcessor c;
    auto& proc = c.proc;
    const auto preset = std::make_shared<const UserPreset> (UserPreset { "Mine", {} });

    // Everything up to `endTransaction` is one step, so a single undo restores the preset index 0,
    // the null user preset and the mix of 25 together.
    proc.getHistory().beginTransaction(); // as a user preset load does
    setPlain (proc, ids::kMixPct, 45.0f);
    proc.getUiStateStore().setUserPreset (preset);
    proc.getUiStateStore().exchangePresetIndex (-1);
    proc.getHistory().endTransaction();

    ASSERT_TRUE (proc.undo());
    EXPECT_EQ (proc.getUiState().presetIndex, 0);
    EXPECT_EQ (proc.getUiState().userPreset, nullptr);
    EXPECT_EQ (plainValue (proc, ids::kMixPct), 25.0f);

    ASSERT_TRUE (proc.redo());
    EXPECT_EQ (proc.getUiState().presetIndex, -1);
    EXPECT_EQ (proc.getUiState().userPreset, preset);
    EXPECT_EQ (plainValue (proc, ids::kMixPct), 45.0f);
}

TEST (ProcessorHistory, LoadingAStateClearsUndoAndRedo)
{
    RoomProcessor proc;
    dragTo (proc, ids::kMixPct, 50.0f);
    dragTo (proc, ids::kDecayS, 2.0f);
    // After this undo the mix is 50, the decay is back at its default and a redo is pending; the
    // saved state holds the mix of 50.
    ASSERT_TRUE (proc.undo());
    ASSERT_TRUE (proc.canRedo());

    juce::MemoryBlock block;
    proc.getStateInformation (block);
    proc.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FALSE (proc.canUndo());
    EXPECT_FALSE (proc.canRedo());
    EXPECT_EQ (plainValue (proc, ids::kMixPct), 50.0f);
}
TEST (ProcessorHistory, AStateLoadedOnAnotherThreadClearsTheHistoryBeforeItsNextUse)
{
    RoomProcessor proc;
    dragTo (proc, ids::kMixPct, 50.0f);
    juce::MemoryBlock block;
    proc.getStateInformation (block);
    // The saved state still holds 50; this drag to 60 is what the load must throw away.
    dragTo (proc, ids::kMixPct, 60.0f);
    ASSERT_TRUE (proc.canUndo());

    // The join makes the load complete before the checks; the test thread's next use of the
    // history must find it already empty, so undo fails and the mix stays at the loaded 50.
    std::thread host ([&] { proc.setStateInformation (block.getData(), (int) block.getSize()); });
    host.join();

    EXPECT_FALSE (proc.undo());
    EXPECT_FALSE (proc.canUndo());
    EXPECT_EQ (plainValue (proc, ids::kMixPct), 50.0f);
}
} // namespace
