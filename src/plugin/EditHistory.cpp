/*
 * Turns user edits into undo steps: the first gesture or outermost transaction of an edit captures
 * a before snapshot, and the end of the last one captures an after snapshot and hands both to the
 * UndoManager as one SnapshotStep. A step that changed a single parameter by gesture stays in the
 * previous transaction when it follows a step on the same parameter within the merge window, and
 * the UndoManager then coalesces the two through createCoalescedAction. Reset requests from any
 * thread raise an atomic flag that the next message-thread operation consumes. Undo and redo run
 * under ScopedSuspend, so the parameter changes their restore makes record nothing.
 */
#include "plugin/EditHistory.h"

namespace qv::room
{
bool EditSnapshot::operator== (const EditSnapshot& other) const noexcept
{
    // The negated == makes a NaN on either side count as a difference, so such snapshots never
    // compare equal.
    for (size_t i = 0; i < values.size(); ++i)
        if (! (values[i] == other.values[i]))
            return false;

    return presetIndex == other.presetIndex && userPreset == other.userPreset;
}

namespace
{
bool onMessageThread()
{
    // Without an existing MessageManager this returns false, so gesture callbacks are then dropped
    // and requestReset defers its clear.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// One recorded edit. The change is already in effect when the step is recorded, so the first
// perform does nothing; later performs are redos.
class SnapshotStep final : public juce::UndoableAction
{
public:
    SnapshotStep (EditHistory::RestoreFn restoreFn, EditSnapshot beforeIn, EditSnapshot afterIn, int paramIndexIn,
                  bool skipFirstPerformIn)
        : restore (std::move (restoreFn)),
          before (std::move (beforeIn)),
          after (std::move (afterIn)),
          paramIndex (paramIndexIn),
          skipFirstPerform (skipFirstPerformIn)
    {
    }

    bool perform() override
    {
        if (skipFirstPerform)
            skipFirstPerform = false;
        else if (restore)
            restore (after, before);

        return true;
    }

    bool undo() override
    {
        if (restore)
            restore (before, after);

        return true;
    }

    int getSizeInUnits() override { return EditHistory::kUnitsPerStep; }

    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* nextAction) override
    {
        auto* next = dynamic_cast<SnapshotStep*> (nextAction);

        // Only steps of one and the same single parameter merge (-1 marks transaction or
        // multi-value steps), and only when they chain: the next step must start exactly where
        // this one ended.
        if (next == nullptr || paramIndex < 0 || next->paramIndex != paramIndex || ! (next->before == after))
            return nullptr;

        // The merged step spans this step's before to the next step's after; it skips nothing
        // because the UndoManager has already performed the incoming step, so each later perform
        // is a redo.
        return new SnapshotStep (restore, before, next->after, paramIndex, false);
    }

private:
    EditHistory::RestoreFn restore;
    EditSnapshot before, after;
    int paramIndex;
    bool skipFirstPerform;
};
} // namespace

EditHistory::EditHistory (juce::AudioProcessor& processorIn, CaptureFn captureIn, RestoreFn restoreIn, ClockFn clockIn)
    : processor (processorIn), capture (std::move (captureIn)), restore (std::move (restoreIn)), clock (std::move (clockIn))
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

EditHistory::~EditHistory()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

double EditHistory::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

void EditHistory::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Indices at or above kEditParamCount are outside the snapshot, and changes made while
    // suspended come from undo, redo or A/B.
    if (parameterIndex < 0 || parameterIndex >= kEditParamCount || ! onMessageThread() || suspendCount >= 1)
        return;

    applyPendingReset();
    const auto bit = static_cast<size_t> (parameterIndex);

    if (gestureIsStarting)
    {
        // A repeated start for a parameter already in a gesture changes nothing, and an end
        // without a start is ignored below.
        if (gestures.test (bit))
            return;

        // Only the first gesture of an edit captures; overlapping gestures share it, e.g. start 3,
        // start 5, end 3, end 5 records one step, at the end of 5.
        if (! isEditOpen())
            captureBefore();

        gestures.set (bit);
    }
    else
    {
        if (! gestures.test (bit))
            return;

        gestures.reset (bit);

        if (! isEditOpen())
            commit();
    }
}

void EditHistory::beginTransaction()
{
    if (suspendCount > 0)
        return;

    applyPendingReset();

    // A transaction opened inside a gesture or another transaction keeps the before snapshot
    // already captured.
    if (gestures.none() && depth < 1)
        captureBefore();

    ++depth;
    // Set after captureBefore, which clears it, so any step that contained a transaction never
    // merges, even when it changed one value.
    openedByTransaction = true;
}

void EditHistory::endTransaction()
{
    if (suspendCount > 0 || depth == 0)
        return;

    --depth;

    // With a gesture still open, the step is recorded when that gesture ends instead.
    if (depth == 0 && gestures.none())
        commit();
}

void EditHistory::captureBefore()
{
    before = capture ? capture() : EditSnapshot {};
    openedByTransaction = false;
}

void EditHistory::commit()
{
    auto after = capture ? capture() : EditSnapshot {};

    // An edit that changed nothing, or returned everything to its start, records no step.
    if (after == before)
        return;

    int changed = 0, lastChanged = -1;

    for (int i = 0; i < kEditParamCount; ++i)
    {
        if (before.values[(size_t) i] != after.values[(size_t) i])
        {
            ++changed;
            lastChanged = i;
        }
    }

    const bool singleParameter = changed == 1 && after.presetIndex == before.presetIndex
                                 && after.userPreset == before.userPreset && ! openedByTransaction;
    const int paramIndex = singleParameter ? lastChanged : -1;
    const double nowMs = now();

    // The window runs from the previous step, so steps at 0, 400 and 800 ms on one parameter all
    // join although they span 800 ms.
    const bool joinsPrevious = paramIndex >= 0 && lastMergeable && paramIndex == lastIndex
                               && nowMs - lastTimeMs < kMergeWindowMs;

    if (! joinsPrevious)
        undoManager.beginNewTransaction();

    // skipFirstPerform is true because the values already hold the after state.
    undoManager.perform (new SnapshotStep (restore, before, std::move (after), paramIndex, true));

    lastIndex = paramIndex;
    lastTimeMs = nowMs;
    lastMergeable = paramIndex >= 0;
}

void EditHistory::clearNow()
{
    // Also drops any open gestures and transactions, so their later ends find nothing open and
    // record nothing.
    undoManager.clearUndoHistory();
    gestures.reset();
    depth = 0;
    lastMergeable = false;
}

void EditHistory::requestReset()
{
    resetPending.store (true);

    // The exchange lets only one caller consume the flag; off the message thread it stays set for
    // the next gesture, transaction start, undo, redo or query.
    if (onMessageThread() && resetPending.exchange (false))
        clearNow();
}

void EditHistory::applyPendingReset()
{
    if (resetPending.exchange (false))
        clearNow();
}

bool EditHistory::undo()
{
    applyPendingReset();

    if (isEditOpen())
        return false;

    // Suspended so the gestures that restore causes do not open edits, and unmergeable so the next
    // edit does not join the step just undone or redone.
    ScopedSuspend suspend (*this);
    lastMergeable = false;
    return undoManager.undo();
}

bool EditHistory::redo()
{
    applyPendingReset();

    if (isEditOpen())
        return false;

    ScopedSuspend suspend (*this);
    lastMergeable = false;
    return undoManager.redo();
}

bool EditHistory::canUndo()
{
    applyPendingReset();
    return undoManager.canUndo();
}

bool EditHistory::canRedo()
{
    applyPendingReset();
    return undoManager.canRedo();
}
} // namespace qv::room
