/*
 * Tests the preferences store, which keeps editor settings in a PROPERTIES XML file of VALUE
 * entries with name and val attributes. Each test points a RoomPreferences at a file in a scoped
 * temp folder, with ScopedLocale pinning the unit system and region so that the default units are
 * predictable. storedValue reads the file directly, to prove that setters write at once rather
 * than later. The tests cover defaults without a file, the shared instance's location, the theme
 * index-to-name mapping, exact case-sensitive reading, and tolerance of malformed files and of a
 * folder standing where the file should be.
 */
#include "TextsTestSupport.h"

#include "plugin/Preferences.h"
#include "plugin/ValueTexts.h"

#include <gtest/gtest.h>

using namespace qv::room;
using qv::room::locale::Units;
using qv::room::test::ScopedLocale;
using qv::room::test::ScopedTempFolder;
using qv::room::test::utf8;

namespace
{
// The "val" of a setting as written in the file, or "<absent>".
juce::String storedValue (const juce::File& file, const juce::String& name)
{
    // parseXML gives null for a missing or unparsable file, which is reported as "<absent>" just
    // like a missing entry.
    const auto root = juce::parseXML (file);
    if (root == nullptr || ! root->hasTagName ("PROPERTIES"))
        return "<absent>";

    for (auto* child : root->getChildWithTagNameIterator ("VALUE"))
        if (child->getStringAttribute ("name") == name)
            return child->getStringAttribute ("val");

    return "<absent>";
}

// Defaults: editor width 0, theme 2, and imperial units only for region US. The path lies in a
// folder that does not exist yet, and constructing the object must not create it.
TEST (Preferences, DefaultsWithAnEmptyUserFolder)
{
    const ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("Ulvenmarke").getChildFile ("room.xml");

    for (const auto* region : { "US", "GB" })
    {
        SCOPED_TRACE (region);
        const ScopedLocale pinned (Units::metric, region);
        const RoomPreferences preferences (file);
        EXPECT_EQ (preferences.getEditorWidth(), 0);
        EXPECT_EQ (preferences.getTheme(), 2);
        EXPECT_FALSE (preferences.getMuted());
        EXPECT_FALSE (preferences.getReducedMotion());
        EXPECT_FALSE (preferences.getShowReflections());
        EXPECT_TRUE (preferences.getTooltipsEnabled());
        EXPECT_FALSE (preferences.getHintSeen());
        EXPECT_EQ (preferences.getUnits(), juce::String (region) == "US" ? Units::imperial : Units::metric);
    }

    EXPECT_FALSE (folder.get().getChildFile ("Ulvenmarke").exists()); // reading creates nothing
}

// instance() returns one shared object, whose file lies in the user application data folder at the
// same path as locale::preferencesFile.
TEST (Preferences, InstanceUsesTheUserApplicationDataFolder)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Ulvenmarke/room.xml");
    EXPECT_EQ (RoomPreferences::instance().getFile(), expected);
    EXPECT_EQ (locale::preferencesFile(), expected);
    EXPECT_EQ (&RoomPreferences::instance(), &RoomPreferences::instance());
}

// Each setter returns true after a successful save. The file is checked inside the scope while the
// holder is still alive, then a second holder reopens it to confirm that every value reads back.
TEST (Preferences, SettersWriteTheFileAtOnce)
{
    const ScopedTempFolder folder;
    const ScopedLocale pinned (Units::metric, "GB");
    const auto file = folder.get().getChildFile ("Ulvenmarke").getChildFile ("room.xml");

    {
        RoomPreferences preferences (file);
        EXPECT_TRUE (preferences.setTheme (4));
        EXPECT_TRUE (preferences.setUnits (Units::imperial));
        EXPECT_TRUE (preferences.setEditorWidth (1320));
        EXPECT_TRUE (preferences.setMuted (true));
        EXPECT_TRUE (preferences.setReducedMotion (true));
        EXPECT_TRUE (preferences.setShowReflections (true));
        EXPECT_TRUE (preferences.setTooltipsEnabled (false));
        EXPECT_TRUE (preferences.setHintSeen (true));

        // Written now, not when the holder goes away.
        const struct
        {
            const char* name;
            const char* value;
        } expected[] = { { "theme", "neutral" }, { "units", "imperial" }, { "editor_width", "1320" },
                         { "muted", "1" }, { "reduced_motion", "1" }, { "show_reflections", "1" },
                         { "tooltips_enabled", "0" }, { "hint_seen", "1" } };
        for (const auto& e : expected)
        {
            SCOPED_TRACE (e.name);
            EXPECT_EQ (storedValue (file, e.name), juce::String (e.value));
        }

        // Units go to the parameter texts at once.
        EXPECT_EQ (locale::getUnits(), Units::imperial);
        // After units switch to imperial, a 6 m length is formatted in feet and inches, which
        // shows the change reached the shared parameter texts.
        EXPECT_EQ (lengthToText (6.0f), utf8 ("19′ 8″"));
    }

    const RoomPreferences reopened (file);
    EXPECT_EQ (reopened.getTheme(), 4);
    EXPECT_EQ (reopened.getUnits(), Units::imperial);
    EXPECT_EQ (reopened.getEditorWidth(), 1320);
    EXPECT_TRUE (reopened.getMuted());
    EXPECT_TRUE (reopened.getReducedMotion());
    EXPECT_TRUE (reopened.getShowReflections());
    EXPECT_FALSE (reopened.getTooltipsEnabled());
    EXPECT_TRUE (reopened.getHintSeen());
    EXPECT_EQ (locale::readUnitsPreference (file), Units::imperial);
}

// Theme indexes 0..4 are stored as the names listed, in that order. Out-of-range indexes return
// false and leave both memory and the file at the last good value, index 4 stored as "neutral".
TEST (Preferences, EveryThemeIndexRoundTripsAndOthersAreIgnored)
{
    const ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("room.xml");
    RoomPreferences preferences (file);

    const char* names[] = { "verdant", "aqua", "violet", "amber", "neutral" };
    for (int index = 0; index < 5; ++index)
    {
        SCOPED_TRACE (index);
        ASSERT_TRUE (preferences.setTheme (index));
        EXPECT_EQ (preferences.getTheme(), index);
        EXPECT_EQ (storedValue (file, "theme"), juce::String (names[index]));
    }

    for (const int index : { -1, 5, 1000 })
    {
        SCOPED_TRACE (index);
        EXPECT_FALSE (preferences.setTheme (index));
        EXPECT_EQ (preferences.getTheme(), 4);
        EXPECT_EQ (storedValue (file, "theme"), "neutral");
    }
}

// Stored names and keys must match exactly. A capitalised theme or key is not recognised, so the
// theme stays at its default of 2. An unrecognised units value falls back to the region default,
// so "METRIC" under US still gives imperial, and "Imperial" under GB gives metric.
TEST (Preferences, StoredValuesAreReadExactly)
{
    const ScopedTempFolder folder;
    const struct
    {
        const char* name;
        const char* entries;
        const char* region;
        int theme;
        Units units;
        bool tooltips;
    } cases[] = {
        { "plain", R"(<VALUE name="theme" val="aqua"/><VALUE name="units" val="metric"/>)", "US", 1, Units::metric, true },
        { "capital theme", R"(<VALUE name="theme" val="Violet"/>)", "GB", 2, Units::metric, true },
        { "unknown theme", R"(<VALUE name="theme" val="teal"/>)", "GB", 2, Units::metric, true },
        { "capital theme amber", R"(<VALUE name="theme" val="Amber"/>)", "GB", 2, Units::metric, true },
        { "capital units, US", R"(<VALUE name="units" val="Imperial"/>)", "US", 2, Units::imperial, true },
        { "capital units, GB", R"(<VALUE name="units" val="Imperial"/>)", "GB", 2, Units::metric, true },
        { "capital units metric, US", R"(<VALUE name="units" val="METRIC"/>)", "US", 2, Units::imperial, true },
        { "capital key", R"(<VALUE name="Theme" val="amber"/><VALUE name="Tooltips_Enabled" val="0"/>)", "GB", 2, Units::metric, true },
        { "tooltips off", R"(<VALUE name="tooltips_enabled" val="0"/>)", "GB", 2, Units::metric, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedLocale pinned (Units::metric, c.region);
        // One file per case, named from the case text with spaces turned into underscores and
        // commas removed.
        const auto file = folder.get().getChildFile (juce::String (c.name).replaceCharacter (' ', '_').removeCharacters (",") + ".xml");
        ASSERT_TRUE (file.replaceWithText (juce::String ("<?xml version=\"1.0\"?>\n<PROPERTIES>") + c.entries + "</PROPERTIES>\n"));

        const RoomPreferences preferences (file);
        EXPECT_EQ (preferences.getTheme(), c.theme);
        EXPECT_EQ (preferences.getUnits(), c.units);
        EXPECT_EQ (preferences.getTooltipsEnabled(), c.tooltips);
    }
}

// Unreadable contents give defaults, and reading never rewrites the file: once the holder is gone,
// the file still holds exactly what was written.
TEST (Preferences, UnreadableOrMalformedFilesGiveDefaultsAndSurviveReading)
{
    const ScopedTempFolder folder;
    const ScopedLocale pinned (Units::metric, "GB");
    const struct
    {
        const char* name;
        const char* contents;
    } cases[] = {
        { "truncated", "<PROPERTIES><VALUE name=\"theme\" val=\"amber\"" },
        { "other root", "<SETTINGS><VALUE name=\"theme\" val=\"amber\"/></SETTINGS>" },
        { "garbage", "\x7f\x45\x4c\x46 not a properties file" },
        { "empty", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.get().getChildFile (juce::String (c.name) + ".xml");
        ASSERT_TRUE (file.replaceWithText (c.contents));

        {
            const RoomPreferences preferences (file);
            EXPECT_EQ (preferences.getTheme(), 2);
            EXPECT_EQ (preferences.getEditorWidth(), 0);
            EXPECT_TRUE (preferences.getTooltipsEnabled());
            EXPECT_EQ (preferences.getUnits(), Units::metric);
        }
        EXPECT_EQ (file.loadFileAsString(), juce::String (c.contents));
    }

    // A folder where the file should be: defaults, and setters report the failed save.
    const auto folderInTheWay = folder.get().getChildFile ("room.xml");
    ASSERT_TRUE (folderInTheWay.createDirectory());
    RoomPreferences blocked (folderInTheWay);
    EXPECT_EQ (blocked.getTheme(), 2);
    EXPECT_FALSE (blocked.setTheme (0));
    EXPECT_EQ (blocked.getTheme(), 0); // the in-memory value stays set
    // The failed save leaves the directory in place instead of replacing it with a file.
    EXPECT_TRUE (folderInTheWay.isDirectory());
}
} // namespace
