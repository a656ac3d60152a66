#pragma once

#include "plugin/PresetTree.h"

namespace qv::room
{
// Sets a parameter to a plain value inside its own change gesture, but only when its normalised
// value actually changes (a parameter already there sees no gesture at all). [message]
void setParameterWithGesture (juce::RangedAudioParameter& parameter, float plainValue);

// Every parameter back to its default (bypass kept, and mix_pct under the mix lock), then the
// factory row at the index clamped to 0..11, each with a gesture. The source lock is not
// consulted. [message]
void applyFactoryPreset (juce::AudioProcessorValueTreeState& state, int index, bool mixLocked);

// Sets every value of the preset in ascending id order with a gesture, skipping bypass (and
// mix_pct under the mix lock) and ids the processor does not have. [message]
void applyUserPresetValues (juce::AudioProcessorValueTreeState& state, const UserPreset& preset, bool mixLocked);
} // namespace qv::room
