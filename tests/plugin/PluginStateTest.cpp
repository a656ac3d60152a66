/*
 * Exercises the processor's saved-state path end to end: parameters are moved off their defaults,
 * a UI state is applied, getStateInformation produces a block, and setStateInformation on a fresh
 * or used instance must restore it or reset it. The local helpers take plain-value snapshots,
 * build a user preset without bypass, and wrap the save and load calls; loadXml, rawStateBlock and
 * the parameter checks come from the shared state-test support. The tests cover the saved XML
 * layout, the user preset that is embedded only at index -1, defaults for missing or unusable UI
 * attributes, clamping, and damaged inputs that must leave a defined instance with no undo
 * history.
 */
#include "StateTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/PluginState.h"
#include "plugin/PresetTree.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace
{
using namespace qv::room;
using namespace qv::room::test;

// Moves every parameter away from its default: continuous ones to 20 % or 80 % of their range,
// switches and choices to another entry.
void setAllNonDefault (RoomProcessor& proc)
{
    for (auto* p : proc.getParameters())
    {
        // getDefaultValue is normalised, so a default above 0.5 picks the low target and any other
        // default picks the high one, which puts the target on the far side of the default. For
        // example, a switch that defaults to 1 goes to 0, and a knob whose default is normalised
        // 0.3 goes to 0.8.
        const bool high = p->getDefaultValue() > 0.5f;
        p->setValueNotifyingHost (p->isBoolean() ? (high ? 0.0f : 1.0f) : (high ? 0.2f : 0.8f));
    }
}

// Snapshot of every parameter in plain units, keyed by id, taken before saving so the restored
// instance can be compared against it.
std::map<juce::String, float> plainValues (RoomProcessor& proc)
{
    std::map<juce::String, float> out;
    for (const auto& id : allParamIds())
        out[id] = plainValue (proc, id);
    return out;
}

// Builds a user preset from the current values of every id except ids::kBypass, so the preset
// never carries the bypass state.
UserPreset presetFrom (RoomProcessor& proc, const juce::String& name)
{
    UserPreset preset;
    preset.name = name;
    for (const auto& id : allParamIds())
        if (id != ids::kBypass)
            preset.values[id] = plainValue (proc, id);
    return preset;
}

juce::MemoryBlock saveState (RoomProcessor& proc)
{
    juce::MemoryBlock block;
    // getStateInformation fills the block the caller passes in, so the helper returns it by value
    // to keep the call sites short.
    proc.getStateInformation (block);
    return block;
}

void loadBlock (RoomProcessor& proc, const juce::MemoryBlock& block)
{
    // setStateInformation takes an int byte count, hence the narrowing of getSize.
    proc.setStateInformation (block.getData(), (int) block.getSize());
}

// Besides restoring values, this pins the saved XML shape: the root tag, version "5", then exactly
// two children in order, PARAMETERS with one entry per parameter (kNumParameters) followed by UI.
TEST (PluginState, RoundTripRestoresEveryParameterAndTheUiState)
{
    RoomProcessor source;
    setAllNonDefault (source);
    const auto saved = plainValues (source);
    // Guards the test itself: a parameter left at its default would pass the restore check even if
    // loading ignored it.
    for (const auto& id : allParamIds())
        ASSERT_NE (saved.at (id), defaultPlainValue (source, id)) << id;

    UiState ui;
    ui.mixLock = true;
    ui.sourceLock = true;
    ui.presetIndex = 7;
    ui.levelRangeDb = 24.0f;
    // Index 7 with no userPreset set, so nothing should be embedded and the restored preset
    // pointer must come back null.
    source.applyUiState (ui);

    const auto block = saveState (source);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "UlvenmarkeRoom");
    EXPECT_EQ (xml->getStringAttribute ("version"), "5");
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getChildElement (0)->getNumChildElements(), kNumParameters);
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "UI");

    RoomProcessor restored;
    loadBlock (restored, block);

    for (const auto& id : allParamIds())
    {
        EXPECT_EQ (plainValue (restored, id), saved.at (id)) << id;
        auto& p = param (restored, id);
        // Also reads the value the way the host sees it, as normalised getValue converted back
        // with convertFrom0to1, so both views must match the saved plain value.
        EXPECT_EQ (p.convertFrom0to1 (p.getValue()), saved.at (id)) << id << " as the host reads it";
    }

    const auto back = restored.getUiState();
    EXPECT_TRUE (back.mixLock);
    EXPECT_TRUE (back.sourceLock);
    EXPECT_EQ (back.presetIndex, 7);
    EXPECT_EQ (back.levelRangeDb, 24.0f);
    EXPECT_EQ (back.userPreset, nullptr);
}

// A user preset survives save and load only while presetIndex is -1. Switching to a factory index
// drops it both from the live UI state and from the saved UI element.
TEST (PluginState, EmbedsTheCurrentUserPresetOnlyWithIndexMinusOne)
{
    RoomProcessor source;
    setAllNonDefault (source);
    UiState ui;
    ui.presetIndex = -1;
    // The preset is held through a shared pointer to const, so the UiState copies share one
    // immutable preset.
    ui.userPreset = std::make_shared<const UserPreset> (presetFrom (source, "Late Night Booth"));
    source.applyUiState (ui);

    RoomProcessor restored;
    loadBlock (restored, saveState (source));
    const auto back = restored.getUiState();
    EXPECT_EQ (back.presetIndex, -1);
    ASSERT_NE (back.userPreset, nullptr);
    EXPECT_EQ (back.userPreset->name, "Late Night Booth");
    EXPECT_EQ (back.userPreset->values, ui.userPreset->values);

    // With a factory index the preset is neither stored nor saved.
    ui.presetIndex = 2;
    source.applyUiState (ui);
    EXPECT_EQ (source.getUiState().userPreset, nullptr);
    const auto block = saveState (source);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    // A UI element with no children shows that no preset element was written for the factory
    // index.
    EXPECT_EQ (xml->getChildByName ("UI")->getNumChildElements(), 0);
}

// The embedded preset lists only mix_pct, so it fails validation on load. The index -1 is still
// kept, but the preset pointer ends up null.
TEST (PluginState, AnEmbeddedPresetThatNoLongerValidatesIsDropped)
{
    RoomProcessor proc;
    loadXml (proc, R"(<UlvenmarkeRoom version="5"><PARAMETERS/><UI preset_index="-1">)"
                   R"(<UlvenmarkeRoomPreset version="1" stateVersion="5" name="Half"><PARAM id="mix_pct" value="50"/>)"
                   R"(</UlvenmarkeRoomPreset></UI></UlvenmarkeRoom>)");
    EXPECT_EQ (proc.getUiState().presetIndex, -1);
    EXPECT_EQ (proc.getUiState().userPreset, nullptr);
}

// Name lookup: a new instance reports the name for index 0, factory indexes 3 and 11 report their
// own names, -1 without a preset reports "Custom", and -1 with a preset reports the preset's name.
TEST (PluginState, CurrentPresetNameFollowsTheStoredPreset)
{
    RoomProcessor proc;
    EXPECT_EQ (proc.getCurrentPresetName(), "Wood Room");

    loadXml (proc, R"(<UlvenmarkeRoom version="5"><PARAMETERS/><UI preset_index="3"/></UlvenmarkeRoom>)");
    EXPECT_EQ (proc.getCurrentPresetName(), "Live Room");

    loadXml (proc, R"(<UlvenmarkeRoom version="5"><PARAMETERS/><UI preset_index="11"/></UlvenmarkeRoom>)");
    EXPECT_EQ (proc.getCurrentPresetName(), "Small Hall [Send]");

    loadXml (proc, R"(<UlvenmarkeRoom version="5"><PARAMETERS/><UI preset_index="-1"/></UlvenmarkeRoom>)");
    EXPECT_EQ (proc.getCurrentPresetName(), "Custom");

    UiState ui;
    ui.presetIndex = -1;
    ui.userPreset = std::make_shared<const UserPreset> (UserPreset { "Tape Closet", {} });
    proc.applyUiState (ui);
    EXPECT_EQ (proc.getCurrentPresetName(), "Tape Closet");
}

// One row of the table below: the UI element text to splice into a state, and the values expected
// back after loading it.
struct UiCase
{
    const char* name;
    const char* uiElement;
    bool mixLock;
    int presetIndex;
    float levelRangeDb;
};

// Expected results show the defaults (mix lock off, index 0, range 12 dB). Indexes are clamped
// into -1..11, so -5 becomes -1 and 40 becomes 11. Zero, negative or non-numeric ranges, and
// non-numeric indexes or locks, fall back to the defaults.
TEST (PluginState, UiAttributesTakeTheirDefaultsWhenMissingOrUnusable)
{
    const UiCase cases[] = {
        { "all set", R"(<UI mix_lock="1" source_lock="1" preset_index="4" level_range_db="30"/>)", true, 4, 30.0f },
        { "no UI element", "", false, 0, 12.0f },
        { "level range 0", R"(<UI level_range_db="0"/>)", false, 0, 12.0f },
        { "level range -3", R"(<UI level_range_db="-3"/>)", false, 0, 12.0f },
        { "level range missing", R"(<UI preset_index="3"/>)", false, 3, 12.0f },
        { "level range words", R"(<UI level_range_db="wide"/>)", false, 0, 12.0f },
        { "index below -1", R"(<UI preset_index="-5"/>)", false, -1, 12.0f },
        { "index above 11", R"(<UI preset_index="40"/>)", false, 11, 12.0f },
        { "index words", R"(<UI preset_index="three" mix_lock="maybe"/>)", false, 0, 12.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RoomProcessor proc;
        UiState stale;
        stale.mixLock = true;
        stale.presetIndex = 9;
        stale.levelRangeDb = 6.0f;
        // A stale state (mix lock on, index 9, range 6 dB) is applied first, so a loader that kept
        // old values when an attribute is missing would fail these checks.
        proc.applyUiState (stale);

        // The UI element is spliced in after an empty PARAMETERS element; the "no UI element" case
        // splices an empty string, leaving the state with no UI element at all.
        loadXml (proc, std::string (R"(<UlvenmarkeRoom version="5"><PARAMETERS/>)") + c.uiElement + "</UlvenmarkeRoom>");
        const auto ui = proc.getUiState();
        EXPECT_EQ (ui.mixLock, c.mixLock);
        EXPECT_EQ (ui.presetIndex, c.presetIndex);
        EXPECT_EQ (ui.levelRangeDb, c.levelRangeDb);
        EXPECT_EQ (ui.userPreset, nullptr);
    }
}

// applyUiState normalises its input. The index is clamped to -1..11 (-2 becomes -1, 12 becomes
// 11), and the preset is kept only when the given index is exactly -1, not when clamping produces
// -1. A NaN or infinite range falls back to 12 dB, while a small positive 0.5 is kept.
TEST (PluginState, ApplyUiStateKeepsAPresetOnlyWithIndexMinusOne)
{
    RoomProcessor proc;
    const auto preset = std::make_shared<const UserPreset>();
    const struct
    {
        int given, stored;
        bool keepsPreset;
        float range, storedRange;
    } cases[] = {
        { -1, -1, true, 18.0f, 18.0f },
        { -2, -1, false, std::numeric_limits<float>::quiet_NaN(), 12.0f },
        { 3, 3, false, std::numeric_limits<float>::infinity(), 12.0f },
        { 12, 11, false, 0.5f, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        UiState ui;
        ui.presetIndex = c.given;
        ui.userPreset = preset;
        ui.levelRangeDb = c.range;
        proc.applyUiState (ui);
        EXPECT_EQ (proc.getUiState().presetIndex, c.stored);
        EXPECT_EQ (proc.getUiState().userPreset != nullptr, c.keepsPreset);
        EXPECT_EQ (proc.getUiState().levelRangeDb, c.storedRange);
    }
}

// An instance in use: every parameter away from its default, a UI state and an undo step.
void makeUsed (RoomProcessor& proc)
{
    setAllNonDefault (proc);
    UiState ui;
    ui.mixLock = true;
    ui.presetIndex = 5;
    ui.levelRangeDb = 24.0f;
    proc.applyUiState (ui);
    // The drag leaves an undo step, so the reset tests can check that loading clears the history.
    dragTo (proc, ids::kMixPct, 70.0f);
    ASSERT_TRUE (proc.canUndo());
}

// Serialises an altered instance to single-line XML text. The truncation and mutation tests cut
// and edit this text, then rawStateBlock turns it back into a block for loading.
std::string validStateText()
{
    RoomProcessor proc;
    setAllNonDefault (proc);
    juce::MemoryBlock block;
    proc.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize())
        ->toString (juce::XmlElement::TextFormat().singleLine())
        .toStdString();
}

// Each case starts from a used instance, so a loader that returned early would leave altered
// values, UI state or undo history visible. For every case the expected outcome is parameters at
// defaults, UI defaults, and no undo or redo.
TEST (PluginState, UnreadableStatesResetEverythingToDefaults)
{
    // A fixed seed keeps the random bytes identical on every run, so a failure reproduces.
    qv::test::SeededRandom random (1234);
    auto& rng = random.generator();
    std::string randomBytes (3000, '\0');
    for (auto& ch : randomBytes)
        ch = static_cast<char> (rng());

    const auto valid = validStateText();
    juce::MemoryBlock randomBlock (randomBytes.data(), randomBytes.size());
    juce::MemoryBlock truncated = rawStateBlock (valid.substr (0, valid.size() / 2));
    juce::MemoryBlock headerOnly = rawStateBlock ("");
    // 8 << 20 is 8,388,608 bytes of 'x' wrapped as a state block.
    juce::MemoryBlock hugeJunk = rawStateBlock (std::string (8 << 20, 'x'));
    std::string manyChildren = R"(<UlvenmarkeRoom version="5"><PARAMETERS><PARAM id="mix_pct" value="80"/>)";
    // The leading mix_pct entry would change a value if the document were accepted, so the
    // defaults check tells acceptance apart from rejection.
    for (int i = 0; i < 100000; ++i)
        manyChildren += R"(<PARAM id="x)" + std::to_string (i) + R"(" value="1"/>)";
    manyChildren += "</PARAMETERS></UlvenmarkeRoom>";
    std::string nested = R"(<UlvenmarkeRoom version="5"><PARAMETERS><PARAM id="mix_pct" value="80"/>)";
    // The 100,000 opened elements are never closed, so the document is both very deep and
    // unterminated.
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";

    const struct
    {
        const char* name;
        juce::MemoryBlock block;
    } cases[] = {
        { "empty", {} },
        { "four bytes", juce::MemoryBlock ("abcd", 4) },
        { "header only", headerOnly },
        { "truncated", truncated },
        { "random bytes", randomBlock },
        { "random after the header", rawStateBlock (randomBytes) },
        { "8 MB of text", hugeJunk },
        { "nested 100,000 deep", rawStateBlock (nested) },
        { "100,000 children", rawStateBlock (manyChildren) },
        // The reader stops at the first close tag's '>', whatever quotes come before it.
        { "instruction after a quoted close tag",
          rawStateBlock (R"(<UlvenmarkeRoom version="5"><PARAMETERS><a></a"><?x?>text"></PARAMETERS></UlvenmarkeRoom>)") },
        // JUCE's reader loops forever on this one.
        { "processing instruction before text",
          rawStateBlock (R"(<UlvenmarkeRoom version="5"><PARAMETERS><?x?>text</PARAMETERS></UlvenmarkeRoom>)") },
        { "cut inside a UTF-8 character",
          rawStateBlock ("<UlvenmarkeRoom version=\"5\"><PARAMETERS/><UI/><P\xc3") },
        { "zero byte", rawStateBlock (std::string ("<UlvenmarkeRoom version=\"5\"><PARAMETERS/>\0</UlvenmarkeRoom>", 59)) },
        { "self-referencing entity",
          rawStateBlock (R"(<!DOCTYPE r [<!ENTITY e "<a>&e;</a>">]><UlvenmarkeRoom version="5"><PARAMETERS>&e;)"
                         R"(</PARAMETERS></UlvenmarkeRoom>)") },
        { "not XML", rawStateBlock ("mix_pct=80") },
        { "wrong root", rawStateBlock (R"(<PARAMETERS><PARAM id="mix_pct" value="80"/></PARAMETERS>)") },
        { "no version", rawStateBlock (R"(<UlvenmarkeRoom><PARAMETERS><PARAM id="mix_pct" value="80"/></PARAMETERS></UlvenmarkeRoom>)") },
        { "version 0", rawStateBlock (R"(<UlvenmarkeRoom version="0"><PARAMETERS><PARAM id="mix_pct" value="80"/></PARAMETERS></UlvenmarkeRoom>)") },
        { "version words", rawStateBlock (R"(<UlvenmarkeRoom version="five"><PARAMETERS/></UlvenmarkeRoom>)") },
        { "no PARAMETERS", rawStateBlock (R"(<UlvenmarkeRoom version="5"><UI mix_lock="1"/></UlvenmarkeRoom>)") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RoomProcessor proc;
        makeUsed (proc);
        // Loading goes straight through setStateInformation with the raw block, including its
        // empty and non-XML forms.
        proc.setStateInformation (c.block.getData(), (int) c.block.getSize());

        EXPECT_TRUE (allParametersAtDefaults (proc));
        const auto ui = proc.getUiState();
        EXPECT_FALSE (ui.mixLock);
        EXPECT_EQ (ui.presetIndex, 0);
        EXPECT_EQ (ui.levelRangeDb, 12.0f);
        EXPECT_FALSE (proc.canUndo());
        EXPECT_FALSE (proc.canRedo());
    }
}

// The document parses, so it is applied entry by entry. Finite out-of-range values clamp to the
// nearest bound: width -5 m gives 2, height 1e30 m gives 10, predelay -1 ms gives 0, and surface
// index 9 gives 3. Unknown ids and non-PARAM elements are skipped.
TEST (PluginState, UnusableValuesTakeDefaultsAndOutOfRangeValuesAreClamped)
{
    RoomProcessor proc;
    makeUsed (proc);
    loadXml (proc, R"(<UlvenmarkeRoom version="5"><PARAMETERS>)"
                   R"(<PARAM id="mix_pct" value="lots"/><PARAM id="decay_s" value="nan"/>)"
                   R"(<PARAM id="room_depth_m" value="inf"/><PARAM id="diffusion_pct" value=""/>)"
                   R"(<PARAM id="output_db" value="1e999"/><PARAM id="stereo_pct"/>)"
                   R"(<PARAM id="room_width_m" value="-5"/><PARAM id="room_height_m" value="1e30"/>)"
                   R"(<PARAM id="predelay_ms" value="-1"/><PARAM id="surfaces" value="9"/>)"
                   R"(<NOTE id="early_late_db" value="6"/><PARAM id="unknown_id" value="1"/>)"
                   R"(</PARAMETERS></UlvenmarkeRoom>)");

    EXPECT_TRUE (allParametersDefined (proc));
    // Non-numeric, empty, missing, NaN, infinite and overflowing values take their defaults, and
    // so do ids absent from the document, such as bypass and post EQ, even though makeUsed had
    // moved them.
    for (const char* id : { ids::kMixPct, ids::kDecayS, ids::kRoomDepthM, ids::kDiffusionPct, ids::kOutputDb,
                            ids::kStereoPct, ids::kEarlyLateDb, ids::kBypass, ids::kPostEqOn })
        EXPECT_TRUE (isDefault (proc, id)) << id;

    EXPECT_FLOAT_EQ (plainValue (proc, ids::kRoomWidthM), 2.0f);
    EXPECT_FLOAT_EQ (plainValue (proc, ids::kRoomHeightM), 10.0f);
    EXPECT_EQ (plainValue (proc, ids::kPredelayMs), 0.0f);
    EXPECT_EQ (plainValue (proc, ids::kSurfaces), 3.0f);
    // Even a partly usable load clears the undo history that makeUsed created.
    EXPECT_FALSE (proc.canUndo());
}

// A leading XML declaration followed by white space is accepted, and a '>' or markup inside a
// quoted attribute value does not end the element.
TEST (PluginState, AStateWithTheXmlDeclarationLoads)
{
    RoomProcessor proc;
    loadXml (proc, R"(<?xml version="1.0" encoding="UTF-8"?> <UlvenmarkeRoom version="5"><PARAMETERS>)"
                   R"(<PARAM id="mix_pct" value="64" note="a > b, <c/>"/></PARAMETERS></UlvenmarkeRoom>)");
    EXPECT_EQ (plainValue (proc, ids::kMixPct), 64.0f);
}

TEST (PluginState, DuplicateParamsLoadTheFirstValue)
{
    RoomProcessor proc;
    loadXml (proc, R"(<UlvenmarkeRoom version="5"><PARAMETERS><PARAM id="mix_pct" value="80"/>)"
                   R"(<PARAM id="mix_pct" value="10"/></PARAMETERS></UlvenmarkeRoom>)");
    // When a PARAM id repeats, the later entry is ignored.
    EXPECT_EQ (plainValue (proc, ids::kMixPct), 80.0f);
}

// A version above 5 is read with the version-5 rules: values load as written, with no note
// renumbering and no source position migration. Unknown ids are ignored, and the UI index still
// loads.
TEST (PluginState, ANewerVersionLoadsLikeTheCurrentOne)
{
    RoomProcessor proc;
    loadXml (proc, R"(<UlvenmarkeRoom version="9"><PARAMETERS><PARAM id="mix_pct" value="80"/>)"
                   R"(<PARAM id="predelay_note" value="2"/><PARAM id="source_x" value="0.1"/>)"
                   R"(<PARAM id="future_knob" value="3"/></PARAMETERS><UI preset_index="2"/></UlvenmarkeRoom>)");
    EXPECT_EQ (plainValue (proc, ids::kMixPct), 80.0f);
    EXPECT_EQ (plainValue (proc, ids::kPredelayNote), 2.0f) << "no note renumbering";
    EXPECT_TRUE (isDefault (proc, ids::kSourceXM)) << "no position migration";
    EXPECT_EQ (proc.getUiState().presetIndex, 2);
}

// Loads 400 mutated copies into the same instance. The drag before each load puts an undo step and
// a changed mix value in place, so every load must clear the history and leave all parameters
// defined with the UI in range, whether or not the text was accepted.
TEST (PluginState, RandomlyDamagedStatesNeverLeaveAnUndefinedInstance)
{
    // Seeded mutations of a valid state: byte flips, cuts, inserted markup, duplicated spans.
    const auto valid = validStateText();
    const std::string inserts[] = { "<", ">", "\"", "/>", "<PARAM id=\"mix_pct\" value=\"", "nan", "-1e40", "&#0;",
                                    "<UI preset_index=\"-1\">", "</PARAMETERS>", "\xff\xfe", "version=\"1\"" };
    qv::test::SeededRandom random (20261212);
    auto& rng = random.generator();
    RoomProcessor proc;

    for (int iteration = 0; iteration < 400; ++iteration)
    {
        auto text = valid;
        // One to six edits per copy. The empty check stops once a cut has emptied the text,
        // because rng() % 0 would be undefined.
        const int edits = 1 + (int) (rng() % 6);
        for (int e = 0; e < edits && ! text.empty(); ++e)
        {
            const auto at = rng() % text.size();
            switch (rng() % 4)
            {
                case 0: text[at] = static_cast<char> (rng()); break;
                // Cuts the text at the chosen point, which can remove everything from there on.
                case 1: text.resize (at); break;
                case 2: text.insert (at, inserts[rng() % std::size (inserts)]); break;
                // Duplicates up to 199 bytes starting at the edit point; substr clamps the span to
                // the end of the text.
                default: text.insert (at, text.substr (at, rng() % 200)); break;
            }
        }

        dragTo (proc, ids::kMixPct, iteration % 2 == 0 ? 30.0f : 40.0f);
        loadXml (proc, text);
        SCOPED_TRACE (iteration);
        ASSERT_TRUE (allParametersDefined (proc));
        ASSERT_FALSE (proc.canUndo());
        ASSERT_FALSE (proc.canRedo());
        const auto ui = proc.getUiState();
        // -1 is the custom-preset index and 11 the highest factory index, the same bounds that
        // applyUiState clamps to.
        ASSERT_TRUE (ui.presetIndex >= -1 && ui.presetIndex <= 11);
        ASSERT_TRUE (std::isfinite (ui.levelRangeDb) && ui.levelRangeDb > 0.0f);
    }
}
} // namespace
