#pragma once

#include "plugin/Units.h"

#include <juce_data_structures/juce_data_structures.h>

namespace qv::room
{
// Per-user editor settings, shared by every plug-in instance of a process and kept in one
// properties file (<user app data>/Ulvenmarke/room.xml) that is written in full after every
// change. The file is read once, when the holder is created; a missing, unreadable or malformed
// file gives the defaults and is left as it is until the first setter saves.
// [message] thread only. Setters return whether the save succeeded; the in-memory value is set
// either way.
class RoomPreferences
{
public:
    // The process-wide holder on locale::preferencesFile(), created on first use.
    static RoomPreferences& instance();

    // A holder on any file (tests, tools).
    explicit RoomPreferences (const juce::File& file);

    const juce::File& getFile() const noexcept { return file; }

    // Reads the file again (missing or unreadable: every key absent). Tests and tools use it after
    // replacing the file.
    void reload();

    int getEditorWidth() const;
    bool setEditorWidth (int widthPx);

    // Theme index 0..4: verdant, aqua, violet, amber, neutral. An unknown name reads as violet (2).
    int getTheme() const;
    // An index outside 0..4 is ignored (returns false, stores nothing).
    bool setTheme (int index);

    bool getMuted() const;
    bool setMuted (bool on);
    bool getReducedMotion() const;
    bool setReducedMotion (bool on);
    bool getShowReflections() const;
    bool setShowReflections (bool on);
    bool getTooltipsEnabled() const;
    bool setTooltipsEnabled (bool on);
    bool getHintSeen() const;
    bool setHintSeen (bool seen);

    // The stored "imperial" or "metric" (exact), else the region's system.
    locale::Units getUnits() const;
    // Saves, then publishes the value to the process-wide unit system of the parameter texts.
    bool setUnits (locale::Units units);

    // True exactly once per user, across instances and processes (see QuickTourMarker.h).
    bool claimQuickTourOffer();

    static juce::PropertiesFile::Options fileOptions();
    static constexpr int kDefaultTheme = 2;

private:
    bool store (const juce::String& key, const juce::var& value);

    juce::File file;
    juce::PropertiesFile properties;

    JUCE_DECLARE_NON_COPYABLE (RoomPreferences)
};
} // namespace qv::room
