#pragma once

// A/B comparison: two in-memory slots of parameter settings. Copy stores the current settings in
// the inactive slot; Toggle stores them in the active slot, loads the other and makes it active.
// Both are undoable steps of the edit history. The slots are not part of the saved state.

#include <juce_audio_processors/juce_audio_processors.h>

namespace qv::room
{
class EditHistory;
}

namespace qv::parameters
{
inline constexpr const char* kAbSnapshotType = "AbSnapshot";

// The processor's two slots; an empty (invalid) tree is a slot never stored.
struct AbState
{
    juce::ValueTree slotA;
    juce::ValueTree slotB;
    bool currentIsA = true;

    class CopyAction;
    class ToggleAction;
};

// An "AbSnapshot" tree holding a copy of the parameter state. [any]
juce::ValueTree makeAbSnapshot (juce::AudioProcessorValueTreeState& parameters);

// Sets every parameter the snapshot holds, notifying the host without gestures; parameters it does
// not hold keep their values; an invalid snapshot changes nothing. [message]
void applyAbSnapshot (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& snapshot);

// [message] Refused (false) while a gesture or a history transaction is open; otherwise records
// the operation as one undo step ("Copy A/B" / "Toggle A/B") and returns true.
bool copyAb (AbState& state, juce::AudioProcessorValueTreeState& parameters, qv::room::EditHistory& history);
bool toggleAb (AbState& state, juce::AudioProcessorValueTreeState& parameters, qv::room::EditHistory& history);
} // namespace qv::parameters
