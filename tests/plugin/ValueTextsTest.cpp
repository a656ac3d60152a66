/*
 * Checks the value-to-text and text-to-value functions of plugin/ValueTexts.h that present
 * parameter values to a host. Cases are tables of function pointers run in loops, each under a
 * ScopedLocale that pins the units and the region, because the texts depend on both: imperial
 * turns lengths into feet and inches, and a US region changes the centre wording. A round-trip
 * test checks that each shown text reads back to its value, and a last test checks that no parser
 * returns NaN.
 */
#include "TextsTestSupport.h"

#include "plugin/ValueTexts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv::room;
using qv::room::locale::Units;
using qv::room::test::ScopedLocale;
using qv::room::test::utf8;

namespace
{
using ToText = juce::String (*) (float);
using FromText = float (*) (const juce::String&);

// One formatting case; function holds the name for the trace, and region picks the regional
// wording.
struct TextCase
{
    const char* function;
    ToText toText;
    float value;
    Units units;
    const char* region;
    const char* expected;
};

// Expands to the function's name as a string followed by its address, which fills the first two
// fields of a case from a single mention.
#define QV_FN(f) #f, &f

TEST (ValueTexts, ShowValuesAsPeopleReadThem)
{
    const auto M = Units::metric;
    const auto I = Units::imperial;
    // Precision follows the rounded value. Seconds below 1 show two decimals, yet 0.995 rounds to
    // 1.00 and so shows as 1.0 s. The same happens for 9.95 ms to 10 ms, 999.5 Hz to 1.00 kHz,
    // 9995 Hz to 10.0 kHz and a q of 9.995 to 10.0. Decibels carry a plus sign and print 0 dB when
    // they round to zero, and a direct level of -59.95 rounds to -60.0 and shows Off. Lateral
    // values are negative for left, and values as small as 0.004 m show Centre, or Center in the
    // US.
    const TextCase cases[] = {
        { QV_FN (lengthToText), 6.0f, M, "GB", "6.00 m" },
        { QV_FN (lengthToText), 6.0f, I, "GB", "19′ 8″" },
        { QV_FN (lengthToText), 2.1f, M, "US", "2.10 m" },
        { QV_FN (lateralToText), -0.324f, M, "GB", "0.32 m left" },
        { QV_FN (lateralToText), 0.54f, M, "GB", "0.54 m right" },
        { QV_FN (lateralToText), 0.54f, I, "GB", "1′ 9″ right" },
        { QV_FN (lateralToText), -0.01f, M, "GB", "0.01 m left" },
        { QV_FN (lateralToText), 0.004f, M, "GB", "Centre" },
        { QV_FN (lateralToText), -0.004f, I, "GB", "Centre" },
        { QV_FN (lateralToText), 0.004f, M, "US", "Center" },
        { QV_FN (lateralToText), 0.0f, I, "US", "Center" },
        { QV_FN (sourceWidthToText), 0.005f, M, "GB", "Point" },
        { QV_FN (sourceWidthToText), 0.0f, I, "GB", "Point" },
        { QV_FN (sourceWidthToText), 1.0f, M, "GB", "1.00 m" },
        { QV_FN (sourceWidthToText), 1.0f, I, "GB", "3′ 3″" },
        { QV_FN (secondsToText), 0.8f, M, "GB", "0.80 s" },
        { QV_FN (secondsToText), 2.2f, M, "GB", "2.2 s" },
        { QV_FN (secondsToText), 0.995f, M, "GB", "1.0 s" },
        { QV_FN (secondsToText), 0.994f, M, "GB", "0.99 s" },
        { QV_FN (secondsToText), 8.0f, M, "GB", "8.0 s" },
        { QV_FN (ratioToText), 1.0f, M, "GB", "1.00 x" },
        { QV_FN (ratioToText), 0.5f, M, "GB", "0.50 x" },
        { QV_FN (percentToText), 40.0f, M, "GB", "40 %" },
        { QV_FN (percentToText), 99.6f, M, "GB", "100 %" },
        { QV_FN (millisecondsToText), 9.95f, M, "GB", "10 ms" },
        { QV_FN (millisecondsToText), 9.9f, M, "GB", "9.9 ms" },
        { QV_FN (millisecondsToText), 0.0f, M, "GB", "0.0 ms" },
        { QV_FN (millisecondsToText), 250.0f, M, "GB", "250 ms" },
        { QV_FN (decibelsToText), 3.45f, M, "GB", "+3.5 dB" },
        { QV_FN (decibelsToText), -12.0f, M, "GB", "-12.0 dB" },
        { QV_FN (decibelsToText), 0.0f, M, "GB", "0 dB" },
        { QV_FN (decibelsToText), -0.04f, M, "GB", "0 dB" },
        { QV_FN (decibelsToText), 0.05f, M, "GB", "+0.1 dB" },
        { QV_FN (decibelsToText), -0.25f, M, "GB", "-0.3 dB" },
        { QV_FN (directToText), -59.95f, M, "GB", "Off" },
        { QV_FN (directToText), -60.0f, M, "GB", "Off" },
        { QV_FN (directToText), -59.9f, M, "GB", "-59.9 dB" },
        { QV_FN (directToText), 0.0f, M, "GB", "0 dB" },
        { QV_FN (earlyLateToText), -1.5f, M, "GB", "Early +1.5 dB" },
        { QV_FN (earlyLateToText), 3.0f, M, "GB", "Late +3.0 dB" },
        { QV_FN (earlyLateToText), 0.04f, M, "GB", "0 dB" },
        { QV_FN (earlyLateToText), -0.04f, M, "GB", "0 dB" },
        { QV_FN (earlyLateToText), 12.0f, M, "GB", "Late +12.0 dB" },
        { QV_FN (frequencyToText), 80.0f, M, "GB", "80 Hz" },
        { QV_FN (frequencyToText), 999.4f, M, "GB", "999 Hz" },
        { QV_FN (frequencyToText), 999.5f, M, "GB", "1.00 kHz" },
        { QV_FN (frequencyToText), 1125.0f, M, "GB", "1.13 kHz" },
        { QV_FN (frequencyToText), 9995.0f, M, "GB", "10.0 kHz" },
        { QV_FN (frequencyToText), 12000.0f, M, "GB", "12.0 kHz" },
        { QV_FN (frequencyToText), 30000.0f, M, "GB", "30.0 kHz" },
        { QV_FN (qToText), 0.7071f, M, "GB", "0.71" },
        { QV_FN (qToText), 0.025f, M, "GB", "0.03" },
        { QV_FN (qToText), 9.995f, M, "GB", "10.0" },
        { QV_FN (qToText), 12.5f, M, "GB", "12.5" },
        { QV_FN (slopeToText), 24.0f, M, "GB", "24 dB/oct" },
        { QV_FN (slopeToText), 12.0f, M, "GB", "12 dB/oct" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.function) + " (" + juce::String (c.value, 4) + ") "
                      + (c.units == I ? "imperial " : "metric ") + c.region);
        // Pinned per case and restored at the end of each iteration, so one case's units or region
        // cannot leak into the next.
        const ScopedLocale pinned (c.units, c.region);
        EXPECT_EQ (c.toText (c.value), utf8 (c.expected));
    }
}

// One parsing case; expected is the float the function must return, within 1e-5.
struct ParseCase
{
    const char* function;
    FromText fromText;
    const char* text;
    Units units;
    float expected;
};

TEST (ValueTexts, ReadTypedValues)
{
    const auto M = Units::metric;
    const auto I = Units::imperial;
    // textToNumber takes the first number in the text, accepts the Unicode minus, and gives 0 when
    // there is no number or it is NaN. textToLength falls back to that plain number in metres when
    // parseLength refuses the text, so "2 x" gives 2.0 even in imperial, where a bare 2 would be
    // 0.6096. 19′ 8″ is 236 in, or 5.9944 m. Left makes a lateral value negative, Early makes a
    // balance negative whatever its sign, Point and Off map to 0 and -60, and k or kHz multiplies
    // by 1000.
    const ParseCase cases[] = {
        { QV_FN (textToNumber), "0.8 s", M, 0.8f },
        { QV_FN (textToNumber), "about 2.5", M, 2.5f },
        { QV_FN (textToNumber), "−12 dB", M, -12.0f },
        { QV_FN (textToNumber), "+3.5 dB", M, 3.5f },
        { QV_FN (textToNumber), "no number", M, 0.0f },
        { QV_FN (textToNumber), "", M, 0.0f },
        { QV_FN (textToNumber), "-nan", M, 0.0f },
        { QV_FN (textToLength), "5' 3\"", M, 1.6002f },
        { QV_FN (textToLength), "150CM", I, 1.5f },
        { QV_FN (textToLength), "1,5 m", M, 1.5f },
        { QV_FN (textToLength), "2", M, 2.0f },
        { QV_FN (textToLength), "2", I, 0.6096f },
        { QV_FN (textToLength), "2 x", I, 2.0f },   // not a length: the plain number, in metres
        { QV_FN (textToLength), "6.00 m", I, 6.0f },
        { QV_FN (textToLength), "19′ 8″", M, 5.9944f },
        { QV_FN (textToLateral), "left 1.5 m", M, -1.5f },
        { QV_FN (textToLateral), "1.5 m right", M, 1.5f },
        { QV_FN (textToLateral), "0.32 m left", I, -0.32f },
        { QV_FN (textToLateral), "−2", M, -2.0f },
        { QV_FN (textToLateral), "−2", I, -0.6096f },
        { QV_FN (textToLateral), "-2", M, -2.0f },
        { QV_FN (textToLateral), "+2", M, 2.0f },
        { QV_FN (textToLateral), "Centre", M, 0.0f },
        { QV_FN (textToLateral), "center", I, 0.0f },
        { QV_FN (textToLateral), "1′ 9″ LEFT", M, -0.5334f },
        { QV_FN (textToSourceWidth), "Point", M, 0.0f },
        { QV_FN (textToSourceWidth), " point source", M, 0.0f },
        { QV_FN (textToSourceWidth), "1.00 m", I, 1.0f },
        { QV_FN (textToSourceWidth), "3'", M, 0.9144f },
        { QV_FN (textToDirect), "OFF", M, -60.0f },
        { QV_FN (textToDirect), " off ", M, -60.0f },
        { QV_FN (textToDirect), "-12.5 dB", M, -12.5f },
        { QV_FN (textToEarlyLate), "Early +3 dB", M, -3.0f },
        { QV_FN (textToEarlyLate), "early -3", M, -3.0f },
        { QV_FN (textToEarlyLate), "Late +1.5 dB", M, 1.5f },
        { QV_FN (textToEarlyLate), "-2 dB", M, -2.0f },
        { QV_FN (textToEarlyLate), "0 dB", M, 0.0f },
        { QV_FN (textToFrequency), "1.00 kHz", M, 1000.0f },
        { QV_FN (textToFrequency), "2.5K", M, 2500.0f },
        { QV_FN (textToFrequency), "80 Hz", M, 80.0f },
        { QV_FN (textToFrequency), "12000", M, 12000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.function) + " (\"" + utf8 (c.text) + "\") " + (c.units == I ? "imperial" : "metric"));
        // The region stays GB here; only the units vary, since they decide what a bare number
        // means.
        const ScopedLocale pinned (c.units, "GB");
        EXPECT_NEAR (c.fromText (utf8 (c.text)), c.expected, 1e-5f);
    }
}

TEST (ValueTexts, TextsReadBackToTheirValue)
{
    // What a host shows must read back (within the text's precision) when typed in again.
    const struct
    {
        const char* function;
        ToText toText;
        FromText fromText;
        float value;
        // The largest allowed gap between the value and what it reads back as, about half the last
        // shown digit: 0.006 m for two-decimal metres, 5 Hz for 2.50 kHz and 50 Hz for 15.0 kHz.
        // Zero means the text must read back exactly, as Centre and Off do.
        float tolerance;
    } cases[] = {
        { "length", &lengthToText, &textToLength, 6.37f, 0.006f },
        { "lateral", &lateralToText, &textToLateral, -3.21f, 0.006f },
        { "lateral", &lateralToText, &textToLateral, 0.0f, 0.0f },
        { "source width", &sourceWidthToText, &textToSourceWidth, 2.5f, 0.006f },
        { "seconds", &secondsToText, &textToNumber, 1.37f, 0.05f },
        { "direct", &directToText, &textToDirect, -60.0f, 0.0f },
        { "direct", &directToText, &textToDirect, -20.3f, 0.05f },
        { "early/late", &earlyLateToText, &textToEarlyLate, -4.5f, 0.05f },
        { "early/late", &earlyLateToText, &textToEarlyLate, 7.2f, 0.05f },
        { "frequency", &frequencyToText, &textToFrequency, 2500.0f, 5.0f },
        { "frequency", &frequencyToText, &textToFrequency, 15000.0f, 50.0f },
        { "decibels", &decibelsToText, &textToNumber, -7.3f, 0.05f },
    };

    // Metric is paired with GB and imperial with US, so both centre spellings and both length
    // forms get read back.
    for (const auto units : { Units::metric, Units::imperial })
    {
        const ScopedLocale pinned (units, units == Units::imperial ? "US" : "GB");
        // The 0.006 tolerance also marks the metre-precision cases: in imperial those get 0.0128
        // m, just over the 0.0127 m of half an inch.
        for (const auto& c : cases)
        {
            // Feet and inches hold a length to half an inch.
            const auto tolerance = units == Units::imperial && c.tolerance == 0.006f ? 0.0128f : c.tolerance;
            const auto text = c.toText (c.value);
            SCOPED_TRACE (juce::String (c.function) + ": \"" + text + "\"");
            EXPECT_NEAR (c.fromText (text), c.value, tolerance);
        }
    }
}

TEST (ValueTexts, TypedValuesAreNeverNaN)
{
    // Each parser gets NaN in several spellings and 1e999, which is too large for any float type;
    // whatever it returns is checked here only for not being NaN.
    const ScopedLocale pinned (Units::metric, "GB");
    const FromText parsers[] = { &textToNumber, &textToLength, &textToLateral, &textToSourceWidth,
                                 &textToDirect, &textToEarlyLate, &textToFrequency };
    for (const auto* text : { "nan", "-nan", "+NaN", "left -nan", "early nan", "nan k", "1e999", "-1e999 k" })
        for (auto* parse : parsers)
        {
            SCOPED_TRACE (text);
            EXPECT_FALSE (std::isnan (parse (text)));
        }
}
} // namespace
