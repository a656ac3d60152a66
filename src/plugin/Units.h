#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The plug-in's unit system (metres, or feet and inches) and the user's region.
// Everything here is callable from any thread unless a comment says otherwise: hosts ask for
// parameter texts on whatever thread they like.
namespace qv::room::locale
{
enum class Units : int
{
    metric = 0,
    imperial = 1
};

// ---- Region ----------------------------------------------------------------------------------

// [any] The country part of a POSIX locale name ("en_US.UTF-8" -> "US", "de_DE@euro" -> "DE"),
// upper-cased; empty for names without one ("C", "POSIX", "en").
juce::String regionFromLocaleName (const juce::String& localeName);

// [any] The user's region from the first non-empty of LC_ALL, LC_MESSAGES and LANG (the POSIX
// precedence for messages), read once per process and cached. "US" when the locale names no
// country, as the framework answers on other systems.
juce::String systemRegion();

// [message] Process-wide region override; an empty string (the default) means the system region.
// Tests and the editor use it to pin the regional wording.
void setRegionOverride (const juce::String& region);
// [any]
juce::String getRegionOverride();

// [any] True when the override (or, while it is empty, the system region), trimmed, is "US"
// ignoring case. Decides regional wording only (centre/center, surface names), never units.
bool isUsRegion();

// ---- Unit system -----------------------------------------------------------------------------

// [any] The preferences file shared with RoomPreferences: <user app data>/Ulvenmarke/room.xml.
juce::File preferencesFile();

// [any] The "units" entry read straight from a preferences file, without opening it as a
// properties file: empty unless the file parses as XML and its first root child <VALUE name="units">
// says exactly "imperial" or "metric".
std::optional<Units> readUnitsPreference (const juce::File& file);

// [any] The stored preference of that file, else imperial for the US region and metric elsewhere.
Units unitsFromPreferenceOrRegion (const juce::File& file);

// [any] The process-wide unit system used by the parameter texts. Read lazily from the
// preferences file on first use; the first value published wins (compare-exchange from unread).
Units getUnits();

// [message] Overwrites the process-wide unit system (after the preference changed).
void storeUnits (Units units);

// ---- Lengths ---------------------------------------------------------------------------------

// [any] The prime (U+2032) and double prime (U+2033) used as feet and inch marks.
const juce::String& feetMark();
const juce::String& inchMark();

// [any] Metres with exactly `decimals` decimals (halves away from zero) and " m", or feet and
// inches when the process-wide units are imperial.
juce::String formatLength (float metres, int decimals);

// [any] Whole inches, halves away from zero: 6 m -> 19' 8" (with prime marks), -0.3 m -> -1' 0".
juce::String formatFeetInches (double metres);

// [any] Reads a length as people type it: "5' 3"", "5 ft 3 in", "150 cm", "1,5 m", or a bare
// number (feet under imperial units, metres under metric). Feet come first, inches may follow
// feet, metres and centimetres stand alone, no sign. Anything else gives no value.
std::optional<double> parseLength (const juce::String& text, Units units);

// ---- Numbers ---------------------------------------------------------------------------------

// [any] Writes x with exactly `decimals` decimals (0..6), rounding halves away from zero
// (juce::String rounds binary ties to even: 1.125 would read "1.12").
juce::String formatFixed (double x, int decimals);
} // namespace qv::room::locale
