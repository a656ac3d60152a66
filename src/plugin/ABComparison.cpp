/*
 * Keeps two stored parameter states, A and B, and copies or switches between them as undo steps.
 * copyAb and toggleAb take a snapshot of the live parameters with makeAbSnapshot and open a
 * transaction in the history's UndoManager. They then hand it a CopyAction or a ToggleAction. The
 * perform and undo of these actions rewrite the slots of the shared AbState, and for a toggle they
 * also load a snapshot back through applyAbSnapshot.
 */
#include "plugin/ABComparison.h"

#include "plugin/EditHistory.h"
#include "plugin/PlainValues.h"

namespace qv::parameters
{
namespace
{
juce::ValueTree& slot (AbState& state, bool a)
{
    // true selects slotA, false selects slotB.
    return a ? state.slotA : state.slotB;
}
} // namespace

class AbState::CopyAction final : public juce::UndoableAction
{
public:
    CopyAction (AbState& s, bool targetIsBIn, juce::ValueTree snapshotIn)
        : state (&s), targetIsB (targetIsBIn), snapshot (std::move (snapshotIn))
    {
    }

    bool perform() override
    {
        // targetIsB is built from currentIsA, so with A active it is true, and ! targetIsB picks
        // slotB, the inactive slot.
        auto& target = slot (*state, ! targetIsB);
        // The old contents, possibly an invalid tree, are kept so undo can restore them.
        previous = target;
        target = snapshot;
        return true;
    }

    bool undo() override
    {
        slot (*state, ! targetIsB) = previous;
        return true;
    }

private:
    AbState* state;
    bool targetIsB;
    juce::ValueTree snapshot;
    juce::ValueTree previous;
};

class AbState::ToggleAction final : public juce::UndoableAction
{
public:
    ToggleAction (juce::AudioProcessorValueTreeState& p, AbState& s, juce::ValueTree currentIn, juce::ValueTree otherIn)
        : parameters (p), state (&s), current (std::move (currentIn)), other (std::move (otherIn)), wasA (s.currentIsA)
    {
    }

    bool perform() override
    {
        slot (*state, wasA) = current;
        // An other slot that was never stored is invalid and changes no parameter, but the active
        // side still flips.
        applyAbSnapshot (parameters, other);
        state->currentIsA = ! wasA;
        return true;
    }

    // The slot written by perform keeps `current`, which is also what undo brings back.
    bool undo() override
    {
        applyAbSnapshot (parameters, current);
        state->currentIsA = wasA;
        return true;
    }

private:
    juce::AudioProcessorValueTreeState& parameters;
    AbState* state;
    juce::ValueTree current;
    juce::ValueTree other;
    bool wasA;
};

juce::ValueTree makeAbSnapshot (juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree snapshot (kAbSnapshotType);
    // The state becomes a child, so applyAbSnapshot can find it by the state's type.
    snapshot.appendChild (parameters.copyState(), nullptr);
    return snapshot;
}

void applyAbSnapshot (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& snapshot)
{
    if (! snapshot.isValid())
        return;

    const auto stored = snapshot.getChildWithName (parameters.state.getType());

    if (! stored.isValid())
        return;

    static const juce::Identifier idProperty { "id" }, valueProperty { "value" };

    for (const auto& child : stored)
    {
        if (! child.hasProperty (valueProperty))
            continue;

        // Ids the state no longer has are skipped.
        if (auto* p = parameters.getParameter (child.getProperty (idProperty).toString()))
            qv::room::setPlainValueNotifyingHost (*p, static_cast<float> (child.getProperty (valueProperty)));
    }
}

bool copyAb (AbState& state, juce::AudioProcessorValueTreeState& parameters, qv::room::EditHistory& history)
{
    history.applyPendingReset();

    // Returning before anything is recorded leaves slots, parameters and history untouched.
    if (history.isEditOpen())
        return false;

    qv::room::EditHistory::ScopedSuspend suspend (history);
    history.clearMergeable();
    auto snapshot = makeAbSnapshot (parameters);
    auto& undoManager = history.getUndoManager();
    undoManager.beginNewTransaction ("Copy A/B");
    // UndoManager::perform runs the action at once and owns it from then on.
    undoManager.perform (new AbState::CopyAction (state, state.currentIsA, std::move (snapshot)));
    return true;
}

bool toggleAb (AbState& state, juce::AudioProcessorValueTreeState& parameters, qv::room::EditHistory& history)
{
    history.applyPendingReset();

    if (history.isEditOpen())
        return false;

    qv::room::EditHistory::ScopedSuspend suspend (history);
    history.clearMergeable();
    auto current = makeAbSnapshot (parameters);
    // The inactive slot is the one that will be loaded.
    auto other = state.currentIsA ? state.slotB : state.slotA;
    auto& undoManager = history.getUndoManager();
    undoManager.beginNewTransaction ("Toggle A/B");
    undoManager.perform (new AbState::ToggleAction (parameters, state, std::move (current), std::move (other)));
    return true;
}
} // namespace qv::parameters
