/*
 * Tests how RoomProcessor loads factory and user presets and saves user presets. A successful load
 * or save must be a single undo step, and undoing it must also restore the previous current preset
 * (preset index or user preset). A load or save must be refused while a gesture or history
 * transaction is open or when called off the message thread, and a refusal must leave parameters
 * and history untouched. The helpers read every parameter as a plain value in layout order, so
 * whole states can be compared before and after. The fixture saves into a Presets folder under a
 * temporary folder, and a final round trip checks that saved values load back bit for bit.
 */
#include "plugin/FactoryPresets.h"
#include "plugin/ParameterIds.h"
#include "plugin/PresetFile.h"
#include "plugin/PresetSaver.h"
#include "plugin/RoomProcessor.h"
#include "plugin/StateTestSupport.h"
#include "plugin/TempFolder.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace qv::room
{
namespace
{
using test::GestureLog;
using test::param;
using test::plainValue;
using test::setPlain;

const juce::Array<juce::AudioProcessorParameter*>& allParams (RoomProcessor& p)
{
    // Later tests compare parameters by index in this array, so index order is the processor's
    // layout order.
    return p.getParameters();
}

// Every parameter's plain value, in layout order.
std::vector<float> values (RoomProcessor& p)
{
    std::vector<float> out;
    for (auto* parameter : allParams (p))
        out.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter)->convertFrom0to1 (parameter->getValue()));
    return out;
}

// A fresh instance holds defaults that no normalised value reads back exactly (the framework keeps
// the plain default until the first change), so undo to such a state restores the nearest value.
void expectSameState (const std::vector<float>& a, const std::vector<float>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR (a[i], b[i], std::max (1.0e-5f, std::abs (b[i]) * 1.0e-6f)) << "parameter " << i;
}

void setMixLock (RoomProcessor& p, bool locked)
{
    // The whole UI state is copied, one flag is changed and the copy is applied back, so every
    // other UI field keeps its value.
    auto ui = p.getUiState();
    ui.mixLock = locked;
    p.applyUiState (ui);
}

class PresetLoaderTest : public ::testing::Test
{
protected:
    testing::TempFolder temp;
    juce::File folder = temp.child ("Presets");

    // Saves the processor's state under `name` and returns the file.
    juce::File save (RoomProcessor& p, const juce::String& name)
    {
        // The save is neither confirmed nor given expected bytes, so saving over an existing name
        // fails. Each test therefore passes a name it has not used yet.
        const auto r = p.saveUserPreset (folder, name, false, nullptr);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        // The path is rebuilt from the folder and the extension; it is not reported by the save.
        return folder.getChildFile (name + ".qvroompreset");
    }
};
} // namespace

TEST_F (PresetLoaderTest, FactoryLoadRecordsTheIndexAndIsOneUndoStep)
{
    // recorded is the preset index the UI state holds after the load. Out-of-range indexes are
    // clamped: 3 stays 3, -1 becomes 0 and 12 becomes 11.
    struct Case { int index; int recorded; };
    for (auto c : { Case { 3, 3 }, Case { -1, 0 }, Case { 12, 11 } })
    {
        SCOPED_TRACE (c.index);
        RoomProcessor p;
        // Diffusion 90, preset index -1 and a non-null user preset make the state differ from the
        // loaded preset. This gives the load something to change and undo something to restore.
        setPlain (p, ids::kDiffusionPct, 90.0f);
        p.getUiStateStore().exchangePresetIndex (-1);
        p.getUiStateStore().setUserPreset (std::make_shared<const UserPreset>());
        const auto before = values (p);

        p.loadFactoryPreset (c.index);
        EXPECT_EQ (p.getUiState().presetIndex, c.recorded);
        EXPECT_EQ (p.getUiState().userPreset, nullptr);
        // The diffusion read back must equal the table entry at the recorded index, which shows
        // that the clamped preset is the one that was applied.
        EXPECT_FLOAT_EQ (plainValue (p, ids::kDiffusionPct), kFactoryPresets[(size_t) c.recorded].diffusionPct);

        ASSERT_TRUE (p.canUndo());
        ASSERT_TRUE (p.undo());
        // expectSameState is used instead of exact equality because this instance still holds
        // fresh defaults, which undo restores only to the nearest value.
        expectSameState (values (p), before);
        EXPECT_EQ (p.getUiState().presetIndex, -1);
        EXPECT_NE (p.getUiState().userPreset, nullptr);
        EXPECT_FALSE (p.canUndo()); // the whole load was one step
    }
}

// Loading the same factory preset again changes nothing: no gesture and no second undo step. Undo
// of the load brings back every earlier value exactly.
TEST_F (PresetLoaderTest, RepeatedFactoryLoadIsOneUndoStep)
{
    for (int index : { 0, 1, 2, 3, 4, 5, 9 })
    {
        SCOPED_TRACE (index);
        RoomProcessor p;
        for (auto* parameter : allParams (p))
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.9f : 0.1f);
        const auto scrambled = values (p);
        p.loadFactoryPreset (index);
        const auto loaded = values (p);

        // The log starts counting gestures here, so only the second, repeated load is measured.
        GestureLog gestures (p);
        p.loadFactoryPreset (index);
        EXPECT_EQ (gestures.total(), 0);
        EXPECT_EQ (values (p), loaded);

        ASSERT_TRUE (p.undo());
        EXPECT_FALSE (p.canUndo()); // the second load recorded nothing
        EXPECT_EQ (values (p), scrambled); // undo restores every value exactly
    }
}

TEST_F (PresetLoaderTest, FactoryPresetZeroOnAFreshInstanceChangesNothing)
{
    RoomProcessor p;
    GestureLog gestures (p);
    // A fresh instance already matches factory preset 0, so the load finds nothing to change,
    // sends no gesture and records no undo step.
    p.loadFactoryPreset (0);
    EXPECT_EQ (gestures.total(), 0);
    EXPECT_FALSE (p.canUndo());
    EXPECT_EQ (p.getUiState().presetIndex, 0);
}

TEST_F (PresetLoaderTest, FactoryLoadKeepsBypassAndIgnoresTheSourceLock)
{
    RoomProcessor p;
    // Bypass is switched on and the source lock is set, to show that a factory load leaves the
    // first alone and ignores the second.
    setPlain (p, ids::kBypass, 1.0f);
    auto ui = p.getUiState();
    ui.sourceLock = true;
    p.applyUiState (ui);
    p.loadFactoryPreset (5);
    EXPECT_EQ (plainValue (p, ids::kBypass), 1.0f);
    // The source position still follows the preset even though the source lock is set. A tolerance
    // is allowed because the value passes through the normalised range.
    EXPECT_NEAR (plainValue (p, ids::kSourceYM), kFactoryPresets[5].sourceYM, 1.0e-5f);
}

TEST_F (PresetLoaderTest, MixLockKeepsTheMixForFactoryAndUserPresets)
{
    RoomProcessor saver;
    setPlain (saver, ids::kMixPct, 70.0f);
    const auto file = save (saver, "Wet");

    for (bool locked : { false, true })
    {
        SCOPED_TRACE (locked);
        RoomProcessor p;
        setPlain (p, ids::kMixPct, 33.0f);
        const auto mixBefore = plainValue (p, ids::kMixPct);
        setMixLock (p, locked);
        // Unlocked, factory preset 9 sets the mix to 100; locked, the mix stays at the 33 set
        // before the load.
        p.loadFactoryPreset (9);
        EXPECT_EQ (plainValue (p, ids::kMixPct), locked ? mixBefore : 100.0f);

        // The mix is reset because the unlocked factory load changed it, and the user load must
        // start from the same value in both cases.
        setPlain (p, ids::kMixPct, 33.0f);
        ASSERT_TRUE (p.loadUserPreset (file).wasOk());
        // The user preset carries a mix of 70, which is applied only when the lock is off.
        EXPECT_NEAR (plainValue (p, ids::kMixPct), locked ? mixBefore : 70.0f, 1.0e-4f);
    }
}

TEST_F (PresetLoaderTest, FactoryLoadOffTheMessageThreadMakesNoUndoStep)
{
    RoomProcessor p;
    // The load runs on a plain std::thread. The parameters and the index still change, but no undo
    // step is recorded.
    std::thread ([&] { p.loadFactoryPreset (4); }).join();
    EXPECT_EQ (p.getUiState().presetIndex, 4);
    EXPECT_FLOAT_EQ (plainValue (p, ids::kRoomWidthM), 4.5f);
    EXPECT_FALSE (p.canUndo());
}

TEST_F (PresetLoaderTest, UserLoadIsOneUndoStepRestoringThePreviousPreset)
{
    RoomProcessor source;
    setPlain (source, ids::kDecayS, 3.0f);
    setPlain (source, bandParamId (2, ids::kBandGainDb), -6.0f);
    const auto file = save (source, "Big Room");

    RoomProcessor p;
    // A factory load comes first, so undo can be shown to bring back index 2 and the history holds
    // exactly two steps.
    p.loadFactoryPreset (2);
    const auto before = values (p);
    GestureLog gestures (p);
    const auto r = p.loadUserPreset (file);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    // A user load goes through host gestures, unlike a repeated factory load, which sends none.
    EXPECT_GT (gestures.total(), 0);
    EXPECT_EQ (p.getUiState().presetIndex, -1);
    ASSERT_NE (p.getUiState().userPreset, nullptr);
    EXPECT_EQ (p.getUiState().userPreset->name, "Big Room");
    EXPECT_NEAR (plainValue (p, ids::kDecayS), 3.0f, 1.0e-5f);
    EXPECT_NEAR (plainValue (p, bandParamId (2, ids::kBandGainDb)), -6.0f, 1.0e-5f);

    ASSERT_TRUE (p.undo());
    expectSameState (values (p), before);
    EXPECT_EQ (p.getUiState().presetIndex, 2);
    EXPECT_EQ (p.getUiState().userPreset, nullptr);
    ASSERT_TRUE (p.undo()); // the factory load before it
    EXPECT_FALSE (p.canUndo());
}

TEST_F (PresetLoaderTest, UserLoadRefusals)
{
    RoomProcessor source;
    const auto good = save (source, "Good");
    // The root element has no attributes and no parameter children, so the reader refuses it as
    // unsupported.
    const auto bad = testing::writeFile (temp.child ("bad.qvroompreset"), "<UlvenmarkeRoomPreset/>");

    RoomProcessor p;
    setPlain (p, ids::kDiffusionPct, 77.0f);
    const auto before = values (p);
    // Each refusal must return its exact message and leave the values, preset index 0 and an empty
    // undo history.
    const auto check = [&] (const juce::Result& r, const char* message)
    {
        EXPECT_EQ (r.getErrorMessage(), message);
        EXPECT_EQ (values (p), before);
        EXPECT_EQ (p.getUiState().presetIndex, 0);
        EXPECT_FALSE (p.canUndo());
    };

    juce::Result offThread = juce::Result::ok();
    std::thread ([&] { offThread = p.loadUserPreset (good); }).join();
    check (offThread, "Preset loading requires the message thread.");

    auto& knob = param (p, ids::kDecayS);
    // An open gesture on any parameter blocks loading. The gesture is ended afterwards so the
    // later checks stay independent.
    knob.beginChangeGesture();
    check (p.loadUserPreset (good), "Finish the current control edit before loading.");
    knob.endChangeGesture();

    // An open history transaction blocks loading with the same message as an open gesture.
    p.getHistory().beginTransaction();
    check (p.loadUserPreset (good), "Finish the current control edit before loading.");
    p.getHistory().endTransaction();

    check (p.loadUserPreset (bad), "Unsupported or incomplete QV Room preset.");
    check (p.loadUserPreset (temp.child ("absent.qvroompreset")), "Preset is missing or is not a regular file.");
}

TEST_F (PresetLoaderTest, SaveWritesEveryParameterButBypassAndMakesThePresetCurrent)
{
    RoomProcessor p;
    // A load followed by undo leaves known values and an empty history. Index 7 is then set
    // directly, so undo of the save can be seen to restore it.
    p.loadFactoryPreset (1);
    ASSERT_TRUE (p.undo()); // leave an empty history with a known state
    p.getUiStateStore().exchangePresetIndex (7);

    const auto file = save (p, "Big Room");
    // After the save, the folder lock file is left behind in the preset folder.
    EXPECT_TRUE (folder.getChildFile (".qvroom-preset-bank.lock").existsAsFile());

    auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    std::set<juce::String> ids;
    for (auto* child : xml->getChildIterator())
        ids.insert (child->getStringAttribute ("id"));
    // There are 81 children with 81 distinct ids and none of them is bypass, so every saved
    // parameter appears exactly once.
    EXPECT_EQ (xml->getNumChildElements(), 81);
    EXPECT_EQ (ids.size(), 81u);
    EXPECT_EQ (ids.count (ids::kBypass), 0u);

    EXPECT_EQ (p.getUiState().presetIndex, -1);
    ASSERT_NE (p.getUiState().userPreset, nullptr);
    EXPECT_EQ (p.getUiState().userPreset->name, "Big Room");
    EXPECT_EQ (p.getUiState().userPreset->values.size(), 81u);

    ASSERT_TRUE (p.undo()); // undo restores the previous current preset, not the file
    EXPECT_EQ (p.getUiState().presetIndex, 7);
    EXPECT_EQ (p.getUiState().userPreset, nullptr);
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (PresetLoaderTest, SaveRefusals)
{
    RoomProcessor p;
    juce::Result offThread = juce::Result::ok();
    std::thread ([&] { offThread = p.saveUserPreset (folder, "Big Room", false, nullptr); }).join();
    EXPECT_EQ (offThread.getErrorMessage(), "Preset saving requires the message thread.");

    auto& knob = param (p, ids::kMixPct);
    knob.beginChangeGesture();
    EXPECT_EQ (p.saveUserPreset (folder, "Big Room", false, nullptr).getErrorMessage(),
               "Finish the current control edit before saving.");
    knob.endChangeGesture();

    // The trailing space makes the name invalid, and the refusal comes before the folder is
    // created. Index 0 and the empty history show that none of the refusals changed anything.
    EXPECT_EQ (p.saveUserPreset (folder, "Big Room ", false, nullptr).getErrorMessage(), "Invalid preset name.");
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (p.getUiState().presetIndex, 0);
    EXPECT_FALSE (p.canUndo());

    save (p, "Big Room");
    EXPECT_EQ (p.saveUserPreset (folder, "Big Room", false, nullptr).getErrorMessage(),
               "A preset with this name already exists.");
    // Even with confirmation, a name that differs only in case from an existing preset is refused,
    // with a message of its own.
    EXPECT_EQ (p.saveUserPreset (folder, "big room", true, nullptr).getErrorMessage(),
               "A preset with this name already exists with different capitalization.");
}

// Save, then load into a fresh instance: every parameter value comes back identical, including
// range starts that are not exact in binary (height 2.1 m, decay 0.1 s).
TEST_F (PresetLoaderTest, SavedPresetLoadsBackIdentically)
{
    // The seed is fixed, so each run draws the same random states.
    qv::test::SeededRandom rng (7u);
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        RoomProcessor original;
        for (auto* parameter : allParams (original))
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            // Bypass is skipped because it is not written to a preset.
            if (ranged->paramID == ids::kBypass)
                continue;
            // Every other parameter gets a random normalised value in [0, 1].
            parameter->setValueNotifyingHost (rng.uniform (0.0f, 1.0f));
        }
        if (round == 0)
        {
            // Round 0 forces the range starts that are inexact in binary and checks that they read
            // back exactly before the save.
            setPlain (original, ids::kRoomHeightM, 2.1f);
            setPlain (original, ids::kDecayS, 0.1f);
            EXPECT_EQ (plainValue (original, ids::kRoomHeightM), 2.1f);
            EXPECT_EQ (plainValue (original, ids::kDecayS), 0.1f);
        }
        const auto name = "Round " + juce::String (round);
        const auto file = save (original, name);

        RoomProcessor loaded;
        const auto r = loaded.loadUserPreset (file);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        auto a = values (original), b = values (loaded);
        a[22] = b[22] = 0.0f; // bypass is not part of a preset
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ (a[i], b[i]) << dynamic_cast<juce::RangedAudioParameter*> (allParams (loaded)[(int) i])->paramID;

        // The current preset of both is the same content.
        EXPECT_EQ (original.getUiState().userPreset->values, loaded.getUiState().userPreset->values);
    }
}
} // namespace qv::room
