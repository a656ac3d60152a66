#pragma once

#include "plugin/Units.h"
#include "plugin/ValueTexts.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// One fuzz input through every text reader and writer. Shared by the deterministic random-input
// test and the libFuzzer target; a broken promise returns a description, an empty string is fine.
namespace qv::room::test
{
inline juce::String textFromBytes (const std::uint8_t* data, std::size_t size)
{
    const auto* chars = reinterpret_cast<const char*> (data);
    if (juce::CharPointer_UTF8::isValidString (chars, static_cast<int> (size)))
        return juce::String::fromUTF8 (chars, static_cast<int> (size));

    // Anything else is read as Latin-1, one code point per byte.
    juce::String text;
    text.preallocateBytes (size * 2);
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            text << static_cast<juce::juce_wchar> (data[i]);
    return text;
}

inline std::string checkParsers (const juce::String& text)
{
    using locale::Units;

    for (const auto units : { Units::metric, Units::imperial })
    {
        if (const auto metres = locale::parseLength (text, units))
        {
            if (! std::isfinite (*metres) || *metres < 0.0)
                return "parseLength gave " + std::to_string (*metres);

            // A length that reads with an explicit unit means the same in both systems.
            const auto other = locale::parseLength (text, units == Units::metric ? Units::imperial : Units::metric);
            if (! other)
                return "parseLength accepted the text in one unit system only";
        }

        locale::storeUnits (units);
        using Parse = float (*) (const juce::String&);
        for (const Parse parse : { &textToNumber, &textToLength, &textToLateral, &textToSourceWidth,
                                   &textToDirect, &textToEarlyLate, &textToFrequency })
            if (std::isnan (parse (text)))
                return "a text-to-value function gave NaN";
    }

    return {};
}

// Every value-to-text function on one float taken from the input's first bytes.
inline std::string checkFormatters (const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof (float))
        return {};

    float value;
    std::memcpy (&value, data, sizeof (float));

    using Format = juce::String (*) (float);
    for (const Format format : { &lengthToText, &lateralToText, &sourceWidthToText, &secondsToText, &ratioToText,
                                 &percentToText, &millisecondsToText, &decibelsToText, &directToText,
                                 &earlyLateToText, &frequencyToText, &qToText, &slopeToText })
        if (format (value).isEmpty())
            return "a value-to-text function gave an empty text";

    return {};
}
} // namespace qv::room::test
