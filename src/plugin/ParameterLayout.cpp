/*
 * Builds the 82 processor parameters in host index order: the 24 room parameters in kRoomParamIds
 * order, the six fields of each of the eight bands, the eight band bypass switches, then predelay
 * sync and note, which matches allParamIds. Each float gets its range from logRange, squareRange
 * or a linear range with optional step and skew, and its text conversion from makeFloatAttributes,
 * the single place text functions are chosen. Band defaults come from kEqBandDefaults. The int in
 * each ParameterID is the framework's version hint.
 */
#include "plugin/ParameterLayout.h"

#include "plugin/ParameterIds.h"
#include "plugin/Units.h"
#include "plugin/ValueTexts.h"

#include <cmath>
#include <memory>
#include <utility>

namespace qv::room
{
juce::NormalisableRange<float> logRange (float min, float max)
{
    // Exponential mapping: value = start·(end/start)^t, inverted by the logarithm, so it needs a
    // start above zero. For width 2..20 m, t 0.5 gives 2·√10 ≈ 6.32 m, and the 6 m default sits at
    // t = log 3 / log 10 ≈ 0.477.
    return { min, max,
             [] (float start, float end, float t) { return start * std::pow (end / start, t); },
             [] (float start, float end, float v) { return std::log (v / start) / std::log (end / start); } };
}

juce::NormalisableRange<float> squareRange (float max)
{
    // Quadratic mapping from zero: value = max·t², which gives finer control near zero. For
    // predelay (max 250), t 0.5 gives 62.5 ms; negative values clamp to t 0.
    return { 0.0f, max,
             [] (float, float end, float t) { return end * t * t; },
             [] (float, float end, float v) { return std::sqrt (std::max (v, 0.0f) / end); } };
}

float bandQSkew()
{
    // With the framework's skew the normalised position is ((v − start)/(end − start))^skew, so
    // this skew (about 0.17) puts Q 0.7071 exactly at the middle of the 0.025..40 range.
    return std::log (0.5f) / std::log ((0.7071f - 0.025f) / (40.0f - 0.025f));
}

// The single place where parameters get their text functions. The framework's maximum-length
// argument is ignored: the texts are short.
juce::AudioParameterFloatAttributes makeFloatAttributes (TextKind kind, const juce::String& label)
{
    using ToText = juce::String (*) (float);
    using FromText = float (*) (const juce::String&);
    const auto pair = [kind]() -> std::pair<ToText, FromText> {
        switch (kind)
        {
            case TextKind::length:       return { &lengthToText, &textToLength };
            case TextKind::lateral:      return { &lateralToText, &textToLateral };
            case TextKind::sourceWidth:  return { &sourceWidthToText, &textToSourceWidth };
            case TextKind::seconds:      return { &secondsToText, &textToNumber };
            case TextKind::ratio:        return { &ratioToText, &textToNumber };
            case TextKind::percent:      return { &percentToText, &textToNumber };
            case TextKind::milliseconds: return { &millisecondsToText, &textToNumber };
            case TextKind::decibels:     return { &decibelsToText, &textToNumber };
            case TextKind::direct:       return { &directToText, &textToDirect };
            case TextKind::earlyLate:    return { &earlyLateToText, &textToEarlyLate };
            case TextKind::frequency:    return { &frequencyToText, &textToFrequency };
            case TextKind::q:            return { &qToText, &textToNumber };
            case TextKind::slope:        return { &slopeToText, &textToNumber };
        }
        // Reached only for a kind outside the enumerators handled above.
        return { &decibelsToText, &textToNumber };
    }();

    return juce::AudioParameterFloatAttributes()
        .withLabel (label)
        .withStringFromValueFunction ([toText = pair.first] (float value, int) { return toText (value); })
        .withValueFromStringFunction ([fromText = pair.second] (const juce::String& text) { return fromText (text); });
}

juce::StringArray surfaceChoiceNames()
{
    // Only the display names change with the region; the four indices mean the same surfaces in
    // either.
    if (locale::isUsRegion())
        return { "Wood", "Drywall", "Brick", "Treated" };
    return { "Timber", "Plaster", "Masonry", "Treated" };
}

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

void addFloat (Layout& layout, const juce::String& id, int hint, const juce::String& name,
               juce::NormalisableRange<float> range, float defaultValue, TextKind kind, const juce::String& label)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, hint }, name, range, defaultValue,
                                                             makeFloatAttributes (kind, label)));
}

void addBool (Layout& layout, const juce::String& id, int hint, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, hint }, name, defaultValue));
}

void addChoice (Layout& layout, const juce::String& id, int hint, const juce::String& name,
                const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, hint }, name, choices, defaultIndex));
}

juce::NormalisableRange<float> linear (float start, float end, float interval = 0.0f, float skew = 1.0f)
{
    // With the defaults the range is continuous (interval 0) and unskewed.
    return { start, end, interval, skew };
}
} // namespace

Layout createParameterLayout()
{
    using namespace ids;
    Layout layout;

    addFloat (layout, kRoomWidthM, 1, "Width", logRange (2.0f, 20.0f), 6.0f, TextKind::length, "m");
    addFloat (layout, kRoomDepthM, 1, "Depth", logRange (2.0f, 25.0f), 7.0f, TextKind::length, "m");
    addFloat (layout, kRoomHeightM, 1, "Height", logRange (2.1f, 10.0f), 3.0f, TextKind::length, "m");
    addFloat (layout, kDecayS, 1, "Decay", logRange (0.1f, 8.0f), 0.8f, TextKind::seconds, "s");
    addFloat (layout, kLowDecayX, 1, "Low decay", logRange (0.5f, 2.0f), 1.0f, TextKind::ratio, "x");
    addChoice (layout, kSurfaces, 1, "Surfaces", surfaceChoiceNames(), 0);
    addFloat (layout, kDiffusionPct, 1, "Diffusion", linear (0.0f, 100.0f), 40.0f, TextKind::percent, "%");
    addFloat (layout, kPredelayMs, 1, "Predelay", squareRange (250.0f), 0.0f, TextKind::milliseconds, "ms");
    addFloat (layout, kSourceXM, 3, "Source X", linear (-9.7f, 9.7f), -0.324f, TextKind::lateral, "m");
    addFloat (layout, kSourceYM, 3, "Source Y", linear (0.24f, 24.7f), 5.676f, TextKind::length, "m");
    addFloat (layout, kSourceHeightM, 3, "Source height", linear (0.3f, 9.7f), 1.5f, TextKind::length, "m");
    addFloat (layout, kSourceWidthM, 1, "Source width", linear (0.0f, 4.0f), 1.0f, TextKind::sourceWidth, "m");
    addFloat (layout, kListenerXM, 3, "Listener X", linear (-9.7f, 9.7f), 0.54f, TextKind::lateral, "m");
    addFloat (layout, kListenerYM, 3, "Listener Y", linear (0.24f, 24.7f), 2.476f, TextKind::length, "m");
    addFloat (layout, kListenerHeightM, 3, "Listener height", linear (0.3f, 9.7f), 1.62f, TextKind::length, "m");
    addChoice (layout, kListenerMic, 1, "Listener mic", { "Near-spaced", "Coincident" }, 0);
    addChoice (layout, kDistanceLaw, 1, "Distance law", { "Physical", "Gentle", "Constant" }, 1);
    addFloat (layout, kEarlyLateDb, 1, "Early/Late", linear (-12.0f, 12.0f), 0.0f, TextKind::earlyLate, "dB");
    addFloat (layout, kStereoPct, 1, "Stereo", linear (0.0f, 150.0f), 100.0f, TextKind::percent, "%");
    addFloat (layout, kDirectDb, 1, "Direct", linear (-60.0f, 0.0f), -60.0f, TextKind::direct, "dB");
    addFloat (layout, kMixPct, 1, "Mix", linear (0.0f, 100.0f), 25.0f, TextKind::percent, "%");
    addFloat (layout, kOutputDb, 1, "Output", linear (-24.0f, 12.0f), 0.0f, TextKind::decibels, "dB");
    addBool (layout, kBypass, 1, "Bypass", false);
    addBool (layout, kPostEqOn, 1, "EQ on", true);

    const juce::StringArray bandTypes { "Bell", "Low shelf", "High shelf", "Low cut", "High cut", "Notch" };
    for (int band = 1; band <= kNumEqBands; ++band)
    {
        const auto& d = kEqBandDefaults[(size_t) band - 1];
        const auto name = "EQ " + juce::String (band) + " ";
        addBool (layout, bandParamId (band, kBandOn), 1, name + "on", d.on);
        addChoice (layout, bandParamId (band, kBandType), 1, name + "type", bandTypes, d.type);
        // Skew 0.25 maps t to 10 + 29990·t⁴, so the control's middle is about 1884 Hz and most of
        // its travel covers low frequencies.
        addFloat (layout, bandParamId (band, kBandFreqHz), 1, name + "frequency", linear (10.0f, 30000.0f, 0.0f, 0.25f),
                  d.frequencyHz, TextKind::frequency, "Hz");
        addFloat (layout, bandParamId (band, kBandGainDb), 1, name + "gain", linear (-30.0f, 30.0f), d.gainDb,
                  TextKind::decibels, "dB");
        addFloat (layout, bandParamId (band, kBandQ), 1, name + "Q", linear (0.025f, 40.0f, 0.0f, bandQSkew()), d.q,
                  TextKind::q, "");
        // Interval 6 limits slopes to 12, 18, …, 48 dB/oct.
        addFloat (layout, bandParamId (band, kBandSlopeDb), 1, name + "slope", linear (12.0f, 48.0f, 6.0f), d.slopeDb,
                  TextKind::slope, "dB/oct");
    }
    // The bypass switches come in a loop of their own so all eight follow the 48 band fields, as
    // allParamIds orders them.
    for (int band = 1; band <= kNumEqBands; ++band)
        addBool (layout, bandParamId (band, kBandBypass), 2, "EQ " + juce::String (band) + " bypass", false);

    addBool (layout, kPredelaySync, 4, "Predelay sync", false);
    // Default index 3 is "1/16".
    addChoice (layout, kPredelayNote, 5, "Predelay (note)", { "1/64", "1/32", "1/16T", "1/16", "1/8T", "1/16D", "1/8" }, 3);
    return layout;
}
} // namespace qv::room
