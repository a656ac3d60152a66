/*
 * Tests the undo history: gesture-bracketed drags and explicit transactions become undo steps, and
 * whether two edits join depends on timing, knob and whether an edit is still open.
 * HistoryProcessor owns kEditParamCount whole-number 0..100 parameters and builds an EditHistory
 * with three callbacks. capture reads every value and the preset index into a snapshot, restore
 * writes back only the values that differ, and the clock returns nowMs. Tests advance nowMs by
 * hand to place drags inside or outside the merge window, edit through drag or automate, and count
 * steps by undoing until undo fails.
 */
#include "plugin/EditHistory.h"
#include "plugin/PresetTree.h"
#include "support/StubProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using qv::room::EditHistory;
using qv::room::EditSnapshot;
using qv::room::kEditParamCount;

// A processor with 82 whole-number 0..100 parameters: the history only needs parameters, a snapshot
// capture and a restore.
class HistoryProcessor final : public qv::testing::StubProcessor
{
public:
    HistoryProcessor()
    {
        for (int i = 0; i < kEditParamCount; ++i)
        {
            // An interval of 1 snaps values to whole numbers, so tests can compare plain values
            // with EXPECT_EQ.
            auto p = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "p" + juce::String (i), 1 },
                                                                  "P" + juce::String (i),
                                                                  juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), 0.0f);
            params.push_back (p.get());
            // The processor takes ownership through addParameter, while params keeps raw pointers
            // for direct access.
            addParameter (p.release());
        }

        history = std::make_unique<EditHistory> (
            *this, [this] { return capture(); },
            [this] (const EditSnapshot& target, const EditSnapshot&) { restore (target); },
            [this] { return nowMs; });
    }

    // Destroys the history first, while the object its callbacks capture through this is still
    // whole.
    ~HistoryProcessor() override { history.reset(); }

    EditSnapshot capture() const
    {
        EditSnapshot s;
        for (size_t i = 0; i < params.size(); ++i)
            s.values[i] = params[i]->get();
        s.presetIndex = presetIndex;
        return s;
    }

    void restore (const EditSnapshot& target)
    {
        // Only parameters whose value differs are set, so unchanged ones get no notification. The
        // second snapshot the history passes in is not used here.
        for (size_t i = 0; i < params.size(); ++i)
            if (target.values[i] != params[i]->get())
                params[i]->setValueNotifyingHost (params[i]->convertTo0to1 (target.values[i]));
        presetIndex = target.presetIndex;
    }

    // A user drag: gesture begin, moves, gesture end.
    void drag (int index, std::initializer_list<float> values)
    {
        auto* p = params[(size_t) index];
        p->beginChangeGesture();
        for (auto v : values)
            p->setValueNotifyingHost (p->convertTo0to1 (v));
        p->endChangeGesture();
    }

    // Sets a value with no gesture around it, the way host automation does.
    void automate (int index, float value) { params[(size_t) index]->setValueNotifyingHost (params[(size_t) index]->convertTo0to1 (value)); }
    float value (int index) const { return params[(size_t) index]->get(); }

    // Undoes until undo refuses. Afterwards the values are the ones from before the oldest step
    // still kept.
    int countUndoSteps()
    {
        int n = 0;
        while (history->undo())
            ++n;
        return n;
    }

    std::vector<juce::AudioParameterFloat*> params;
    int presetIndex = 0;
    // The clock the history reads. It starts at 1000 ms and only moves when a test adds to it.
    double nowMs = 1000.0;
    std::unique_ptr<EditHistory> history;
};

struct DragSpacingCase
{
    const char* name;
    double gapMs; // from one drag's end to the next drag's end
    int expectedSteps;
};

// Three drags of knob 5 with equal gaps. A gap of up to 499 ms joins all three into one step,
// while 500 ms or more keeps three steps.
TEST (EditHistory, RepeatedDragsOfOneKnobJoinWithinTheMergeWindow)
{
    const DragSpacingCase cases[] = {
        { "100 ms apart", 100.0, 1 },
        { "499 ms apart", 499.0, 1 },
        { "500 ms apart", 500.0, 3 },
        { "600 ms apart", 600.0, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HistoryProcessor proc;
        proc.drag (5, { 10.0f, 20.0f });
        proc.nowMs += c.gapMs;
        proc.drag (5, { 30.0f });
        proc.nowMs += c.gapMs;
        proc.drag (5, { 40.0f });

        EXPECT_EQ (proc.countUndoSteps(), c.expectedSteps);
        EXPECT_EQ (proc.value (5), 0.0f) << "undoing every step returns to the start";
    }
}

// Only 50 ms apart, yet drags of different knobs stay separate. The third drag of knob 1 does not
// join the first because knob 2 was dragged in between.
TEST (EditHistory, DragsOfDifferentKnobsAreSeparateSteps)
{
    HistoryProcessor proc;
    proc.drag (1, { 10.0f });
    proc.nowMs += 50.0;
    proc.drag (2, { 20.0f });
    proc.nowMs += 50.0;
    proc.drag (1, { 30.0f });

    ASSERT_TRUE (proc.history->undo());
    EXPECT_EQ (proc.value (1), 10.0f);
    EXPECT_EQ (proc.value (2), 20.0f);
    ASSERT_TRUE (proc.history->undo());
    EXPECT_EQ (proc.value (2), 0.0f);
    ASSERT_TRUE (proc.history->undo());
    EXPECT_EQ (proc.value (1), 0.0f);
    EXPECT_FALSE (proc.history->canUndo());

    ASSERT_TRUE (proc.history->redo());
    EXPECT_EQ (proc.value (1), 10.0f);
    EXPECT_TRUE (proc.history->canRedo());
}

TEST (EditHistory, EditsThatChangeNothingOrHaveNoGestureRecordNothing)
{
    HistoryProcessor proc;
    // The value ends where it started, so the history records no step.
    proc.drag (3, { 40.0f, 70.0f, 0.0f }); // back to where it began
    EXPECT_FALSE (proc.history->canUndo());

    proc.automate (3, 55.0f); // host automation
    proc.automate (4, 12.0f);
    EXPECT_FALSE (proc.history->canUndo());
    EXPECT_EQ (proc.value (3), 55.0f);

    // An empty transaction records nothing.
    proc.history->beginTransaction();
    proc.history->endTransaction();
    EXPECT_FALSE (proc.history->canUndo());
}

// Undo and redo are refused while a gesture is open. The gesture ends 1000 ms after the first
// drag, outside the merge window, so undo reverts only the second drag, back to 25.
TEST (EditHistory, UndoDuringAnOpenGestureIsRefusedAndChangesNothing)
{
    HistoryProcessor proc;
    proc.drag (0, { 25.0f });
    auto* p = proc.params[0];
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (60.0f));

    EXPECT_FALSE (proc.history->undo());
    EXPECT_FALSE (proc.history->redo());
    EXPECT_EQ (proc.value (0), 60.0f);

    proc.nowMs += 1000.0;
    p->endChangeGesture();
    EXPECT_TRUE (proc.history->undo());
    EXPECT_EQ (proc.value (0), 25.0f);
}

// While a transaction is open, undo is refused and the value stays put.
TEST (EditHistory, UndoDuringAnOpenTransactionIsRefused)
{
    HistoryProcessor proc;
    proc.drag (0, { 25.0f });
    proc.history->beginTransaction();
    EXPECT_TRUE (proc.history->isEditOpen());
    EXPECT_FALSE (proc.history->undo());
    EXPECT_EQ (proc.value (0), 25.0f);
    proc.history->endTransaction();
    EXPECT_FALSE (proc.history->isEditOpen());
    EXPECT_TRUE (proc.history->undo());
}

// A drag 10 ms after the transaction still does not join it. The two drags join each other, which
// gives two steps.
TEST (EditHistory, ATransactionIsItsOwnStepAndNothingJoinsIt)
{
    HistoryProcessor proc;
    proc.history->beginTransaction(); // e.g. a preset load that changes one parameter
    proc.automate (7, 50.0f);
    proc.history->endTransaction();
    proc.nowMs += 10.0;
    proc.drag (7, { 60.0f });
    proc.nowMs += 10.0;
    proc.drag (7, { 70.0f });

    EXPECT_EQ (proc.countUndoSteps(), 2); // the two drags joined; the transaction stays alone
    EXPECT_EQ (proc.value (7), 0.0f);
}

// Ending the gesture does not close the edit while the transaction inside it is still open.
// Closing both gives one step that restores both parameters.
TEST (EditHistory, OverlappingGestureAndTransactionMakeOneStepWhenBothClose)
{
    HistoryProcessor proc;
    auto* p = proc.params[2];
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (10.0f));
    proc.history->beginTransaction(); // must not capture "before" again
    proc.automate (9, 90.0f);
    p->endChangeGesture();
    EXPECT_TRUE (proc.history->isEditOpen());
    EXPECT_FALSE (proc.history->canUndo());
    proc.history->endTransaction();

    ASSERT_TRUE (proc.history->undo());
    EXPECT_EQ (proc.value (2), 0.0f);
    EXPECT_EQ (proc.value (9), 0.0f);
    EXPECT_FALSE (proc.history->canUndo());
}

// An end with no matching begin changes nothing, and a gesture begun off the message thread opens
// no edit.
TEST (EditHistory, UnmatchedEndsAndGesturesOffTheMessageThreadAreIgnored)
{
    HistoryProcessor proc;
    proc.history->endTransaction();
    proc.params[4]->endChangeGesture();
    EXPECT_FALSE (proc.history->isEditOpen());

    std::thread other ([&] { proc.params[4]->beginChangeGesture(); });
    other.join();
    EXPECT_FALSE (proc.history->isEditOpen()) << "a gesture begun on another thread never leaves a bit set";
}

TEST (EditHistory, KeepsEightyFiveParameterStepsOfTheUnitBudget)
{
    // 352 units per step against 30,000 units: 85 steps fit (29,920 units).
    HistoryProcessor proc;
    // Alternating between knobs 0 and 1 keeps every drag its own step despite the 10 ms gaps. 100
    // steps over the 85-step budget means the oldest 15 are dropped.
    for (int i = 0; i < 100; ++i)
    {
        proc.drag (i % 2, { static_cast<float> (i + 1) });
        proc.nowMs += 10.0;
    }

    EXPECT_EQ (proc.countUndoSteps(), 85);
    // Steps 1..15 stay applied: drag 15 set parameter 0 to 15, drag 14 parameter 1 to 14.
    EXPECT_EQ (proc.value (0), 15.0f);
    EXPECT_EQ (proc.value (1), 14.0f);
}

TEST (EditHistory, ResetRequestedFromAnotherThreadClearsBeforeTheNextOperation)
{
    HistoryProcessor proc;
    proc.drag (1, { 10.0f });
    ASSERT_TRUE (proc.history->canUndo());

    // A reset requested from another thread is applied before the next history call. canUndo is
    // already false, and the value of 10 stays because a reset does not undo anything.
    std::thread other ([&] { proc.history->requestReset(); });
    other.join();
    EXPECT_FALSE (proc.history->canUndo());
    EXPECT_FALSE (proc.history->undo());
    EXPECT_EQ (proc.value (1), 10.0f);

    proc.drag (1, { 20.0f });
    proc.history->requestReset(); // on the message thread: cleared at once
    // Checks the underlying undo manager directly, to show it was cleared without any further
    // history call.
    EXPECT_FALSE (proc.history->getUndoManager().canUndo());
}

// Snapshot equality compares each float, so NaN never equals NaN. It compares user presets by
// pointer, not content, and it also compares the preset index. Index 81 is the last of the 82
// values.
TEST (EditHistory, SnapshotsCompareValuesAsFloatsAndPresetsByIdentity)
{
    EditSnapshot a, b;
    EXPECT_TRUE (a == b);
    b.values[81] = std::numeric_limits<float>::quiet_NaN();
    a.values[81] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (a == b) << "a NaN equals nothing";
    a.values[81] = b.values[81] = 0.0f;
    a.userPreset = std::make_shared<const qv::room::UserPreset>();
    b.userPreset = std::make_shared<const qv::room::UserPreset> (*a.userPreset);
    EXPECT_FALSE (a == b) << "equal content, different objects";
    b.userPreset = a.userPreset;
    EXPECT_TRUE (a == b);
    b.presetIndex = -1;
    EXPECT_FALSE (a == b);
}
} // namespace
