#pragma once

// The plug-in state a host stores in its project: root "UlvenmarkeRoom" with "version", the
// parameter state "PARAMETERS" and the editor's "UI" state (with the current user preset embedded
// while one is loaded). Loading reads versions 1 to 5 and migrates the older ones.

#include "plugin/UiState.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qv::room
{
class EditHistory;

inline constexpr int kStateVersion = 5;
inline constexpr const char* kStateType = "UlvenmarkeRoom";

// The whole state tree. [any]
juce::ValueTree makeStateTree (juce::AudioProcessorValueTreeState& parameters, const UiState& ui);

// The state as the binary block the host stores (XML behind JUCE's binary header). [any]
void writeState (juce::AudioProcessorValueTreeState& parameters, const UiState& ui, juce::MemoryBlock& dest);

// Loads a state tree: an unreadable one resets the parameters and the UI state to their defaults;
// a readable one is migrated and replaces the parameter state, every parameter it does not hold
// (or holds no finite number for) taking its default. Either way the history is reset. [any]
void loadStateTree (const juce::ValueTree& root, juce::AudioProcessorValueTreeState& parameters,
                    UiStateStore& ui, EditHistory& history);

// The same from a host's binary block. [any]
void readState (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters,
                UiStateStore& ui, EditHistory& history);

// What the editor's header shows: the factory preset's name for index 0..11; for -1 the user
// preset's name, or "Custom" when none is loaded. [any]
juce::String currentPresetName (const UiState& ui);

// Every parameter back to its default, notifying the host. [any]
void resetParametersToDefaults (juce::AudioProcessorValueTreeState& parameters);
} // namespace qv::room
