#pragma once

#include "plugin/PresetTree.h"

namespace qv::room
{
inline constexpr const char* kPresetFileExtension = ".qvroompreset";
inline constexpr const char* kPresetLockFileName = ".qvroom-preset-bank.lock";
// Prefix of a save's temporary file. Its names never end in the preset extension, so a save in
// progress (or one cut short by a crash) never shows up as a preset.
inline constexpr const char* kPresetTempPrefix = ".qvroom-save-";

// "Ulvenmarke/Room/Presets" in the user's application-data folder; not created here. [any]
juce::File presetFolder();

// The folder's own preset files (links followed, no subfolders, no temporary files), sorted by
// name ignoring case. [message]
juce::Array<juce::File> listPresetFiles (const juce::File& folder);

// True when no bytes are expected, or the target reads as exactly the expected bytes. [message]
bool presetStillMatches (const juce::MemoryBlock* expected, const juce::File& target);

// Makes `newFile` a second name of `existing`; fails if `newFile` exists. [message]
bool createHardLink (const juce::File& existing, const juce::File& newFile);

// Writes `preset` as "<name>.qvroompreset" into `folder` under the folder lock. A new file is
// published by a hard link (never over a file that appeared meanwhile); an existing one is
// replaced only when confirmed and while it still holds the expected bytes. Changes no processor
// state; on failure the folder keeps its presets as they were. [message]
juce::Result writePresetFile (const juce::File& folder,
                              const UserPreset& preset,
                              bool replacementConfirmed,
                              const juce::MemoryBlock* expectedBytes);
} // namespace qv::room
