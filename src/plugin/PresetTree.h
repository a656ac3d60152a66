#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace qv::room
{
// A named, complete parameter state except bypass. Once shared (through a pointer to const) it is
// never changed again: the current preset, undo snapshots and the saved state all point at it.
struct UserPreset
{
    juce::String name;
    std::map<juce::String, float> values; // parameter id -> plain value, ascending id order
};

inline constexpr const char* kPresetTreeType = "UlvenmarkeRoomPreset";
inline constexpr int kPresetFormatVersion = 1;
// The plug-in state version whose parameter set a preset holds.
inline constexpr int kPresetStateVersion = 5;

// The preset tree: the root type above with "version", "stateVersion" and "name", then one "PARAM"
// child per value ("id", "value" as a double). Never fails. [any]
juce::ValueTree makePresetTree (const UserPreset& preset);

// Validates a preset tree against the processor's parameters. On success `preset` receives the
// tree's name and values; on failure it is left as it was and the result carries the user message.
// [any] (reads only the parameters' ranges and kinds)
juce::Result parsePresetTree (const juce::ValueTree& tree,
                              juce::AudioProcessorValueTreeState& state,
                              UserPreset& preset);

// Whether a name may name a preset (and so a file in the preset folder on every platform). [any]
bool isValidPresetName (const juce::String& name);
} // namespace qv::room
