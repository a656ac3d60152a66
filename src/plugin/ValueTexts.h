#pragma once

#include <juce_core/juce_core.h>

// The texts a host shows for parameter values and the readings of typed values. The parameter
// layout attaches them; the editor's readouts use the same functions. All are [any] thread:
// hosts call them wherever they like. Thresholds compare the float the host hands in, so that a
// value that reads as "10 ms" never shows a decimal.
namespace qv::room
{
// ---- Value to text ---------------------------------------------------------------------------

juce::String lengthToText (float metres);       // "6.00 m" or feet and inches
juce::String lateralToText (float metres);      // "0.32 m left", "Centre"/"Center"
juce::String sourceWidthToText (float metres);  // "Point" below 1 cm
juce::String secondsToText (float seconds);     // "0.80 s", "2.2 s"
juce::String ratioToText (float ratio);         // "1.00 x"
juce::String percentToText (float percent);     // "40 %"
juce::String millisecondsToText (float ms);     // "9.9 ms", "10 ms"
juce::String decibelsToText (float db);         // "+3.5 dB", "0 dB"
juce::String directToText (float db);           // "Off" at the bottom of the range
juce::String earlyLateToText (float db);        // "Early +1.5 dB", "Late +3.0 dB"
juce::String frequencyToText (float hz);        // "80 Hz", "1.00 kHz", "12.0 kHz"
juce::String qToText (float q);                 // "0.71", "12.5"
juce::String slopeToText (float dbPerOctave);   // "24 dB/oct"

// ---- Text to value ---------------------------------------------------------------------------
// Results are unclamped (the parameter clamps to its range) but never NaN.

// The number that starts at the first of "0123456789+-." (a U+2212 minus counts as "-");
// 0 when there is none or it does not read as a number.
double parseNumberPrefix (const juce::String& text);

float textToNumber (const juce::String& text);
float textToLength (const juce::String& text);       // a typed length, else the number in metres
float textToLateral (const juce::String& text);      // "left 1.5 m" -> -1.5, "centre" -> 0
float textToSourceWidth (const juce::String& text);  // "point" -> 0
float textToDirect (const juce::String& text);       // "off" -> -60
float textToEarlyLate (const juce::String& text);    // "Early +3 dB" -> -3
float textToFrequency (const juce::String& text);    // "1.2 kHz" -> 1200
} // namespace qv::room
