#pragma once

#include "plugin/PresetTree.h"

namespace qv::room
{
// Preset files are small: anything above this is refused before it is parsed.
inline constexpr size_t kMaxPresetFileBytes = 65536;

// Reads a whole preset file (a regular file, links followed, 1 to kMaxPresetFileBytes bytes).
// On failure `bytes` holds nothing meaningful. [message]
juce::Result readPresetBytes (const juce::File& file, juce::MemoryBlock& bytes);

// Well-formed UTF-8 without zero bytes: no overlong forms, surrogates, code points above U+10FFFF
// or sequences cut short. [any]
bool isStrictUtf8 (const void* data, size_t numBytes) noexcept;

// Validates raw preset file content: UTF-8, no "<!" (comments, CDATA, DOCTYPE, entities), one XML
// element, then the tree rules. On success `preset` is filled, otherwise it is unchanged. [any]
juce::Result parsePresetBytes (const void* data, size_t numBytes,
                               juce::AudioProcessorValueTreeState& state,
                               UserPreset& preset);

// readPresetBytes followed by parsePresetBytes. [message]
juce::Result readPresetFile (const juce::File& file,
                             juce::AudioProcessorValueTreeState& state,
                             UserPreset& preset);
} // namespace qv::room
