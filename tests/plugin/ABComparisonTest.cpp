/*
 * Exercises RoomProcessor's A/B comparison. At start slot A is current and B is empty. toggleAb
 * stores the current values in the active slot and loads the other slot if it holds anything,
 * while copyAb writes the current values into the inactive slot. Toggles and copies are undoable
 * history steps and are refused while a change gesture or history transaction is open. The slots
 * survive a state load, which clears the history.
 */
#include "StateTestSupport.h"

#include "plugin/ParameterIds.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace qv::room;
using namespace qv::room::test;

// Plain value of mix, whose default is 25.
float mix (RoomProcessor& proc)
{
    return plainValue (proc, ids::kMixPct);
}

TEST (ABComparison, ToggleSwapsBetweenTheTwoSettings)
{
    RoomProcessor proc;
    ASSERT_TRUE (proc.isAbCurrentA());

    ASSERT_TRUE (proc.toggleAb());
    EXPECT_FALSE (proc.isAbCurrentA());
    EXPECT_TRUE (allParametersAtDefaults (proc)) << "B was never stored: nothing changes";

    dragTo (proc, ids::kMixPct, 80.0f);
    ASSERT_TRUE (proc.toggleAb());
    EXPECT_EQ (mix (proc), 25.0f);
    EXPECT_TRUE (proc.isAbCurrentA());

    ASSERT_TRUE (proc.toggleAb());
    EXPECT_EQ (mix (proc), 80.0f);
    EXPECT_FALSE (proc.isAbCurrentA());
}

// Every parameter moved (log and square ranges included): toggling away and back restores each
// plain value exactly (float compare).
TEST (ABComparison, ToggleBackRestoresEveryValueExactly)
{
    RoomProcessor proc;
    // The fixed seed keeps the draws the same on every run, and drawing each normalised value in
    // 0..1 puts log and square ranges at arbitrary points.
    qv::test::SeededRandom rng (11u);
    for (auto* p : proc.getParameters())
        p->setValueNotifyingHost (rng.uniform (0.0f, 1.0f));
    std::vector<float> a;
    for (auto* p : proc.getParameters())
        a.push_back (plainValue (proc, dynamic_cast<juce::RangedAudioParameter*> (p)->paramID));

    ASSERT_TRUE (proc.toggleAb()); // B active, A holds the values above
    // Height 2.1 is the bottom of its log range, and predelay 40 lies on the square mapping.
    dragTo (proc, ids::kRoomHeightM, 2.1f);
    dragTo (proc, ids::kPredelayMs, 40.0f);
    ASSERT_TRUE (proc.toggleAb());

    // Exact float equality, so any rounding while storing and reloading a slot fails here.
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ (plainValue (proc, dynamic_cast<juce::RangedAudioParameter*> (proc.getParameters()[(int) i])->paramID), a[i]) << i;
}

TEST (ABComparison, UndoAndRedoOfAToggleRestoreTheValuesAndTheSlot)
{
    RoomProcessor proc;
    ASSERT_TRUE (proc.toggleAb());           // B active, A = defaults
    dragTo (proc, ids::kMixPct, 80.0f);      // B's settings
    dragTo (proc, ids::kDecayS, 2.5f);
    ASSERT_TRUE (proc.toggleAb());           // A active, mix 25
    ASSERT_EQ (mix (proc), 25.0f);

    // Undoing the second toggle brings back B's values and makes B current again.
    ASSERT_TRUE (proc.undo());
    EXPECT_EQ (mix (proc), 80.0f);
    EXPECT_FLOAT_EQ (plainValue (proc, ids::kDecayS), 2.5f);
    EXPECT_FALSE (proc.isAbCurrentA());

    ASSERT_TRUE (proc.redo());
    EXPECT_EQ (mix (proc), 25.0f);
    EXPECT_TRUE (proc.isAbCurrentA());

    // Back through the toggle, both drags and the first toggle.
    ASSERT_TRUE (proc.undo());
    ASSERT_TRUE (proc.undo());
    ASSERT_TRUE (proc.undo());
    EXPECT_EQ (mix (proc), 25.0f);
    EXPECT_FALSE (proc.isAbCurrentA());
    // The fourth undo reverts the first toggle and leaves the history empty.
    ASSERT_TRUE (proc.undo());
    EXPECT_TRUE (proc.isAbCurrentA());
    EXPECT_FALSE (proc.canUndo());
}

TEST (ABComparison, CopyWritesTheInactiveSlot)
{
    RoomProcessor proc;
    ASSERT_TRUE (proc.toggleAb());          // B active
    dragTo (proc, ids::kMixPct, 50.0f);
    ASSERT_TRUE (proc.copyAb());            // writes A, B stays active
    EXPECT_FALSE (proc.isAbCurrentA());
    EXPECT_EQ (mix (proc), 50.0f);

    dragTo (proc, ids::kMixPct, 90.0f);
    ASSERT_TRUE (proc.toggleAb());          // loads A
    EXPECT_EQ (mix (proc), 50.0f);
    EXPECT_TRUE (proc.isAbCurrentA());
}

TEST (ABComparison, UndoOfACopyRestoresTheSlotsFormerContent)
{
    RoomProcessor proc;
    ASSERT_TRUE (proc.copyAb());            // B = defaults
    ASSERT_TRUE (proc.undo());              // B empty again

    dragTo (proc, ids::kMixPct, 60.0f);
    const float before = mix (proc);
    ASSERT_TRUE (proc.toggleAb());
    EXPECT_EQ (mix (proc), before) << "an empty B loads nothing";
    EXPECT_FALSE (proc.isAbCurrentA());
}

TEST (ABComparison, RefusedWhileAGestureOrTransactionIsOpen)
{
    for (const bool transaction : { false, true })
    {
        SCOPED_TRACE (transaction ? "transaction" : "gesture");
        RoomProcessor proc;
        auto& mixParam = param (proc, ids::kMixPct);

        if (transaction)
            proc.getHistory().beginTransaction();
        else
            mixParam.beginChangeGesture();

        // The edit made inside the open gesture or transaction still applies; only the A/B calls
        // are refused.
        mixParam.setValueNotifyingHost (mixParam.convertTo0to1 (70.0f));
        EXPECT_FALSE (proc.toggleAb());
        EXPECT_FALSE (proc.copyAb());
        EXPECT_TRUE (proc.isAbCurrentA());
        EXPECT_EQ (mix (proc), 70.0f);

        if (transaction)
            proc.getHistory().endTransaction();
        else
            mixParam.endChangeGesture();

        ASSERT_TRUE (proc.undo()) << "only the edit itself was recorded";
        EXPECT_EQ (mix (proc), 25.0f);
        EXPECT_FALSE (proc.canUndo());
    }
}

TEST (ABComparison, SlotsSurviveAStateLoad)
{
    RoomProcessor proc;
    dragTo (proc, ids::kMixPct, 40.0f);
    ASSERT_TRUE (proc.copyAb());            // B = mix 40
    // The load sets mix to 10 and clears the undo history, but B keeps mix 40.
    loadXml (proc, R"(<UlvenmarkeRoom version="5"><PARAMETERS><PARAM id="mix_pct" value="10"/></PARAMETERS></UlvenmarkeRoom>)");
    EXPECT_FALSE (proc.canUndo());
    ASSERT_TRUE (proc.toggleAb());
    EXPECT_EQ (mix (proc), 40.0f);
}

// Toggling to B and back, and undoing both toggles, leave the saved state byte for byte as it was
// (the stored values, not only the values the parameters read back).
TEST (ABComparison, ToggleBackAndUndoKeepTheSavedStateBytes)
{
    // Captures the whole saved state as bytes, compared by MemoryBlock equality.
    const auto stateOf = [] (RoomProcessor& proc) {
        juce::MemoryBlock block;
        proc.getStateInformation (block);
        return block;
    };
    RoomProcessor proc;
    const auto opened = stateOf (proc);

    ASSERT_TRUE (proc.toggleAb());
    ASSERT_TRUE (proc.toggleAb());
    EXPECT_EQ (stateOf (proc), opened) << "toggled to B and back";
    ASSERT_TRUE (proc.undo());
    ASSERT_TRUE (proc.undo());
    EXPECT_EQ (stateOf (proc), opened) << "both toggles undone";

    // The same holds after a value has been edited, not only at the opening defaults.
    dragTo (proc, ids::kMixPct, 80.0f);
    const auto edited = stateOf (proc);
    ASSERT_TRUE (proc.toggleAb());
    ASSERT_TRUE (proc.toggleAb());
    EXPECT_EQ (stateOf (proc), edited);
}
} // namespace
