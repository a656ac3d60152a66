/*
 * Tests how older saved states load. XML tagged with versions 1 to 5 goes through
 * setStateInformation, where migrations turn normalised positions into metres, renumber predelay
 * notes, reset EQ bands 1-3 left at their legacy defaults, and log a single line when edited bands
 * are kept as they were. Each case loads into a fresh processor, optionally moved off its defaults
 * first, then compares plain values and the captured log. Further tests check the state readers
 * and that each migration returns a changed copy and leaves its input alone.
 */
#include "StateTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/StateMigrations.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace qv::room;
using namespace qv::room::test;

// Collects what the plug-in writes to the framework's logger while it is installed.
class CapturingLogger final : public juce::Logger
{
public:
    // The logger is installed on construction and removed on destruction, so it sees only messages
    // written during its lifetime and must outlive the load it watches.
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// The exact text expected once when older bands are found edited and kept.
const char* const kEditedBandsLine = "QV Room: an older session's EQ bands 1-3 were edited, so they load unchanged; "
                                     "the room's tone now also sounds ahead of the EQ (D84).";

// Bands 1-3 exactly as versions 1 to 4 defaulted them.
const std::string kLegacyBands = R"(
    <PARAM id="post1_on" value="1"/><PARAM id="post1_type" value="3"/><PARAM id="post1_freq_hz" value="139.1"/>
    <PARAM id="post1_gain_db" value="0"/><PARAM id="post1_q" value="0.685"/><PARAM id="post1_slope_db" value="12"/>
    <PARAM id="post2_on" value="1"/><PARAM id="post2_type" value="0"/><PARAM id="post2_freq_hz" value="327.1"/>
    <PARAM id="post2_gain_db" value="-2.5"/><PARAM id="post2_q" value="1.087"/><PARAM id="post2_slope_db" value="12"/>
    <PARAM id="post3_on" value="1"/><PARAM id="post3_type" value="2"/><PARAM id="post3_freq_hz" value="7575.3"/>
    <PARAM id="post3_gain_db" value="-3.14"/><PARAM id="post3_q" value="0.71"/><PARAM id="post3_slope_db" value="12"/>
    <PARAM id="post1_bypass" value="0"/><PARAM id="post2_bypass" value="0"/><PARAM id="post3_bypass" value="0"/>)";

// Replaces band 2's -2.5 gain with the given text, for example "-2.4" gives value="-2.4", leaving
// every other legacy band field as it was.
std::string withBand2Gain (const std::string& bands, const char* gain)
{
    auto out = bands;
    const std::string from = R"(id="post2_gain_db" value="-2.5")";
    out.replace (out.find (from), from.size(), std::string (R"(id="post2_gain_db" value=")") + gain + "\"");
    return out;
}

// Wraps the parameters in a root element carrying the version attribute, a PARAMETERS child and an
// empty UI child.
std::string state (int version, const std::string& params)
{
    return "<UlvenmarkeRoom version=\"" + std::to_string (version) + "\"><PARAMETERS>" + params
           + "</PARAMETERS><UI/></UlvenmarkeRoom>";
}

struct Expected
{
    const char* id;
    float value;
};

// logsEditedBands expects exactly one log line; startFromUsedInstance moves some parameters off
// their defaults before loading.
struct MigrationCase
{
    const char* name;
    std::string xml;
    std::vector<Expected> expected;
    bool logsEditedBands = false;
    bool startFromUsedInstance = false;
};

TEST (StateMigration, OlderStatesLoadAsTheirUsersLeftThem)
{
    // States below version 5 use the old predelay numbering: 0 becomes 1, 2 becomes 3, 6 stays 6,
    // and 2.5 is rounded to even (2) before mapping to 3. Version 5 keeps 2. EQ bands matching the
    // legacy defaults within a small tolerance (-2.5009) reset, while a real edit (-2.4 or band 1
    // off) keeps all three bands and logs once.
    const std::vector<MigrationCase> cases = {
        { "v2 positions in a 6 m room",
          state (2, R"(<PARAM id="source_x" value="0.5"/><PARAM id="source_y" value="0"/><PARAM id="source_z" value="1"/>)"
                    R"(<PARAM id="listener_x" value="1"/><PARAM id="listener_y" value="1"/><PARAM id="listener_z" value="0"/>)"),
          // margins: width/depth min(0.12 x dimension, 0.3) = 0.3 m; height 0.3 m
          { { ids::kSourceXM, 0.0f }, { ids::kSourceYM, 6.7f }, { ids::kSourceHeightM, 2.7f },
            { ids::kListenerXM, 2.7f }, { ids::kListenerYM, 0.3f }, { ids::kListenerHeightM, 0.3f } } },
        { "v1 positions in a 2 m by 10 m room",
          state (1, R"(<PARAM id="room_width_m" value="2"/><PARAM id="room_depth_m" value="10"/>)"
                    R"(<PARAM id="source_x" value="0"/><PARAM id="listener_y" value="0.5"/>)"),
          // width 2 m: margin 0.24 m, so x 0 is -1 + 0.24; depth 10 m, y 0.5 is the middle
          { { ids::kRoomWidthM, 2.0f }, { ids::kSourceXM, -0.76f }, { ids::kListenerYM, 5.0f } } },
        { "v3 keeps metre positions and ignores old ids",
          state (3, R"(<PARAM id="source_x_m" value="1.25"/><PARAM id="source_x" value="0.1"/>)"),
          { { ids::kSourceXM, 1.25f } } },
        { "v3 predelay note 2 becomes 1/16", state (3, R"(<PARAM id="predelay_note" value="2"/>)"),
          { { ids::kPredelayNote, 3.0f } } },
        { "v4 predelay note 6 stays 1/8", state (4, R"(<PARAM id="predelay_note" value="6"/>)"),
          { { ids::kPredelayNote, 6.0f } } },
        { "v1 predelay note 0 becomes 1/32", state (1, R"(<PARAM id="predelay_note" value="0"/>)"),
          { { ids::kPredelayNote, 1.0f } } },
        { "v4 predelay note 2.5 rounds to even first", state (4, R"(<PARAM id="predelay_note" value="2.5"/>)"),
          { { ids::kPredelayNote, 3.0f } } },
        { "v5 predelay note is current", state (5, R"(<PARAM id="predelay_note" value="2"/>)"),
          { { ids::kPredelayNote, 2.0f } } },
        { "v4 untouched legacy bands reset to the new defaults", state (4, kLegacyBands),
          { { "post1_on", 0.0f }, { "post1_type", 0.0f }, { "post1_freq_hz", 1000.0f }, { "post1_q", 0.7071f },
            { "post2_on", 0.0f }, { "post2_gain_db", 0.0f }, { "post2_freq_hz", 1000.0f }, { "post2_q", 0.7071f },
            { "post3_on", 0.0f }, { "post3_type", 0.0f }, { "post3_gain_db", 0.0f }, { "post3_q", 0.7071f } } },
        { "v4 legacy bands within tolerance still reset", state (4, withBand2Gain (kLegacyBands, "-2.5009")),
          { { "post2_on", 0.0f }, { "post2_gain_db", 0.0f } } },
        { "v4 legacy bands with band 2 edited load unchanged", state (4, withBand2Gain (kLegacyBands, "-2.4")),
          { { "post1_on", 1.0f }, { "post1_type", 3.0f }, { "post1_freq_hz", 139.1f }, { "post2_on", 1.0f },
            { "post2_gain_db", -2.4f }, { "post2_q", 1.087f }, { "post3_type", 2.0f }, { "post3_gain_db", -3.14f } },
          true },
        { "v4 band 1 switched off counts as edited",
          state (4, std::string (R"(<PARAM id="post1_on" value="0"/>)")),
          { { "post1_on", 0.0f } }, true },
        { "v2 with legacy bands resets them too", state (2, kLegacyBands), { { "post3_on", 0.0f } } },
        { "v4 without band fields leaves bands alone and logs nothing", state (4, R"(<PARAM id="mix_pct" value="40"/>)"),
          { { ids::kMixPct, 40.0f }, { "post1_on", 0.0f } } },
        { "v5 keeps bands that hold the legacy values", state (5, kLegacyBands),
          { { "post1_on", 1.0f }, { "post2_gain_db", -2.5f }, { "post3_freq_hz", 7575.3f } } },
        { "v4 into a used instance: absent parameters take their defaults",
          state (4, R"(<PARAM id="room_width_m" value="8"/>)"),
          { { ids::kRoomWidthM, 8.0f }, { ids::kPredelaySync, 0.0f }, { ids::kPredelayNote, 3.0f },
            { ids::kMixPct, 25.0f }, { "post1_on", 0.0f }, { "post1_freq_hz", 1000.0f }, { ids::kDecayS, 0.8f } },
          false, true },
    };

    // A fresh processor per case keeps one case's load from leaking into the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RoomProcessor proc;

        // Moving these parameters off their defaults lets the last case show that parameters
        // absent from the state are reset rather than kept.
        if (c.startFromUsedInstance)
        {
            setPlain (proc, ids::kPredelaySync, 1.0f);
            setPlain (proc, ids::kPredelayNote, 6.0f);
            setPlain (proc, ids::kMixPct, 80.0f);
            setPlain (proc, ids::kDecayS, 3.0f);
            setPlain (proc, "post1_on", 1.0f);
            setPlain (proc, "post1_freq_hz", 250.0f);
        }

        // Created after the setup, so only messages from the load itself are counted.
        CapturingLogger log;
        loadXml (proc, c.xml);

        for (const auto& e : c.expected)
            EXPECT_NEAR (plainValue (proc, e.id), e.value, 1e-5f * std::max (1.0f, std::abs (e.value))) << e.id;

        EXPECT_EQ (log.lines.size(), c.logsEditedBands ? 1 : 0);
        // The length is checked first, so a missing line fails the count without indexing past the
        // end.
        if (c.logsEditedBands && ! log.lines.isEmpty())
            EXPECT_EQ (log.lines[0], kEditedBandsLine);
    }
}

TEST (StateMigration, UsedInstanceTakesDefaultsForEveryAbsentParameter)
{
    RoomProcessor proc;
    // Each parameter is pushed to the far side of its default (0.1 if the default is above 0.5,
    // else 0.9), so any parameter the load fails to reset shows up.
    for (auto* p : proc.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue() > 0.5f ? 0.1f : 0.9f);

    // A version 4 state with no parameters must bring every parameter back to its default.
    loadXml (proc, state (4, ""));
    EXPECT_TRUE (allParametersAtDefaults (proc));
}

TEST (StateMigration, ReadersFindTheFirstMatchingParamOrTheFallback)
{
    // mix_pct appears twice, decay_s has no value, and output_db is absent, covering the three
    // reader outcomes.
    const auto tree = juce::ValueTree::fromXml (R"(<PARAMETERS><PARAM id="mix_pct" value="30"/><PARAM id="mix_pct" value="60"/>)"
                                                R"(<PARAM id="post2_q" value="1.5"/><PARAM id="decay_s"/></PARAMETERS>)");
    // The first matching PARAM wins: 30, not 60.
    EXPECT_EQ (readStateParam (tree, ids::kMixPct, 1.0), 30.0);
    // A PARAM without a value gives the fallback.
    EXPECT_EQ (readStateParam (tree, ids::kDecayS, 0.8), 0.8);
    EXPECT_EQ (readStateParam (tree, ids::kOutputDb, -3.0), -3.0);

    bool present = false;
    // The band number and suffix select post2_q, and present is set because the entry exists.
    EXPECT_EQ (readStateBandParam (tree, 2, "q", 0.7, present), 1.5);
    EXPECT_TRUE (present);
    // An absent band entry gives the fallback and clears present.
    EXPECT_EQ (readStateBandParam (tree, 3, "q", 0.7, present), 0.7);
    EXPECT_FALSE (present);
}

TEST (StateMigration, MigrationsWorkOnCopies)
{
    const auto original = juce::ValueTree::fromXml (R"(<PARAMETERS><PARAM id="source_x" value="0.5"/>)"
                                                    R"(<PARAM id="predelay_note" value="1"/></PARAMETERS>)");
    // A snapshot taken before both migrations, so any change to the input would show.
    const auto before = original.toXmlString();
    const auto positions = migratePositionParams (original);
    const auto bands = migrateEqParams (original);
    EXPECT_EQ (original.toXmlString(), before);
    // The copy's first child is renamed to the metre id, while the original still holds source_x.
    EXPECT_EQ (positions.getChild (0).getProperty ("id").toString(), ids::kSourceXM);
    // The copy's second child holds 2 where the original held 1, so only the returned copy
    // changed.
    EXPECT_EQ ((double) bands.getChild (1).getProperty ("value"), 2.0);
}
} // namespace
