/*
 * Implements the per-user preferences holder on one juce::PropertiesFile, which is read once when
 * the holder is constructed. Every setter goes through store, which writes the value in memory and
 * then saves the whole file at once. Getters read from memory only and fall back to a fixed
 * default when a key is missing. The theme is stored by name and mapped back to an index. The unit
 * system falls back to the user's region.
 */
#include "plugin/Preferences.h"

#include "plugin/QuickTourMarker.h"

#include <array>

namespace qv::room
{
namespace
{
// Array position is the theme index used by getTheme and setTheme. Files hold names, so reordering
// this list changes which index a stored name reads as.
constexpr std::array<const char*, 5> kThemeNames { "verdant", "aqua", "violet", "amber", "neutral" };

namespace key
{
constexpr const char* editorWidth = "editor_width";
constexpr const char* theme = "theme";
constexpr const char* muted = "muted";
constexpr const char* reducedMotion = "reduced_motion";
constexpr const char* showReflections = "show_reflections";
constexpr const char* units = "units";
constexpr const char* tooltipsEnabled = "tooltips_enabled";
constexpr const char* hintSeen = "hint_seen";
} // namespace key
} // namespace

RoomPreferences& RoomPreferences::instance()
{
    // A function-local static is built on the first call and then shared by every plug-in instance
    // in the process until it exits.
    static RoomPreferences preferences (locale::preferencesFile());
    return preferences;
}

RoomPreferences::RoomPreferences (const juce::File& fileToUse)
    : file (fileToUse),
      properties (fileToUse, fileOptions())
{
}

juce::PropertiesFile::Options RoomPreferences::fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Ulvenmarke Room";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay turns off timed saving, so the file is written only by the explicit save in
    // store.
    options.millisecondsBeforeSaving = -1;
    return options;
}

void RoomPreferences::reload()
{
    // Clearing first stops keys that are missing from the replaced file from surviving in memory.
    properties.clear();
    properties.reload();
}

bool RoomPreferences::store (const juce::String& name, const juce::var& value)
{
    // The value is set in memory before saving, so it stays readable even when the save fails.
    properties.setValue (name, value);
    return properties.save();
}

int RoomPreferences::getEditorWidth() const
{
    return properties.getIntValue (key::editorWidth, 0);
}

bool RoomPreferences::setEditorWidth (int widthPx)
{
    return store (key::editorWidth, widthPx);
}

int RoomPreferences::getTheme() const
{
    // A missing key yields the default name and an unknown one falls through the loop, so both
    // return 2.
    const auto name = properties.getValue (key::theme, kThemeNames[kDefaultTheme]);
    for (size_t i = 0; i < kThemeNames.size(); ++i)
        if (name == kThemeNames[i])
            return static_cast<int> (i);

    return kDefaultTheme;
}

bool RoomPreferences::setTheme (int index)
{
    // Out-of-range indices are rejected before the array is indexed.
    if (index < 0 || index >= static_cast<int> (kThemeNames.size()))
        return false;

    return store (key::theme, juce::String (kThemeNames[static_cast<size_t> (index)]));
}

bool RoomPreferences::getMuted() const { return properties.getBoolValue (key::muted, false); }
bool RoomPreferences::setMuted (bool on) { return store (key::muted, on); }

bool RoomPreferences::getReducedMotion() const { return properties.getBoolValue (key::reducedMotion, false); }
bool RoomPreferences::setReducedMotion (bool on) { return store (key::reducedMotion, on); }

bool RoomPreferences::getShowReflections() const { return properties.getBoolValue (key::showReflections, false); }
bool RoomPreferences::setShowReflections (bool on) { return store (key::showReflections, on); }

bool RoomPreferences::getTooltipsEnabled() const { return properties.getBoolValue (key::tooltipsEnabled, true); }
bool RoomPreferences::setTooltipsEnabled (bool on) { return store (key::tooltipsEnabled, on); }

bool RoomPreferences::getHintSeen() const { return properties.getBoolValue (key::hintSeen, false); }
bool RoomPreferences::setHintSeen (bool seen) { return store (key::hintSeen, seen); }

locale::Units RoomPreferences::getUnits() const
{
    // The comparison is exact. A missing key gives an empty string, and "Metric" matches neither
    // branch, so both fall back to the region.
    const auto stored = properties.getValue (key::units);
    if (stored == "imperial")
        return locale::Units::imperial;
    if (stored == "metric")
        return locale::Units::metric;

    return locale::isUsRegion() ? locale::Units::imperial : locale::Units::metric;
}

bool RoomPreferences::setUnits (locale::Units units)
{
    const bool saved = store (key::units, juce::String (units == locale::Units::imperial ? "imperial" : "metric"));
    // Units are published even when the save failed, so this process still follows the choice.
    locale::storeUnits (units);
    return saved;
}

bool RoomPreferences::claimQuickTourOffer()
{
    return qv::room::claimQuickTourOffer (file);
}
} // namespace qv::room
