#pragma once

// The 82 parameters: ranges, defaults, labels, text functions and version hints, in the host's
// index order (see ParameterIds.h).

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace qv::room
{
// Default settings of one user equaliser band.
struct EqBandDefaults
{
    bool on;
    int type;
    float frequencyHz;
    float gainDb;
    float q;
    float slopeDb;
};

// Bands 1..8; the state migration of older versions uses the same table.
inline constexpr std::array<EqBandDefaults, 8> kEqBandDefaults { {
    { false, 0, 1000.0f, 0.0f, 0.7071f, 12.0f },
    { false, 0, 1000.0f, 0.0f, 0.7071f, 12.0f },
    { false, 0, 1000.0f, 0.0f, 0.7071f, 12.0f },
    { false, 0, 80.0f, 0.0f, 0.71f, 12.0f },
    { false, 0, 600.0f, 0.0f, 0.71f, 12.0f },
    { false, 0, 2000.0f, 0.0f, 0.71f, 12.0f },
    { false, 0, 5000.0f, 0.0f, 0.71f, 12.0f },
    { false, 0, 12000.0f, 0.0f, 0.71f, 12.0f },
} };

// Which value-to-text and text-to-value pair a float parameter uses. The functions themselves are
// attached in one place, makeFloatAttributes in ParameterLayout.cpp.
enum class TextKind
{
    length,       // lengthToText / textToLength
    lateral,      // lateralToText / textToLateral
    sourceWidth,  // sourceWidthToText / textToSourceWidth
    seconds,      // secondsToText / textToNumber
    ratio,        // ratioToText / textToNumber
    percent,      // percentToText / textToNumber
    milliseconds, // millisecondsToText / textToNumber
    decibels,     // decibelsToText / textToNumber
    direct,       // directToText / textToDirect
    earlyLate,    // earlyLateToText / textToEarlyLate
    frequency,    // frequencyToText / textToFrequency
    q,            // qToText / textToNumber
    slope         // slopeToText / textToNumber
};

// Log mapping without interval or snapping: v = min * (max / min)^t. [any]
juce::NormalisableRange<float> logRange (float min, float max);

// Square mapping from 0: v = max * t^2, t = sqrt(max(v, 0) / max). [any]
juce::NormalisableRange<float> squareRange (float max);

// The skew that puts Q 0.7071 at the middle of the band Q range (single precision).
float bandQSkew();

// The attributes (label, text and parse functions) of a float parameter of the given text kind.
juce::AudioParameterFloatAttributes makeFloatAttributes (TextKind kind, const juce::String& label);

// The four surface names, regional wording fixed at the moment this is called. [message]
juce::StringArray surfaceChoiceNames();

// All 82 parameters in host index order. Reads the region once (surface names). [message]
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace qv::room
