/*
 * Tests the preset file reader: readPresetFile checks a file against size, strict UTF-8, no
 * declarations or entities, parse limits, root and versions, name and value rules. It returns a
 * juce::Result whose message names the refusal, and leaves the output preset empty on failure.
 * sampleText produces the exact bytes the saver writes for a complete preset, and replaced and
 * paddedTo derive one damaged variant per rule from it. The fixture pairs a mini processor, whose
 * state supplies parameter ranges, with a temp folder for fixture files. Regular-file checks,
 * readPresetBytes, unreadable permissions and isStrictUtf8 are also tested directly.
 */
#include "plugin/PresetFile.h"
#include "plugin/MiniParamProcessor.h"
#include "plugin/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace qv::room
{
namespace
{
// The file text exactly as the saver writes it.
std::string sampleText()
{
    juce::MemoryOutputStream out;
    makePresetTree (testing::completeMiniPreset()).createXml()->writeTo (out, {});
    return out.toString().toStdString();
}

// Replaces only the first occurrence. A missing pattern is flagged as a test failure and the text
// is returned unchanged, so a case cannot quietly test the unaltered file.
std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace (at, from.size(), to);
    return text;
}

// Pads the text to exactly `size` bytes with white space inside the root element.
std::string paddedTo (std::string text, size_t size)
{
    // Padding goes before the last close tag, so the document stays well formed; a 900-byte sample
    // padded to 65,536 gets 64,636 spaces. size must be at least the text size, since the
    // subtraction is unsigned.
    const std::string close = "</UlvenmarkeRoomPreset>";
    const auto at = text.rfind (close);
    text.insert (at, std::string (size - text.size(), ' '));
    return text;
}

// The expected messages are compared verbatim with getErrorMessage, so any wording change in the
// reader must be mirrored here.
const char* const kTooLarge = "Preset is empty, unreadable or too large.";
const char* const kNotUtf8 = "Preset is not valid UTF-8 XML.";
const char* const kNoDecl = "Preset XML declarations and entities are not supported.";
const char* const kUnreadable = "Could not read this preset.";
const char* const kUnsupported = "Unsupported or incomplete QV Room preset.";
const char* const kNewer = "This preset was saved by a newer version of QV Room.";
const char* const kBadName = "Invalid preset name.";
const char* const kBadValues = "Preset contains missing, duplicate or invalid parameter values.";

class PresetFileTest : public ::testing::Test
{
protected:
    testing::MiniParamProcessor processor;
    testing::TempFolder folder;

    // Every read validates against this processor's state, so value ranges come from the mini
    // processor's parameters.
    juce::Result read (const juce::File& f, UserPreset& out) { return readPresetFile (f, processor.state, out); }
};
} // namespace

// One fixture file per refusal rule, each with its exact message (nullptr: accepted).
TEST_F (PresetFileTest, FixturePerValidationRule)
{
    // 65,536 bytes is accepted and one more byte is refused, which marks the size limit. White
    // space before the declaration passes, but any other text there does not. 4e1 is accepted as
    // 40, and a slope off its grid is refused unless it lies very close: 18.00005 passes, 15
    // fails.
    const auto good = sampleText();
    struct Case { const char* what; std::string bytes; const char* message; };
    const Case cases[] = {
        { "as written", good, nullptr },
        { "exactly 65,536 bytes", paddedTo (good, 65536), nullptr },
        { "65,537 bytes", paddedTo (good, 65537), kTooLarge },
        { "empty", std::string(), kTooLarge },
        { "byte C0", replaced (good, "Big Room", "Big\xc0Room"), kNotUtf8 },
        { "zero byte", replaced (good, "Big Room", std::string ("Big\0Room", 8)), kNotUtf8 },
        { "surrogate", replaced (good, "Big Room", "Big\xed\xa0\x80Room"), kNotUtf8 },
        { "overlong", replaced (good, "Big Room", "Big\xe0\x80\xafRoom"), kNotUtf8 },
        { "cut short at the end", good + "\xe2\x82", kNotUtf8 },
        { "comment", replaced (good, "<PARAM", "<!-- note --><PARAM"), kNoDecl },
        { "doctype", replaced (good, "<Ulvenmarke", "<!DOCTYPE x [<!ENTITY e \"x\">]><Ulvenmarke"), kNoDecl },
        { "cdata", replaced (good, "<PARAM", "<![CDATA[x]]><PARAM"), kNoDecl },
        { "bare <! in an attribute", replaced (good, "Big Room", "a<!b"), kNoDecl },
        { "not xml", "just some text", kUnreadable },
        { "processing instruction before text", replaced (good, "<PARAM", "<?pi x?>text<PARAM"), kUnreadable },
        { "second declaration", good + "<?xml version=\"1.0\"?>", kUnreadable },
        { "text before the declaration", "x" + good, kUnreadable },
        { "white space before the declaration", "\n " + good, nullptr },
        { "deeply nested elements", replaced (good, "<PARAM", [] { std::string t; for (int i = 0; i < 2000; ++i) t += "<a>"; return t; }() + "<PARAM"), kUnreadable },
        { "many elements", replaced (good, "<PARAM", [] { std::string t; for (int i = 0; i < 1100; ++i) t += "<a/>"; return t; }() + "<PARAM"), kUnreadable },
        { "truncated xml", good.substr (0, good.size() / 2), kUnreadable },
        { "other root", replaced (replaced (good, "<UlvenmarkeRoomPreset", "<OtherPreset"), "</UlvenmarkeRoomPreset>", "</OtherPreset>"), kUnsupported },
        { "version 1.0", replaced (good, "version=\"1\"", "version=\"1.0\""), kUnsupported },
        { "state version 4", replaced (good, "stateVersion=\"5\"", "stateVersion=\"4\""), kUnsupported },
        { "state version 6", replaced (good, "stateVersion=\"5\"", "stateVersion=\"6\""), kNewer },
        { "reserved name", replaced (good, "Big Room", "COM3"), kBadName },
        { "name with white space at the end", replaced (good, "Big Room", "Big Room "), kBadName },
        { "hex number", replaced (good, "value=\"40.0\"", "value=\"0x28\""), kBadValues },
        { "number with unit", replaced (good, "value=\"40.0\"", "value=\"40 %\""), kBadValues },
        { "number out of range", replaced (good, "value=\"40.0\"", "value=\"1e3\""), kBadValues },
        { "exponent form in range", replaced (good, "value=\"40.0\"", "value=\"4e1\""), nullptr },
        { "slope off the grid", replaced (good, "value=\"18.0\"", "value=\"15\""), kBadValues },
        { "slope near the grid", replaced (good, "value=\"18.0\"", "value=\"18.00005\""), nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto f = testing::writeFile (folder.child ("fixture.qvroompreset"), c.bytes);
        UserPreset out;
        const auto r = read (f, out);
        // Accepted files must yield the sample's name and its full value count. Refused files must
        // leave out.name empty, which catches a partial fill-in.
        if (c.message == nullptr)
        {
            ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
            EXPECT_EQ (out.name, "Big Room");
            EXPECT_EQ (out.values.size(), testing::completeMiniPreset().values.size());
        }
        else
        {
            EXPECT_EQ (r.getErrorMessage(), c.message);
            EXPECT_TRUE (out.name.isEmpty());
        }
    }
}

// Uses POSIX symlink: a link to a real file loads, while a dangling link, a directory and an
// absent path all get the same refusal message.
TEST_F (PresetFileTest, FileMustBeARegularFile)
{
    const auto real = testing::writeFile (folder.child ("real.qvroompreset"), sampleText());
    const auto link = folder.child ("link.qvroompreset");
    const auto dangling = folder.child ("dangling.qvroompreset");
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("nowhere", dangling.getFullPathName().toRawUTF8()), 0);
    folder.child ("dir.qvroompreset").createDirectory();

    struct Case { juce::String name; bool ok; };
    for (const auto& c : { Case { "real.qvroompreset", true }, Case { "link.qvroompreset", true },
                           Case { "dangling.qvroompreset", false }, Case { "dir.qvroompreset", false },
                           Case { "absent.qvroompreset", false } })
    {
        SCOPED_TRACE (c.name);
        UserPreset out;
        const auto r = read (folder.child (c.name), out);
        if (c.ok)
            EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        else
            EXPECT_EQ (r.getErrorMessage(), "Preset is missing or is not a regular file.");
    }
}

// At the 65,536-byte limit, readPresetBytes must return every byte unchanged.
TEST_F (PresetFileTest, ReadBytesReturnsTheWholeFile)
{
    const auto text = paddedTo (sampleText(), 65536);
    const auto f = testing::writeFile (folder.child ("a.qvroompreset"), text);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (readPresetBytes (f, bytes).wasOk());
    EXPECT_EQ (bytes, juce::MemoryBlock (text.data(), text.size()));
}

TEST_F (PresetFileTest, UnopenableFileReportsTheStreamFailure)
{
    // chmod 0 removes read access so that opening fails, but root ignores permission bits, hence
    // the skip. Only a non-empty message is required.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";
    const auto f = testing::writeFile (folder.child ("locked.qvroompreset"), sampleText());
    f.setReadOnly (true);
    ASSERT_EQ (::chmod (f.getFullPathName().toRawUTF8(), 0), 0);
    UserPreset out;
    const auto r = read (f, out);
    EXPECT_TRUE (r.failed());
    EXPECT_FALSE (r.getErrorMessage().isEmpty());
}

TEST (PresetUtf8, StrictDecoding)
{
    // Each row gives a byte sequence and whether isStrictUtf8 should accept it; the zero-byte row
    // passes an explicit length of 3 so the embedded zero is kept.
    struct Case { std::string bytes; bool ok; };
    const Case cases[] = {
        { "plain", true }, { "\xc2\x80", true }, { "\xdf\xbf", true }, { "\xe0\xa0\x80", true },
        { "\xed\x9f\xbf", true }, { "\xee\x80\x80", true }, { "\xef\xbf\xbf", true },
        { "\xf0\x90\x80\x80", true }, { "\xf4\x8f\xbf\xbf", true },
        { "\x80", false }, { "\xbf", false }, { "\xc0\x80", false }, { "\xc1\xbf", false },
        { "\xe0\x9f\xbf", false }, { "\xed\xa0\x80", false }, { "\xf0\x8f\xbf\xbf", false },
        { "\xf4\x90\x80\x80", false }, { "\xf5\x80\x80\x80", false }, { "\xff", false },
        { "\xc2", false }, { "\xe2\x82", false }, { "\xf0\x90\x80", false }, { "\xc2\x41", false },
        { std::string ("a\0b", 3), false },
    };
    for (const auto& c : cases)
    {
        // The trace prints the bytes as hex, since most rows have no printable form.
        SCOPED_TRACE (juce::String::toHexString (c.bytes.data(), (int) c.bytes.size()).toStdString());
        EXPECT_EQ (isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.ok);
    }
}
} // namespace qv::room
