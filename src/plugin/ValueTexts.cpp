/*
 * Converts parameter values to the texts hosts show and reads typed texts back into values.
 * Lengths go through the locale helpers, so they follow the process-wide unit system. Other values
 * use `formatFixed` or whole-number rounding, with thresholds chosen so the decimals shown never
 * round up to a wider reading. Parsing first tries a typed length, then the number prefix, and
 * passes the result through `toFloat`, which keeps overflow as infinities and leaves clamping to
 * the parameter.
 */
#include "plugin/ValueTexts.h"

#include "plugin/Units.h"

#include <cmath>
#include <limits>

namespace qv::room
{
namespace
{
using locale::formatFixed;

const juce::String& unicodeMinus()
{
    static const juce::String minus = juce::String::charToString (static_cast<juce::juce_wchar> (0x2212));
    return minus;
}

// Out-of-range doubles become infinities (the parameter clamps them) rather than undefined casts.
float toFloat (double x)
{
    constexpr auto maxFloat = static_cast<double> (std::numeric_limits<float>::max());
    // For example, 1e39 becomes +infinity rather than an out-of-range cast.
    if (std::abs (x) > maxFloat)
        return x > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float> (x);
}

juce::String wholeNumber (float x)
{
    return juce::String (juce::roundToInt (x));
}

// A typed length in the current units, else the plain number read as metres.
double lengthOrNumber (const juce::String& text)
{
    // An explicit unit such as "2 ft" reads the same under either system. Text that `parseLength`
    // refuses, such as "3 m 2", still yields its leading number as metres.
    if (const auto metres = locale::parseLength (text, locale::getUnits()))
        return *metres;

    return parseNumberPrefix (text);
}
} // namespace

// ---- Value to text ---------------------------------------------------------------------------

juce::String lengthToText (float metres)
{
    return locale::formatLength (metres, 2);
}

juce::String lateralToText (float metres)
{
    // Below 5 mm the two-decimal metre text would read "0.00", so the centre word is shown
    // instead.
    if (std::abs (metres) < 0.005f)
        return locale::isUsRegion() ? "Center" : "Centre";

    // The sign becomes a word: -0.32 gives "0.32 m left".
    return locale::formatLength (std::abs (metres), 2) + (metres < 0.0f ? " left" : " right");
}

juce::String sourceWidthToText (float metres)
{
    return metres < 0.01f ? juce::String ("Point") : lengthToText (metres);
}

juce::String secondsToText (float seconds)
{
    // At 0.996 two decimals would show "1.00", so from 0.995 one decimal is used and it reads "1.0
    // s".
    return formatFixed (seconds, seconds < 0.995f ? 2 : 1) + " s";
}

juce::String ratioToText (float ratio)
{
    return formatFixed (ratio, 2) + " x";
}

juce::String percentToText (float percent)
{
    return wholeNumber (percent) + " %";
}

juce::String millisecondsToText (float ms)
{
    // 9.94 reads "9.9 ms"; 9.96 would round to "10.0", so it switches to the whole number "10 ms".
    return (ms < 9.95f ? formatFixed (ms, 1) : wholeNumber (ms)) + " ms";
}

juce::String decibelsToText (float db)
{
    // Rounded to tenths first so that -0.04 reads "0 dB" rather than "-0.0 dB".
    const auto rounded = static_cast<float> (std::round (static_cast<double> (db) * 10.0) / 10.0);
    if (rounded == 0.0f)
        return "0 dB";

    // The sign is taken from the rounded value, so 0.06 reads "+0.1 dB".
    return juce::String (rounded > 0.0f ? "+" : "-") + formatFixed (std::abs (rounded), 1) + " dB";
}

juce::String directToText (float db)
{
    // -59.95 and below would round to -60.0 at tenths, the bottom of the range, which
    // `textToDirect` maps back from "Off".
    return db <= -59.95f ? juce::String ("Off") : decibelsToText (db);
}

juce::String earlyLateToText (float db)
{
    if (std::abs (db) < 0.05f)
        return "0 dB";

    // Negative values mean early, and both sides show a plus before the magnitude: -1.5 reads
    // "Early +1.5 dB".
    return juce::String (db > 0.0f ? "Late +" : "Early +") + formatFixed (std::abs (db), 1) + " dB";
}

juce::String frequencyToText (float hz)
{
    if (hz < 999.5f)
        return wholeNumber (hz) + " Hz";

    // 1234 Hz becomes 1.234 and reads "1.23 kHz". From 9995 Hz two decimals would show "10.00", so
    // one is used.
    return formatFixed (static_cast<double> (hz) / 1000.0, hz < 9995.0f ? 2 : 1) + " kHz";
}

juce::String qToText (float q)
{
    return formatFixed (q, q < 9.995f ? 2 : 1);
}

juce::String slopeToText (float dbPerOctave)
{
    return wholeNumber (dbPerOctave) + " dB/oct";
}

// ---- Text to value ---------------------------------------------------------------------------

double parseNumberPrefix (const juce::String& text)
{
    const auto s = text.replace (unicodeMinus(), "-");
    // "Q 0.71" skips to "0.71". A lone "-" reads as 0 because `getDoubleValue` finds no digits.
    const auto start = s.indexOfAnyOf ("0123456789+-.");
    if (start < 0)
        return 0.0;

    // The framework also reads "nan"; a parameter must never receive one.
    const auto value = s.substring (start).getDoubleValue();
    return std::isnan (value) ? 0.0 : value;
}

float textToNumber (const juce::String& text)
{
    return toFloat (parseNumberPrefix (text));
}

float textToLength (const juce::String& text)
{
    return toFloat (lengthOrNumber (text));
}

float textToLateral (const juce::String& text)
{
    auto s = text.trim().toLowerCase();
    if (s.startsWith ("centre") || s.startsWith ("center"))
        return 0.0f;

    // Matched after lower-casing, so "Left" also counts; a leading ASCII or U+2212 minus means
    // left as well.
    const bool negative = s.contains ("left") || s.startsWith ("-") || s.startsWith (unicodeMinus());
    // Words and signs are stripped so only the length remains, e.g. "1.5 m left" becomes "1.5 m"
    // and then -1.5.
    s = s.replace ("left", "").replace ("right", "").replace (unicodeMinus(), "").removeCharacters ("+-").trim();

    const auto magnitude = toFloat (lengthOrNumber (s));
    return negative ? -magnitude : magnitude;
}

float textToSourceWidth (const juce::String& text)
{
    if (text.trim().startsWithIgnoreCase ("point"))
        return 0.0f;

    return textToLength (text);
}

float textToDirect (const juce::String& text)
{
    if (text.trim().equalsIgnoreCase ("off"))
        return -60.0f;

    return textToNumber (text);
}

float textToEarlyLate (const juce::String& text)
{
    const auto trimmed = text.trim();
    // The sign in the text is dropped, because the leading word decides the direction: "Early +3
    // dB" gives -3.
    const auto magnitude = toFloat (std::abs (parseNumberPrefix (text)));

    if (trimmed.startsWithIgnoreCase ("early"))
        return -magnitude;
    if (trimmed.startsWithIgnoreCase ("late"))
        return magnitude;

    // Without a leading word the number keeps its own sign, matching the sign `earlyLateToText`
    // encodes as early or late.
    return textToNumber (text);
}

float textToFrequency (const juce::String& text)
{
    const auto hz = parseNumberPrefix (text);
    // Any "k" anywhere multiplies by 1000, so "1.2 kHz" gives 1200 while "1200 Hz" stays 1200.
    return toFloat (text.containsIgnoreCase ("k") ? hz * 1000.0 : hz);
}
} // namespace qv::room
