/*
 * Tests the bridge between the editor views and the processor's parameters. It covers value
 * snapping and clamping, onChange notification, undo grouping of key edits under a manually driven
 * clock, gesture scopes, factory presets with the modified-from-preset flag, and the Eyring decay
 * estimate. The fixture builds a real processor inside a preferences sandbox and counts onChange
 * calls. keyEdit reproduces one keyboard edit: it opens or extends a coalesced edit, opens a
 * gesture scope for the parameter, sets the value, and closes the scope when the function returns.
 */
#include "support/UiTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/RoomBridge.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using qv::room::RoomProcessor;
using qv::room::ui::GestureScope;
using qv::room::ui::ManualClock;
using qv::room::ui::RoomBridge;
using qv::room::ui::RoomParams;

// Counts value changes and records gesture starts and ends of the parameters it listens to.
struct ParameterProbe final : juce::AudioProcessorParameter::Listener
{
    // Counts every value change and records each gesture edge together with the parameter's index.
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int index, bool starting) override { gestures.push_back ({ index, starting }); }
    int changes = 0;
    std::vector<std::pair<int, bool>> gestures;
};

struct BridgeFixture : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    RoomProcessor processor;
    // The bridge is declared after the processor, so it is built after it and destroyed before it.
    RoomBridge bridge { processor };
    int notified = 0;

    void SetUp() override { bridge.onChange = [this] { ++notified; }; }

    // One keyboard edit as the views make it.
    void keyEdit (const char* id, float value)
    {
        bridge.beginCoalescedEdit();
        // The scope is destroyed when keyEdit returns, which ends the gesture after the value has
        // been set.
        const GestureScope scope (bridge, { id });
        bridge.setParameterValue (id, value);
    }
};

TEST (NaturalDecay, EyringEstimateOfThreeRooms)
{
    const struct
    {
        double w, d, h;
        const char* surface;
        double seconds;
    } rooms[] = { { 6, 7, 3, "timber", 0.7182 }, { 14, 20, 8, "plaster", 3.9177 }, { 2.4, 2.2, 2.4, "treated", 0.1621 } };
    for (const auto& r : rooms)
    {
        SCOPED_TRACE (r.surface);
        RoomParams p;
        p.widthM = r.w;
        p.depthM = r.d;
        p.heightM = r.h;
        p.surface = r.surface;
        EXPECT_NEAR (qv::room::ui::naturalDecayOf (p), r.seconds, 1.0e-4);
    }
}

TEST_F (BridgeFixture, SetParameterValueSnapsAndClampsToTheRange)
{
    const struct
    {
        const char* id;
        float value, expected;
    } cases[] = { { "surfaces", 2.6f, 3.0f }, { "diffusion_pct", 150.0f, 100.0f }, { "diffusion_pct", -5.0f, 0.0f },
                  { "post3_slope_db", 31.0f, 30.0f }, { "room_width_m", 1.0f, 2.0f }, { "listener_mic", 7.0f, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        bridge.setParameterValue (c.id, c.value);
        EXPECT_FLOAT_EQ (bridge.getParameterValue (c.id), c.expected);
    }
    // An unknown id yields nullptr.
    EXPECT_EQ (bridge.getParameter ("no_such_id"), nullptr);
    bridge.setParameterValue ("no_such_id", 1.0f); // ignored
}

TEST_F (BridgeFixture, SettingTheCurrentValueAgainNotifiesNoListener)
{
    ParameterProbe probe;
    for (auto* p : bridge.getParameters())
        p->addListener (&probe);
    for (auto* p : bridge.getParameters())
        bridge.setParameterValue (p->getParameterID(), bridge.getParameterValue (p->getParameterID()));
    for (auto* p : bridge.getParameters())
        p->removeListener (&probe);
    EXPECT_EQ (probe.changes, 0);
    EXPECT_EQ (bridge.getParameters().size(), 82u);
}

TEST_F (BridgeFixture, KeyEditsCloserThanThePauseAreOneUndoStep)
{
    // The coalescing pause is measured on this clock, so it has to exist before the edits are
    // made.
    ManualClock clock;
    keyEdit ("diffusion_pct", 50.0f);
    // The second edit comes 200 after the first and extends the open edit. The edit stays open 299
    // after the last change and closes at exactly 300.
    clock.advanceBy (200.0);
    keyEdit ("diffusion_pct", 60.0f);
    EXPECT_TRUE (bridge.isCoalescing());
    clock.advanceBy (299.0);
    EXPECT_TRUE (bridge.isCoalescing());
    clock.advanceBy (1.0);
    EXPECT_FALSE (bridge.isCoalescing());

    bridge.undo();
    // Both edits undo as one step, back to the starting value of 40.
    EXPECT_FLOAT_EQ (bridge.getParameterValue ("diffusion_pct"), 40.0f);
    EXPECT_FALSE (bridge.canUndo());
}

TEST_F (BridgeFixture, KeyEditsFurtherApartThanThePauseAreTwoUndoSteps)
{
    ManualClock clock;
    keyEdit ("diffusion_pct", 50.0f);
    // At 400 apart, the first edit has closed before the second begins, and the extra 300 closes
    // the second, giving two undo steps: 60 to 50, then 50 to 40.
    clock.advanceBy (400.0);
    keyEdit ("diffusion_pct", 60.0f);
    clock.advanceBy (300.0);

    bridge.undo();
    EXPECT_FLOAT_EQ (bridge.getParameterValue ("diffusion_pct"), 50.0f);
    bridge.undo();
    EXPECT_FLOAT_EQ (bridge.getParameterValue ("diffusion_pct"), 40.0f);
}

TEST_F (BridgeFixture, AnOpenCoalescedEditCanBeUndoneAtOnce)
{
    ManualClock clock;
    EXPECT_FALSE (bridge.canUndo());
    keyEdit ("mix_pct", 70.0f);
    EXPECT_TRUE (bridge.canUndo()); // empty history, but the open edit will be a step
    EXPECT_FALSE (bridge.canRedo());

    notified = 0;
    bridge.undo(); // closes the edit (one onChange), then undoes exactly it (another)
    EXPECT_FALSE (bridge.isCoalescing());
    // This is mix's starting value.
    EXPECT_FLOAT_EQ (bridge.getParameterValue ("mix_pct"), 25.0f);
    EXPECT_EQ (notified, 2);
    EXPECT_TRUE (bridge.canRedo());
    EXPECT_FALSE (clock.getFiredCount() > 0); // nothing was left waiting to fire
}

TEST_F (BridgeFixture, ChangesFromAnotherThreadReachTheEditorAsOneOnChange)
{
    std::thread automation ([this] {
        for (auto* p : bridge.getParameters())
            p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.1f : 0.9f);
    });
    automation.join();
    EXPECT_EQ (notified, 0); // nothing runs on the other thread
    qv::test::pumpMessages (60);
    // Once messages are pumped, all the changes from the thread arrive as a single onChange.
    EXPECT_EQ (notified, 1);
}

TEST_F (BridgeFixture, GestureScopeBeginsAndEndsInGivenOrderAsOneStep)
{
    ParameterProbe probe;
    auto* width = bridge.getParameter ("room_width_m");
    auto* mix = bridge.getParameter ("mix_pct");
    width->addListener (&probe);
    mix->addListener (&probe);
    {
        // Gestures begin in the order given and end in that same order rather than reversed. The
        // whole scope makes one onChange and one undo step, which restores mix 25 and width 6.
        const GestureScope scope (bridge, { "mix_pct", "room_width_m" });
        bridge.setParameterValue ("mix_pct", 80.0f);
        bridge.setParameterValue ("room_width_m", 9.0f);
    }
    width->removeListener (&probe);
    mix->removeListener (&probe);

    const std::vector<std::pair<int, bool>> expected { { mix->getParameterIndex(), true },
                                                       { width->getParameterIndex(), true },
                                                       { mix->getParameterIndex(), false },
                                                       { width->getParameterIndex(), false } };
    EXPECT_EQ (probe.gestures, expected);
    EXPECT_EQ (notified, 1);

    bridge.undo();
    EXPECT_FLOAT_EQ (bridge.getParameterValue ("mix_pct"), 25.0f);
    EXPECT_FLOAT_EQ (bridge.getParameterValue ("room_width_m"), 6.0f);
    EXPECT_FALSE (bridge.canUndo());
}

TEST_F (BridgeFixture, FactoryPresetsAndTheModifiedMark)
{
    EXPECT_EQ (bridge.getNumFactoryPresets(), 12);
    EXPECT_EQ (bridge.getFactoryPresetName (1), "Vocal Booth");
    // There are 12 factory presets, indices 0..11, and index 12 names nothing.
    EXPECT_EQ (bridge.getFactoryPresetName (12), "");

    for (int bad : { 12, -1 })
    {
        bridge.loadFactoryPreset (bad);
        // Out-of-range indices load nothing: the change counter stays 0 and onChange does not
        // fire.
        EXPECT_EQ (bridge.getChangeCounter(), 0);
        EXPECT_EQ (notified, 0);
    }

    bridge.loadFactoryPreset (3);
    bridge.loadFactoryPreset (0);
    // Each successful load adds one to the change counter.
    EXPECT_EQ (bridge.getChangeCounter(), 2);
    EXPECT_EQ (bridge.getPresetIndex(), 0);
    EXPECT_FALSE (bridge.isModifiedFromPreset());

    bridge.setParameterValue ("bypass", 1.0f);
    // A bypass change does not mark the preset as modified.
    EXPECT_FALSE (bridge.isModifiedFromPreset());

    bridge.setMixLock (true);
    bridge.setParameterValue ("mix_pct", 90.0f);
    // While mix is locked, a changed mix does not count as a modification; once unlocked it does.
    EXPECT_FALSE (bridge.isModifiedFromPreset());

    bridge.setMixLock (false);
    EXPECT_TRUE (bridge.isModifiedFromPreset());

    auto ui = bridge.getUiState();
    ui.presetIndex = -1;
    // A preset index of -1 means no preset is loaded, which always reads as modified.
    processor.applyUiState (ui);
    EXPECT_TRUE (bridge.isModifiedFromPreset()); // no preset at all
}

TEST_F (BridgeFixture, ProcessorFactsBeforeThePrepare)
{
    // Before the processor is prepared, the sample rate reads 48000 and the room has its defaults
    // of width 6 and timber.
    EXPECT_EQ (bridge.getSampleRate(), 48000.0);
    const auto room = bridge.getRoomParams();
    EXPECT_DOUBLE_EQ (room.widthM, 6.0);
    EXPECT_EQ (room.surface, "timber");
    EXPECT_FALSE (bridge.isMixLocked());
    bridge.setLevelRange (24.0f);
    // The level range is stored in the UI state without triggering onChange.
    EXPECT_EQ (bridge.getUiState().levelRangeDb, 24.0f);
    EXPECT_EQ (notified, 0);
}
} // namespace
