/*
 * Tests conversion between UserPreset and the ValueTree behind a preset file. makePresetTree
 * writes a root with version, stateVersion and name, plus one child per value in ascending id
 * order. parsePresetTree checks the root type, versions, name and each child against the test
 * processor's parameters. Trees are also sent through XML text, where every property becomes a
 * string, to exercise the number parsing that file reading relies on. Refusals share a few fixed
 * messages and must leave the output preset unchanged.
 */
#include "plugin/PresetTree.h"
#include "plugin/MiniParamProcessor.h"

#include <gtest/gtest.h>

namespace qv::room
{
namespace
{
const char* const kBadValues = "Preset contains missing, duplicate or invalid parameter values.";
const char* const kUnsupported = "Unsupported or incomplete QV Room preset.";

// The tree as it arrives from a file: every property a string.
juce::ValueTree viaXml (const juce::ValueTree& tree)
{
    // Writing to XML text and parsing it back turns every numeric property into a string, as in a
    // file.
    auto xml = tree.createXml();
    auto text = xml->toString();
    auto back = juce::XmlDocument::parse (text);
    return juce::ValueTree::fromXml (*back);
}

juce::ValueTree paramChild (juce::ValueTree& tree, const juce::String& id)
{
    return tree.getChildWithProperty ("id", id);
}

class PresetTreeTest : public ::testing::Test
{
protected:
    testing::MiniParamProcessor processor;

    juce::Result parse (const juce::ValueTree& tree, UserPreset& out)
    {
        return parsePresetTree (tree, processor.state, out);
    }
};
} // namespace

TEST (PresetName, FollowsTheNameRule)
{
    struct Case { juce::String name; bool valid; };
    // Reserved device names are refused with or without an extension, while COM0, COM10 and
    // con-test pass. Names may have at most 80 characters, with no leading or trailing space, no
    // trailing dot, no separators and no characters such as &, #, :, @, comma, ^, tab or DEL.
    const Case cases[] = {
        { "Big Room", true }, { "con-test", true }, { "COM0", true }, { "COM10", true },
        { juce::String::repeatedString ("a", 80), true }, { juce::CharPointer_UTF8 ("R\xc3\xa4um"), true },
        { "", false }, { "Con", false }, { "nul.room", false }, { "COM3", false },
        { juce::CharPointer_UTF8 ("LPT\xc2\xb2"), false }, { " Room", false }, { "Room ", false },
        { "Room.", false }, { ".", false }, { "..", false }, { "A/B", false }, { "A\\B", false },
        { "Rock & Roll #2", false }, { juce::String::repeatedString ("a", 81), false },
        { "a:b", false }, { "a@b", false }, { "a,b", false }, { "a^b", false }, { "tab\there", false },
        { juce::String ("del") + juce::String::charToString (0x7f), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        EXPECT_EQ (isValidPresetName (c.name), c.valid);
    }
}

TEST_F (PresetTreeTest, TreeHasTheFileLayout)
{
    const auto tree = makePresetTree (testing::completeMiniPreset());
    EXPECT_EQ (tree.getType().toString(), "UlvenmarkeRoomPreset");
    // The root has exactly three properties, in this order.
    ASSERT_EQ (tree.getNumProperties(), 3);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "version");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "stateVersion");
    EXPECT_EQ (tree.getPropertyName (2).toString(), "name");
    ASSERT_EQ (tree.getNumChildren(), 7);
    EXPECT_EQ (tree.getChild (0).getProperty ("id").toString(), "decay_s"); // ascending id order
    // Values are stored in the tree as doubles, not as text.
    EXPECT_TRUE (tree.getChild (0).getProperty ("value").isDouble());
}

TEST_F (PresetTreeTest, RoundTripsThroughTreeAndXmlText)
{
    const auto original = testing::completeMiniPreset();
    for (bool throughText : { false, true })
    {
        SCOPED_TRACE (throughText ? "xml text" : "tree");
        auto tree = makePresetTree (original);
        if (throughText)
            tree = viaXml (tree);
        UserPreset parsed;
        ASSERT_TRUE (parse (tree, parsed).wasOk()) << parse (tree, parsed).getErrorMessage();
        EXPECT_EQ (parsed.name, original.name);
        EXPECT_EQ (parsed.values, original.values); // exact floats, including 2.1 and 0.1 at range starts
    }
}

TEST_F (PresetTreeTest, VersionChecks)
{
    struct Case { juce::var version, stateVersion; const char* message; };
    // version must be the number 1; the string "1.0", the number 2 and a missing version all fail.
    // The stateVersion text may have surrounding spaces and one leading zero ("05" is accepted),
    // but "00005", "5.0", "-5", "4" and a missing value are unsupported. "6" and "0099" report a
    // newer version.
    const Case cases[] = {
        { "1.0", 5, kUnsupported },
        { 2, 5, kUnsupported },
        { juce::var(), 5, kUnsupported },
        { 1, "05", nullptr },
        { 1, " 5 ", nullptr },
        { 1, "4", kUnsupported },
        { 1, "6", "This preset was saved by a newer version of QV Room." },
        { 1, "0099", "This preset was saved by a newer version of QV Room." },
        { 1, "00005", kUnsupported },
        { 1, "5.0", kUnsupported },
        { 1, "-5", kUnsupported },
        { 1, juce::var(), kUnsupported },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.version.toString() + " / " + c.stateVersion.toString()).toStdString());
        auto tree = makePresetTree (testing::completeMiniPreset());
        if (c.version.isVoid()) tree.removeProperty ("version", nullptr);
        else tree.setProperty ("version", c.version, nullptr);
        if (c.stateVersion.isVoid()) tree.removeProperty ("stateVersion", nullptr);
        else tree.setProperty ("stateVersion", c.stateVersion, nullptr);
        UserPreset out;
        const auto r = parse (tree, out);
        if (c.message == nullptr)
            EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        else
            EXPECT_EQ (r.getErrorMessage(), c.message);
    }

    UserPreset out;
    // A root of another type and an invalid tree are both refused as unsupported.
    EXPECT_EQ (parse (juce::ValueTree ("OtherRoot"), out).getErrorMessage(), kUnsupported);
    EXPECT_EQ (parse (juce::ValueTree(), out).getErrorMessage(), kUnsupported);
}

TEST_F (PresetTreeTest, RefusesBadNames)
{
    for (auto name : { "Con", "", " Room", "A/B" })
    {
        SCOPED_TRACE (name);
        auto tree = makePresetTree (testing::completeMiniPreset());
        // Only the name is changed on an otherwise valid tree, so the name check alone decides the
        // outcome.
        tree.setProperty ("name", name, nullptr);
        UserPreset out;
        EXPECT_EQ (parse (tree, out).getErrorMessage(), "Invalid preset name.");
    }
}

TEST_F (PresetTreeTest, RefusesBadParamChildren)
{
    using Edit = std::function<void (juce::ValueTree&)>;
    struct Case { const char* what; Edit edit; };
    // Every kind of wrong child list gives one message: bypass listed, an id listed twice, unknown
    // or differently cased ids, a missing parameter (including one of a later version), a child of
    // another type, or a missing value or id.
    const Case cases[] = {
        { "bypass listed", [] (auto& t) { juce::ValueTree p ("PARAM"); p.setProperty ("id", "bypass", nullptr); p.setProperty ("value", 0.0, nullptr); t.appendChild (p, nullptr); } },
        { "listed twice", [] (auto& t) { t.appendChild (t.getChild (0).createCopy(), nullptr); } },
        { "unknown id", [] (auto& t) { t.getChild (0).setProperty ("id", "nonsense", nullptr); } },
        { "id of other case", [] (auto& t) { t.getChild (0).setProperty ("id", "DECAY_S", nullptr); } },
        { "missing parameter", [] (auto& t) { t.removeChild (paramChild (t, "diffusion_pct"), nullptr); } },
        { "missing parameter of a later version", [] (auto& t) { t.removeChild (paramChild (t, "predelay_sync"), nullptr); } },
        { "non-PARAM child", [] (auto& t) { t.appendChild (juce::ValueTree ("EXTRA"), nullptr); } },
        { "no value", [] (auto& t) { paramChild (t, "diffusion_pct").removeProperty ("value", nullptr); } },
        { "no id", [] (auto& t) { t.getChild (0).removeProperty ("id", nullptr); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto tree = makePresetTree (testing::completeMiniPreset());
        c.edit (tree);
        UserPreset out;
        EXPECT_EQ (parse (tree, out).getErrorMessage(), kBadValues);
    }
}

TEST_F (PresetTreeTest, AcceptsOnlyValuesTheParameterCanHold)
{
    struct Case { const char* id; const char* text; bool ok; float stored; };
    // Decimal text with a sign, spaces, an exponent or a trailing dot parses; hex, units, empty
    // text, inner signs, a bare exponent, overflow, nan and inf do not. Slope accepts 18 and
    // stores 18.00005 unchanged, but refuses 15 and 11.99. Type refuses 2.5, 6 and 2.00001. Just
    // beyond a range end, decay 8.0000001 and 0.0999999999 are stored as 8 and 0.1, while 8.001
    // and height 2.0999 fail.
    const Case cases[] = {
        { "diffusion_pct", "40", true, 40.0f },
        { "diffusion_pct", "4e1", true, 40.0f },
        { "diffusion_pct", "+40", true, 40.0f },
        { "diffusion_pct", " 40 ", true, 40.0f },
        { "diffusion_pct", "0x28", false, 0 },
        { "diffusion_pct", "40 %", false, 0 },
        { "diffusion_pct", "1e3", false, 0 },
        { "diffusion_pct", "", false, 0 },
        { "diffusion_pct", "4-0", false, 0 },
        { "diffusion_pct", "40.", true, 40.0f },
        { "diffusion_pct", "1e", false, 0 },
        { "diffusion_pct", "1e999", false, 0 },
        { "diffusion_pct", "-0.001", false, 0 },
        { "diffusion_pct", "100.00001", false, 0 },
        { "diffusion_pct", "nan", false, 0 },
        { "diffusion_pct", "inf", false, 0 },
        { "post1_slope_db", "18", true, 18.0f },
        { "post1_slope_db", "18.00005", true, 18.00005f },
        { "post1_slope_db", "15", false, 0 },
        { "post1_slope_db", "11.99", false, 0 },
        { "post1_type", "2", true, 2.0f },
        { "post1_type", "2.5", false, 0 },
        { "post1_type", "6", false, 0 },
        { "post1_type", "2.00001", false, 0 },
        { "post1_on", "1.0", true, 1.0f },
        { "post1_on", "0.5", false, 0 },
        { "room_height_m", "2.1", true, 2.1f },
        { "room_height_m", "2.099999904632568", true, 2.1f }, // the text the writer makes for 2.1f
        { "room_height_m", "2.0999", false, 0 },
        { "decay_s", "0.1", true, 0.1f },
        { "decay_s", "0.0999999999", true, 0.1f }, // below the start in double, the start as float
        { "decay_s", "8.0000001", true, 8.0f },
        { "decay_s", "8.001", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " = '" + c.text + "'");
        // The tree is sent through XML first, so the edited value is a string, as it would be when
        // read from a file.
        auto tree = viaXml (makePresetTree (testing::completeMiniPreset()));
        paramChild (tree, c.id).setProperty ("value", c.text, nullptr);
        UserPreset out;
        const auto r = parse (tree, out);
        if (c.ok)
        {
            ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
            // The stored float must match exactly.
            EXPECT_EQ (out.values.at (c.id), c.stored);
        }
        else
        {
            EXPECT_EQ (r.getErrorMessage(), kBadValues);
        }
    }
}

TEST_F (PresetTreeTest, FailureLeavesThePresetUntouched)
{
    UserPreset out;
    out.name = "Keep";
    out.values = { { "x", 1.0f } };
    auto tree = makePresetTree (testing::completeMiniPreset());
    // 1e3 is outside the diffusion range, so parsing fails, and out must keep its earlier name and
    // values.
    paramChild (tree, "diffusion_pct").setProperty ("value", "1e3", nullptr);
    ASSERT_TRUE (parse (tree, out).failed());
    EXPECT_EQ (out.name, "Keep");
    EXPECT_EQ (out.values, (std::map<juce::String, float> { { "x", 1.0f } }));
}
} // namespace qv::room
