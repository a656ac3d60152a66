/*
 * Drives a knob and a line slider through synthetic keys, presses, drags, double-clicks and wheel
 * moves, all against a real processor. It then checks the parameter values, the gesture log and
 * the undo history that result. The fixture binds the knob to the decay parameter. It points every
 * slider's onBeforeStep at the bridge's coalesced edit and counts entry requests in `entries`. A
 * manual clock decides when a burst of key or wheel steps ends, so tests advance it between steps
 * and once more before counting undo steps. Values are read in normalised 0..1 units through norm,
 * or in plain units through the bridge.
 */
#include "support/ParameterProbe.h"
#include "support/UiTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/RoomBridge.h"
#include "ui/RoomKnob.h"
#include "ui/RoomLineSlider.h"

#include <gtest/gtest.h>

namespace
{
namespace ids = qv::room::ids;
using qv::room::ui::GestureScope;
using qv::room::ui::ManualClock;
using qv::room::ui::RoomKnob;
using qv::room::ui::RoomLineSlider;
using qv::room::ui::RoomSlider;
using KP = juce::KeyPress;
using MK = juce::ModifierKeys;

// Added to every press and drag so the slider sees a primary-button gesture; release passes no
// buttons, as a real pointer does once the button is up.
constexpr int kLeft = MK::leftButtonModifier;

// Members are built in the order declared, so the bridge is built after the processor it wraps,
// and the sandbox and clock exist before both.
struct SliderFixture : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    ManualClock clock;
    qv::room::RoomProcessor processor;
    qv::room::ui::RoomBridge bridge { processor };
    RoomKnob knob;
    RoomLineSlider line;
    // Counts calls to onRequestEntry, which fires on plain Return and on a double-click.
    int entries = 0;

    // param returns the bound parameter object; norm reads it in normalised units, so 0.5 is
    // mid-range whatever the plain range is.
    juce::RangedAudioParameter& param (const char* id) { return *bridge.getParameter (id); }
    float norm (const char* id) { return param (id).getValue(); }

    void SetUp() override
    {
        // 58 x 58 puts the knob's centre at (29, 29), where most presses below land.
        knob.setBounds (0, 0, 58, 58);
        // The line slider is 24 px high, so y = 12 is its vertical centre.
        line.setBounds (0, 0, 191, 24);
        // Both sliders are cast to the shared base so one initialiser list can hold them.
        for (RoomSlider* s : { (RoomSlider*) &knob, (RoomSlider*) &line })
        {
            // Each step first joins the bridge's coalesced edit, which is what lets a key or wheel
            // burst become a single undo step in the tests below.
            s->onBeforeStep = [this] { bridge.beginCoalescedEdit(); };
            s->onRequestEntry = [this] { ++entries; };
        }
        // The knob starts on decay; tests that need another parameter rebind it.
        knob.bind (param (ids::kDecayS));
    }

    // One key step on the knob; returns whether it was handled.
    bool key (int code, int mods = 0) { return knob.keyPressed (qv::test::keyPress (code, mods)); }

    // The click count is passed through so doubleClick can mark its second press with 2.
    static void press (RoomSlider& s, juce::Point<float> at, int mods, int clicks)
    {
        s.mouseDown (qv::test::mouseEventAt (s, at, MK (mods | kLeft), clicks));
    }
    static void drag (RoomSlider& s, juce::Point<float> at, int mods = 0)
    {
        s.mouseDrag (qv::test::mouseEventAt (s, at, MK (mods | kLeft)));
    }
    static void release (RoomSlider& s, juce::Point<float> at, int clicks = 1)
    {
        s.mouseUp (qv::test::mouseEventAt (s, at, MK(), clicks));
    }

    // The event order JUCE 7 delivers for a double-click: the second press, its drags and its
    // release come before mouseDoubleClick.
    static void doubleClick (RoomSlider& s, juce::Point<float> at, juce::Point<float> moveDuringSecond)
    {
        press (s, at, 0, 1);
        release (s, at);
        press (s, at, 0, 2);
        drag (s, at + moveDuringSecond);
        release (s, at + moveDuringSecond, 2);
        // mouseDoubleClick arrives only after the second press, drag and release, so the slider
        // has to leave untouched whatever that second press and drag would otherwise have done.
        s.mouseDoubleClick (qv::test::mouseEventAt (s, at + moveDuringSecond, MK(), 2));
    }

    // Wheel events need a timestamp, so the MouseEvent is built by hand with time 1,000,000 ms
    // plus eventMs; for example, i * 290 gives 1,000,000, 1,000,290, 1,000,580 and so on.
    void wheel (RoomSlider& s, float deltaY, int eventMs)
    {
        const auto t = juce::Time (1'000'000 + eventMs);
        const juce::Point<float> at (10.0f, 10.0f);
        juce::MouseWheelDetails w;
        w.deltaX = 0.0f;
        w.deltaY = deltaY;
        w.isReversed = false;
        w.isSmooth = false;
        w.isInertial = false;
        s.mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f,
                                            0.0f, 0.0f, &s, &s, t, at, t, 0, false),
                          w);
    }
};

// Steps are in normalised units: arrows move 0.01, Shift arrows 0.001, Page keys 0.1, and Home and
// End jump to the ends. Steps clamp at the range, so 0.995 + 0.01 gives 1.0 and 0.05 - 0.1 gives
// 0.0.
TEST_F (SliderFixture, KeysStepTheDecayInNormalisedUnits)
{
    const struct
    {
        const char* name;
        int code, mods;
        float from, to;
    } cases[] = {
        { "Up", KP::upKey, 0, 0.5f, 0.51f },
        { "Right", KP::rightKey, 0, 0.5f, 0.51f },
        { "Shift+Up", KP::upKey, MK::shiftModifier, 0.5f, 0.501f },
        { "Down", KP::downKey, 0, 0.5f, 0.49f },
        { "Shift+Left", KP::leftKey, MK::shiftModifier, 0.5f, 0.499f },
        { "Page Up", KP::pageUpKey, 0, 0.5f, 0.6f },
        { "Page Down", KP::pageDownKey, 0, 0.5f, 0.4f },
        { "Home", KP::homeKey, 0, 0.5f, 0.0f },
        { "End", KP::endKey, 0, 0.5f, 1.0f },
        { "Up at the top", KP::upKey, 0, 0.995f, 1.0f },
        { "Page Down at the bottom", KP::pageDownKey, 0, 0.05f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case restarts from its own value so earlier cases do not carry over.
        param (ids::kDecayS).setValueNotifyingHost (c.from);
        EXPECT_TRUE (key (c.code, c.mods));
        EXPECT_NEAR (norm (ids::kDecayS), c.to, 2.0e-5f);
    }
    // A plain letter is not a step key and must be passed on.
    EXPECT_FALSE (key ('a'));
}

// For a choice parameter, arrows move one choice and Page keys three, with clamping at both ends.
// Traced from 0: Up 1, Page Up 4, Page Up 7 clamps to 6, Down 5, Page Down 2, Left 1, Page Down -2
// clamps to 0, End 6.
TEST_F (SliderFixture, KeysStepAChoiceByOneOrThreeChoices)
{
    knob.bind (param (ids::kPredelayNote));
    param (ids::kPredelayNote).setValueNotifyingHost (0.0f);
    // Reads the plain choice index through the bridge and rounds it, because the value is a float.
    const auto choice = [this] { return std::lround (bridge.getParameterValue (ids::kPredelayNote)); };
    const std::pair<int, long> steps[] = { { KP::upKey, 1 },      { KP::pageUpKey, 4 },   { KP::pageUpKey, 6 },
                                           { KP::downKey, 5 },    { KP::pageDownKey, 2 }, { KP::leftKey, 1 },
                                           { KP::pageDownKey, 0 }, { KP::endKey, 6 } };
    for (const auto& [code, expected] : steps)
    {
        EXPECT_TRUE (key (code, MK::shiftModifier)); // Shift makes no finer step for choices
        EXPECT_EQ (choice(), expected);
    }
}

// Key combinations with Ctrl or Alt return false and change nothing, so parent components can use
// them. Plain Return is handled only while an entry handler is set, and a knob with no parameter
// handles no keys.
TEST_F (SliderFixture, CtrlAndAltKeysAreLeftToTheParents)
{
    const float before = norm (ids::kDecayS);
    EXPECT_FALSE (knob.keyPressed (qv::test::ctrlZ()));
    EXPECT_FALSE (key (KP::upKey, MK::ctrlModifier));
    EXPECT_FALSE (key (KP::upKey, MK::altModifier));
    EXPECT_FALSE (key (KP::returnKey, MK::ctrlModifier));
    EXPECT_EQ (norm (ids::kDecayS), before);
    EXPECT_EQ (entries, 0);

    EXPECT_TRUE (key (KP::returnKey));
    EXPECT_EQ (entries, 1);
    knob.onRequestEntry = nullptr;
    EXPECT_FALSE (key (KP::returnKey));

    RoomKnob unbound;
    EXPECT_FALSE (unbound.keyPressed (qv::test::keyPress (KP::upKey)));
}

// Four Up presses 250 ms apart stay in one burst. The 250 + 400 = 650 ms pause before Down starts
// a second burst, and the last 400 ms closes that one, so undoAll counts 2.
TEST_F (SliderFixture, AKeyBurstIsOneUndoStepAndAPauseStartsAnother)
{
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (key (KP::upKey));
        clock.advanceBy (250.0);
    }
    clock.advanceBy (400.0);
    EXPECT_TRUE (key (KP::downKey));
    clock.advanceBy (400.0);
    EXPECT_EQ (qv::test::undoAll (processor), 2);
}

// Five wheel notches 290 ms apart form one burst. Each notch of deltaY 0.1 is expected to move
// 0.015 normalised, 0.075 in all. After 300 ms of quiet the burst has closed, one undo returns to
// the start, and a second undo finds nothing.
TEST_F (SliderFixture, AWheelBurstWithGapsUnder300MsIsOneUndoStep)
{
    const float start = norm (ids::kDecayS);
    for (int i = 0; i < 5; ++i)
    {
        wheel (knob, 0.1f, i * 290);
        clock.advanceBy (290.0);
    }
    EXPECT_NEAR (norm (ids::kDecayS), start + 5 * 0.015f, 1.0e-4f);
    clock.advanceBy (300.0);
    EXPECT_FALSE (bridge.isCoalescing());
    EXPECT_TRUE (processor.undo());
    EXPECT_NEAR (norm (ids::kDecayS), start, 1.0e-6f);
    EXPECT_FALSE (processor.undo());
}

TEST_F (SliderFixture, CtrlClickResetsToTheDefaultAsOneUndoStep)
{
    {
        // The scope bounds a gesture, so setting 3.0 lands as its own undo step before the probe
        // starts logging.
        const GestureScope scope (bridge, { ids::kDecayS });
        bridge.setParameterValue (ids::kDecayS, 3.0f);
    }
    qv::test::ParameterProbe probe (processor, { ids::kDecayS });
    // Ctrl-click resets at the press itself, not at the release.
    press (knob, { 29.0f, 29.0f }, MK::ctrlModifier, 1);
    EXPECT_NEAR (bridge.getParameterValue (ids::kDecayS), bridge.getParameterDefault (ids::kDecayS), 1.0e-4f);
    drag (knob, { 29.0f, 0.0f }, MK::ctrlModifier); // moving before the release changes nothing
    release (knob, { 29.0f, 0.0f });
    EXPECT_NEAR (bridge.getParameterValue (ids::kDecayS), bridge.getParameterDefault (ids::kDecayS), 1.0e-4f);
    // The reset is logged as one begin, one value and one end, with no values from the drag.
    EXPECT_EQ (probe.log, (std::vector<std::string> { "begin decay_s", "value decay_s", "end decay_s" }));

    EXPECT_TRUE (processor.undo());
    EXPECT_NEAR (bridge.getParameterValue (ids::kDecayS), 3.0f, 1.0e-4f);
    // After undoing the reset, only the step that set 3.0 remains.
    EXPECT_EQ (qv::test::undoAll (processor), 1);
}

// With the right button, Ctrl does not trigger a reset and none is left pending for the release.
TEST_F (SliderFixture, CtrlRightClickIsAnOrdinaryRightClick)
{
    bridge.setParameterValue (ids::kDecayS, 3.0f);
    knob.mouseDown (qv::test::mouseEventAt (knob, { 29.0f, 29.0f }, MK (MK::ctrlModifier | MK::rightButtonModifier)));
    knob.mouseUp (qv::test::mouseEventAt (knob, { 29.0f, 29.0f }));
    EXPECT_NEAR (bridge.getParameterValue (ids::kDecayS), 3.0f, 1.0e-4f);
    EXPECT_FALSE (knob.isResetPending());
}

TEST_F (SliderFixture, ADoubleClickAsksForEntryAndMovesNothing)
{
    // The knob's second press moves up 30 pixels; the line slider's press lands far from its thumb
    // and its second press moves right.
    const struct
    {
        const char* name;
        RoomSlider* slider;
        const char* id;
        juce::Point<float> at, move;
    } cases[] = { { "knob", &knob, ids::kDecayS, { 29.0f, 29.0f }, { 0.0f, -30.0f } },
                  { "line", &line, ids::kOutputDb, { 20.0f, 12.0f }, { 40.0f, 0.0f } } };
    // The line slider is bound only here; the knob keeps decay from SetUp.
    line.bind (param (ids::kOutputDb));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        entries = 0;
        const float before = norm (c.id);
        qv::test::ParameterProbe probe (processor, { c.id });
        doubleClick (*c.slider, c.at, c.move);
        EXPECT_EQ (entries, 1);
        EXPECT_EQ (norm (c.id), before);
        // The probe must see no value notification at all, not just an unchanged end value.
        EXPECT_EQ (probe.count (std::string ("value ") + c.id), 0);
        EXPECT_FALSE (processor.canUndo());
    }
}

// Without an entry handler, the double-click still does not fall back to resetting the value.
TEST_F (SliderFixture, WithoutEntryADoubleClickDoesNotResetEither)
{
    bridge.setParameterValue (ids::kDecayS, 3.0f);
    knob.onRequestEntry = nullptr;
    doubleClick (knob, { 29.0f, 29.0f }, {});
    EXPECT_NEAR (bridge.getParameterValue (ids::kDecayS), 3.0f, 1.0e-4f);
}

// Pressing at x = 180, far from the thumb, does not move the value. A drag then moves it by the
// same share of the track the pointer crossed: 10% of the track gives +0.1 ± 0.005.
TEST_F (SliderFixture, TheLineSliderDoesNotJumpToThePressButDragsWithThePointer)
{
    line.bind (param (ids::kDiffusionPct));
    line.matchDragToTrack();
    const float before = norm (ids::kDiffusionPct);
    press (line, { 180.0f, 12.0f }, 0, 1);
    EXPECT_EQ (norm (ids::kDiffusionPct), before);

    // The thumb moves as far as the pointer: the track is the width less the thumb's room at
    // either end.
    const float track = (float) line.getLookAndFeel().getSliderLayout (line).sliderBounds.getWidth();
    drag (line, { 180.0f + track * 0.1f, 12.0f });
    release (line, { 180.0f + track * 0.1f, 12.0f });
    EXPECT_NEAR (norm (ids::kDiffusionPct), before + 0.1f, 0.005f);
    EXPECT_EQ (qv::test::undoAll (processor), 1);
}

// 200 px of vertical drag covers the whole range, so 100 px up from 0 lands near 0.5. The five 20
// px drags must still open and close one gesture and leave one undo step.
TEST_F (SliderFixture, AVerticalDragOf200PixelsCoversTheRangeInOneGesture)
{
    param (ids::kDecayS).setValueNotifyingHost (0.0f);
    qv::test::ParameterProbe probe (processor, { ids::kDecayS });
    press (knob, { 29.0f, 29.0f }, 0, 1);
    for (int dy = 20; dy <= 100; dy += 20)
        drag (knob, { 29.0f, 29.0f - (float) dy });
    release (knob, { 29.0f, -71.0f });
    EXPECT_NEAR (norm (ids::kDecayS), 0.5f, 0.01f);
    EXPECT_EQ (probe.count ("begin decay_s"), 1);
    EXPECT_EQ (probe.count ("end decay_s"), 1);
    EXPECT_EQ (qv::test::undoAll (processor), 1);
}

// Rebinding mid-drag closes the old parameter's gesture at once. Later drags and the release reach
// neither parameter, and only a new press starts dragging the new one. undoAll counts 2: the
// predelay_ms drag and the predelay_note drag.
TEST_F (SliderFixture, RebindingDuringADragEndsItAndTheRestOfTheDragIsIgnored)
{
    knob.bind (param (ids::kPredelayMs));
    qv::test::ParameterProbe probe (processor, { ids::kPredelayMs, ids::kPredelayNote });
    const float noteBefore = norm (ids::kPredelayNote);

    press (knob, { 29.0f, 29.0f }, 0, 1);
    drag (knob, { 29.0f, 9.0f });
    const float msDragged = norm (ids::kPredelayMs);
    EXPECT_GT (msDragged, 0.05f);

    knob.bind (param (ids::kPredelayNote)); // predelay_sync switched by the host mid-drag
    EXPECT_EQ (probe.count ("end predelay_ms"), 1);
    EXPECT_FALSE (processor.getHistory().isEditOpen());

    drag (knob, { 29.0f, -40.0f });
    drag (knob, { 29.0f, -90.0f });
    release (knob, { 29.0f, -90.0f });
    EXPECT_EQ (norm (ids::kPredelayNote), noteBefore);
    EXPECT_EQ (norm (ids::kPredelayMs), msDragged);
    EXPECT_EQ (probe.count ("begin predelay_note"), 0);
    EXPECT_EQ (probe.count ("value predelay_note"), 0);

    // The next real press drags the new parameter.
    press (knob, { 29.0f, 29.0f }, 0, 1);
    drag (knob, { 29.0f, -71.0f });
    release (knob, { 29.0f, -71.0f });
    EXPECT_GT (norm (ids::kPredelayNote), noteBefore);
    EXPECT_EQ (probe.count ("begin predelay_note"), 1);
    EXPECT_EQ (qv::test::undoAll (processor), 2);
}

// Rebinding the parameter already bound keeps the drag alive. From 0.2, two 20 px moves (40 px)
// give 0.2 + 40 / 200 = 0.4, and the gesture ends only at the release.
TEST_F (SliderFixture, BindingTheSameParameterKeepsTheDrag)
{
    qv::test::ParameterProbe probe (processor, { ids::kDecayS });
    param (ids::kDecayS).setValueNotifyingHost (0.2f);
    press (knob, { 29.0f, 29.0f }, 0, 1);
    drag (knob, { 29.0f, 9.0f });
    knob.bind (param (ids::kDecayS));
    drag (knob, { 29.0f, -11.0f });
    EXPECT_NEAR (norm (ids::kDecayS), 0.4f, 0.01f);
    EXPECT_EQ (probe.count ("end decay_s"), 0);
    release (knob, { 29.0f, -11.0f });
    EXPECT_EQ (probe.count ("end decay_s"), 1);
}

// Destroying a slider mid-drag must end its gesture, so no history edit stays open and the drag is
// one undo step.
TEST_F (SliderFixture, DestroyingASliderMidDragClosesItsGesture)
{
    auto doomed = std::make_unique<RoomKnob>();
    doomed->setBounds (0, 0, 58, 58);
    doomed->bind (param (ids::kMixPct));
    press (*doomed, { 29.0f, 29.0f }, 0, 1);
    drag (*doomed, { 29.0f, 0.0f });
    EXPECT_TRUE (processor.getHistory().isEditOpen());
    doomed.reset();
    EXPECT_FALSE (processor.getHistory().isEditOpen());
    EXPECT_EQ (qv::test::undoAll (processor), 1);
}

// Focus given by a mouse click does not count as keyboard focus; focus from Tab or set directly
// does, and losing focus clears it.
TEST_F (SliderFixture, OnlyFocusNotGivenByAClickCountsAsKeyboardFocus)
{
    knob.focusGained (juce::Component::focusChangedByMouseClick);
    EXPECT_FALSE (knob.isKeyboardFocused());
    knob.focusGained (juce::Component::focusChangedByTabKey);
    EXPECT_TRUE (knob.isKeyboardFocused());
    knob.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_FALSE (knob.isKeyboardFocused());
    knob.focusGained (juce::Component::focusChangedDirectly);
    EXPECT_TRUE (knob.isKeyboardFocused());
}
} // namespace
