/*
 * Checks the locale helpers of plugin/Units.h: parsing typed lengths, formatting metres as fixed
 * decimals or as feet and inches, reading the region from POSIX locale names and overrides, and
 * choosing the unit system from a preferences file or from the region. Tests that touch the
 * process-wide units or region pin them with ScopedLocale, so each case sees a known state and
 * later tests get the old state back. Preference files are written into ScopedTempFolder folders,
 * which are removed with their contents at the end of each test.
 */
#include "TextsTestSupport.h"

#include "plugin/Units.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qv::room;
using qv::room::locale::Units;
using qv::room::test::ScopedLocale;
using qv::room::test::ScopedTempFolder;
using qv::room::test::utf8;

namespace
{
// One parse input, the unit system a bare number is read in, and the metres expected, or nullopt
// where the text must be refused.
struct ParseCase
{
    const char* text;
    Units units;
    std::optional<double> metres;
};

TEST (ParseLength, ReadsLengthsAsPeopleWriteThem)
{
    const auto M = Units::metric;
    const auto I = Units::imperial;
    const std::string hugeFeet = std::string (400, '9') + " ft";
    // Feet and inches add up: 5 ft is 1.524 m and 3 in is 0.0762 m, giving 1.6002. Two single
    // primes read as an inch mark, so 5'' is 0.127 m. A bare number takes the given units, so "2"
    // is 2 m in metric and 2 ft (0.6096 m) in imperial, while an explicit unit wins over either.
    // Refused texts mix systems, repeat or reverse a part, leave a bare number after feet, carry a
    // sign, use an exponent or an unknown unit, or overflow: hugeFeet is 400 nines, too large to
    // stay finite.
    const ParseCase cases[] = {
        { "5' 3\"", M, 1.6002 },
        { "5 ft 3 in", M, 1.6002 },
        { "5′3″", M, 1.6002 },
        { "5 feet 3 inches", M, 1.6002 },
        { "5’ 3”", M, 1.6002 },
        { "5 FOOT 3 INCH", M, 1.6002 },
        { "5'", I, 1.524 },
        { "5''", M, 0.127 },
        { "3 in", M, 0.0762 },
        { "1.5 m", I, 1.5 },
        { "150 cm", I, 1.5 },
        { "150CM", M, 1.5 },
        { "1,5 m", M, 1.5 },
        { "  2.25m  ", M, 2.25 },
        { ".5 m", M, 0.5 },
        { "2", M, 2.0 },
        { "2", I, 0.6096 },
        { "0", M, 0.0 },
        { "5ft3in", M, 1.6002 },
        // refused
        { "5' 3", I, std::nullopt },
        { "3\" 5'", M, std::nullopt },
        { "1 m 20 cm", M, std::nullopt },
        { "1 m 2 ft", M, std::nullopt },
        { "2 ft 1 m", M, std::nullopt },
        { "5' 6'", M, std::nullopt },
        { "3\" 4\"", M, std::nullopt },
        { "2 3", M, std::nullopt },
        { "2 m extra", M, std::nullopt },
        { "-2", M, std::nullopt },
        { "−2", M, std::nullopt },
        { "abc", M, std::nullopt },
        { "1.2.3", M, std::nullopt },
        { "5 yd", M, std::nullopt },
        { "2 x", I, std::nullopt },
        { "m", M, std::nullopt },
        { ".", M, std::nullopt },
        { "", M, std::nullopt },
        { "   ", M, std::nullopt },
        { "1e3 m", M, std::nullopt },
        { hugeFeet.c_str(), M, std::nullopt }, // not finite
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("input \"") + c.text + "\", " + (c.units == I ? "imperial" : "metric"));
        const auto result = locale::parseLength (utf8 (c.text), c.units);
        // Checked before dereferencing, so a refused or unexpected result fails the case without
        // reading an empty optional.
        ASSERT_EQ (result.has_value(), c.metres.has_value());
        if (c.metres)
            EXPECT_NEAR (*result, *c.metres, 1e-9);
    }
}

TEST (FormatFeetInches, RoundsToWholeInchesHalvesAwayFromZero)
{
    // 6 m is 236.22 in, which rounds to 236, or 19 ft 8 in. -0.3 m is -11.81 in, which rounds to
    // -12 and carries into -1′ 0″. 0.0127 m is exactly half an inch and rounds up to 1″, and its
    // negative keeps the sign even though the feet are zero.
    const struct
    {
        double metres;
        const char* text;
    } cases[] = {
        { 6.0, "19′ 8″" },
        { -0.3, "-1′ 0″" },
        { 0.2, "0′ 8″" },
        { 0.0, "0′ 0″" },
        { 0.0127, "0′ 1″" },   // exactly half an inch
        { -0.0127, "-0′ 1″" },
        { 0.3048, "1′ 0″" },
        { 1.6002, "5′ 3″" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.metres);
        EXPECT_EQ (locale::formatFeetInches (c.metres), utf8 (c.text));
    }
}

TEST (FormatFixed, RoundsHalvesAwayFromZero)
{
    // Halves round away from zero rather than to even: 2.5 gives 3, -2.5 gives -3 and 1.125 gives
    // 1.13. A negative value that rounds to zero prints without a sign, so -0.001 becomes 0.00.
    const struct
    {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        { 1.125, 2, "1.13" },
        { -1.125, 2, "-1.13" },
        { 0.5, 0, "1" },
        { 2.5, 0, "3" },
        { -2.5, 0, "-3" },
        { 0.25, 1, "0.3" },
        { 6.0, 2, "6.00" },
        { -0.001, 2, "0.00" },
        { 12.34567, 3, "12.346" },
        { 1234567.0, 1, "1234567.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (locale::formatFixed (c.value, c.decimals), juce::String (c.text));
    }
}

// formatLength reads the process units rather than taking them as an argument. The decimals
// argument shapes the metric text, while imperial with 2 decimals still gives whole inches.
TEST (FormatLength, FollowsTheProcessUnits)
{
    {
        const ScopedLocale pinned (Units::metric, "GB");
        EXPECT_EQ (locale::formatLength (6.0f, 2), "6.00 m");
        EXPECT_EQ (locale::formatLength (1.5f, 1), "1.5 m");
    }
    {
        const ScopedLocale pinned (Units::imperial, "GB");
        EXPECT_EQ (locale::formatLength (6.0f, 2), utf8 ("19′ 8″"));
    }
}

TEST (Region, CountryOfThePosixLocaleName)
{
    // The country is the part after the underscore, ended by a dot or an @. It is uppercased, and
    // kept as it is when numeric, as with 419. A name with no underscore, or with nothing after
    // it, gives an empty region.
    const struct
    {
        const char* name;
        const char* region;
    } cases[] = {
        { "en_US.UTF-8", "US" },
        { "en_GB.UTF-8", "GB" },
        { "de_DE@euro", "DE" },
        { "nb_NO.ISO-8859-1@nynorsk", "NO" },
        { "en_us.utf8", "US" },
        { "es_419.UTF-8", "419" },
        { "C", "" },
        { "C.UTF-8", "" },
        { "POSIX", "" },
        { "en", "" },
        { "en_.UTF-8", "" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (locale::regionFromLocaleName (c.name), juce::String (c.region));
    }
}

TEST (Region, OverrideDecidesTheRegionalWording)
{
    // The override is trimmed and compared without case, so " us " counts as US but USA does not.
    // An empty override hands the decision back to systemRegion. The previous override is saved
    // here and put back at the end.
    const auto previous = locale::getRegionOverride();
    const struct
    {
        const char* region;
        bool us;
    } cases[] = { { "US", true }, { " us ", true }, { "GB", false }, { "USA", false }, { "DE", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.region);
        locale::setRegionOverride (c.region);
        EXPECT_EQ (locale::isUsRegion(), c.us);
    }

    locale::setRegionOverride ({});
    EXPECT_EQ (locale::isUsRegion(), locale::systemRegion().equalsIgnoreCase ("US"));
    locale::setRegionOverride (previous);
}

TEST (Region, SystemRegionIsNeverEmpty)
{
    // CTest runs the tests with LANG=en_GB.UTF-8 and LC_ALL empty; other runners may differ.
    EXPECT_TRUE (locale::systemRegion().isNotEmpty());
    // Two calls must agree, so the region stays fixed for the life of the process.
    EXPECT_EQ (locale::systemRegion(), locale::systemRegion());
}

TEST (UnitsPreference, ReadStraightFromTheFile)
{
    // readUnitsPreference accepts only the exact lowercase name and value, under any root element.
    // The first units entry decides, so an unknown value there hides a valid entry later on. A
    // missing, malformed, binary or empty file, or a folder, gives nullopt.
    const ScopedTempFolder folder;
    const struct
    {
        const char* name;
        const char* contents; // nullptr: no file
        std::optional<Units> units;
    } cases[] = {
        { "no file", nullptr, std::nullopt },
        { "imperial", R"(<PROPERTIES><VALUE name="units" val="imperial"/></PROPERTIES>)", Units::imperial },
        { "metric", R"(<PROPERTIES><VALUE name="units" val="metric"/></PROPERTIES>)", Units::metric },
        { "capitalised value", R"(<PROPERTIES><VALUE name="units" val="Imperial"/></PROPERTIES>)", std::nullopt },
        { "capitalised name", R"(<PROPERTIES><VALUE name="Units" val="imperial"/></PROPERTIES>)", std::nullopt },
        { "any root", R"(<ANYTHING><VALUE name="theme" val="aqua"/><VALUE name="units" val="metric"/></ANYTHING>)", Units::metric },
        { "first entry decides", R"(<P><VALUE name="units" val="feet"/><VALUE name="units" val="metric"/></P>)", std::nullopt },
        { "no entry", R"(<PROPERTIES><VALUE name="theme" val="aqua"/></PROPERTIES>)", std::nullopt },
        { "malformed", "<PROPERTIES><VALUE name=\"units\" val=\"imperial\"", std::nullopt },
        { "binary", "\x01\x02\x03", std::nullopt },
        { "empty", "", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own file named after it, so the case without contents reads a file
        // that was never written.
        const auto file = folder.get().getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".xml");
        if (c.contents != nullptr)
            ASSERT_TRUE (file.replaceWithText (c.contents));
        EXPECT_EQ (locale::readUnitsPreference (file), c.units);
    }

    EXPECT_EQ (locale::readUnitsPreference (folder.get()), std::nullopt); // a folder is not a file
}

TEST (UnitsPreference, WithoutASettingTheRegionDecides)
{
    // Only the file or the region decides here; the units pinned by ScopedLocale are ignored, so
    // with metric pinned and region US a missing file still gives imperial. An unusable value such
    // as Imperial counts as no setting, while a valid metric setting wins over a US region.
    const ScopedTempFolder folder;
    const auto missing = folder.get().getChildFile ("room.xml");
    const auto capitalised = folder.get().getChildFile ("capitalised.xml");
    ASSERT_TRUE (capitalised.replaceWithText (R"(<PROPERTIES><VALUE name="units" val="Imperial"/></PROPERTIES>)"));
    const auto metricFile = folder.get().getChildFile ("metric.xml");
    ASSERT_TRUE (metricFile.replaceWithText (R"(<PROPERTIES><VALUE name="units" val="metric"/></PROPERTIES>)"));

    {
        const ScopedLocale pinned (Units::metric, "US");
        EXPECT_EQ (locale::unitsFromPreferenceOrRegion (missing), Units::imperial);
        EXPECT_EQ (locale::unitsFromPreferenceOrRegion (capitalised), Units::imperial);
        EXPECT_EQ (locale::unitsFromPreferenceOrRegion (metricFile), Units::metric);
    }
    {
        const ScopedLocale pinned (Units::imperial, "SE");
        EXPECT_EQ (locale::unitsFromPreferenceOrRegion (missing), Units::metric);
        EXPECT_EQ (locale::unitsFromPreferenceOrRegion (capitalised), Units::metric);
    }
}

// storeUnits replaces what getUnits returns from then on, even after units have already been
// stored once.
TEST (UnitsPreference, StoredUnitsWinOverTheLazyRead)
{
    const ScopedLocale pinned (Units::imperial, "GB");
    EXPECT_EQ (locale::getUnits(), Units::imperial);
    locale::storeUnits (Units::metric);
    EXPECT_EQ (locale::getUnits(), Units::metric);
}

// The marks are the single characters U+2032 and U+2033, not the ASCII apostrophe and quote that
// parseLength also accepts.
TEST (FeetAndInchMarks, ArePrimeAndDoublePrime)
{
    EXPECT_EQ (locale::feetMark()[0], static_cast<juce::juce_wchar> (0x2032));
    EXPECT_EQ (locale::inchMark()[0], static_cast<juce::juce_wchar> (0x2033));
    EXPECT_EQ (locale::feetMark().length(), 1);
    EXPECT_EQ (locale::inchMark().length(), 1);
}
} // namespace
