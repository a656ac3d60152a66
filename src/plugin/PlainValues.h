#pragma once

// Plain (unnormalised) parameter values as the processor, its state and the host read them back.
// A parameter is only ever set through a normalised float, and reads back as
// convertFrom0to1 (convertTo0to1 (convertFrom0to1 (t))); for log, square and most linear ranges
// that read-back is a float step or two away from the plain value that was mapped to t. Every
// place that sets a stored or tabled plain value goes through normalisedForPlain, so that values
// read from the parameters themselves (state, A/B, undo, user presets) come back exactly.

#include <juce_audio_processors/juce_audio_processors.h>

namespace qv::room
{
// The plain value a parameter reads back after being set to normalised t. [any]
float plainValueAt (const juce::RangedAudioParameter& parameter, float normalised);

// The plain value the parameter reads back now. [any]
float plainValueOf (const juce::RangedAudioParameter& parameter);

// A normalised value that reads back exactly `plain` (clamped to the range) if one exists within
// a few hundred float steps of the direct mapping, otherwise the one that reads back nearest to it
// (the direct mapping on ties). Values read back from a parameter are always found exactly. A
// non-finite plain value gives the direct mapping. [any]
float normalisedForPlain (const juce::RangedAudioParameter& parameter, float plain);

// Sets the parameter to normalisedForPlain (plain) with setValueNotifyingHost, unless it reads back
// `plain` already or that would not change the value it reads back. Returns whether it set the
// value. [message]
bool setPlainValueNotifyingHost (juce::RangedAudioParameter& parameter, float plain);
} // namespace qv::room
