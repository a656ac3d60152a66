/*
 * Tests a pill-shaped button and a toggle row by driving them with simulated clicks, key presses
 * and accessibility actions, and by sampling rendered pixels. One fixture binds a button to the
 * predelay-sync parameter of a real processor. It logs parameter gestures, value changes, state
 * callbacks and clicks into a single vector, so the order of all those events can be asserted.
 * Drawing checks render two buttons that differ only in label or glyph and count the pixels that
 * differ. Fill and knob checks compare sampled pixels with palette colours within a tolerance.
 */
#include "support/UiTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/FocusDrawing.h"
#include "ui/Glyphs.h"
#include "ui/PaletteProvider.h"
#include "ui/PillButton.h"
#include "ui/RoomBridge.h"
#include "ui/ToggleRow.h"

#include <gtest/gtest.h>

namespace
{
using qv::room::ui::PillButton;
using qv::room::ui::ToggleRow;
using KP = juce::KeyPress;

// Writes every gesture edge and value change of one parameter into a shared log.
struct GestureLog final : juce::AudioProcessorParameter::Listener
{
    // The log is held by reference, so the listener must not outlive the vector. In the fixture it
    // is declared after the vector, so it is destroyed first.
    explicit GestureLog (std::vector<std::string>& l) : log (l) {}
    // Values arrive normalised, and anything above 0.5 is logged as on.
    void parameterValueChanged (int, float v) override { log.push_back (v > 0.5f ? "value 1" : "value 0"); }
    void parameterGestureChanged (int, bool starting) override { log.push_back (starting ? "begin" : "end"); }
    std::vector<std::string>& log;
};

// Members are built in declaration order. The sandbox exists before the processor, and the
// processor exists before the parameter reference taken from it.
struct BoundButton : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    // The parameter pointer is dereferenced unchecked, so this fixture needs the id to exist in
    // the processor's state.
    juce::RangedAudioParameter& sync = *processor.getValueTreeState().getParameter (qv::room::ids::kPredelaySync);
    PillButton button { "ms", 0 };
    std::vector<std::string> log;
    GestureLog probe { log };

    void SetUp() override
    {
        // The button is sized 30 x 20 so that the point (10, 10) used by the click helpers falls
        // inside it.
        button.setSize (30, 20);
        button.onClick = [this] { log.push_back ("click"); };
        button.onStateChange = [this] { log.push_back (button.on ? "state on" : "state off"); };
        button.bindToggle (sync);
        log.clear(); // the initial update
        // The probe is attached only after the log is cleared, so each test sees only its own
        // events. TearDown detaches it before the processor goes away.
        sync.addListener (&probe);
    }
    void TearDown() override { sync.removeListener (&probe); }
};

TEST_F (BoundButton, AClickFlipsTheParameterInOneGestureAndTheStateFollowsThroughTheAttachment)
{
    qv::test::click (button, { 10.0f, 10.0f });
    // A click runs as one gesture: begin, the value change, the state callback that the attachment
    // fires from inside that change, end, and only then onClick.
    EXPECT_EQ (log, (std::vector<std::string> { "begin", "value 1", "state on", "end", "click" }));
    EXPECT_TRUE (button.on);
    EXPECT_GT (sync.getValue(), 0.5f);

    log.clear();
    // A true return means the key was consumed. Space repeats the whole sequence in the other
    // direction, from 1 back to 0.
    EXPECT_TRUE (button.keyPressed (qv::test::keyPress (KP::spaceKey)));
    EXPECT_EQ (log, (std::vector<std::string> { "begin", "value 0", "state off", "end", "click" }));
    EXPECT_FALSE (button.on);
}

TEST_F (BoundButton, ChangesFromOutsideUpdateTheStateButNeverClick)
{
    sync.setValueNotifyingHost (1.0f); // automation, undo or a preset
    EXPECT_TRUE (button.on);
    sync.setValueNotifyingHost (0.0f);
    EXPECT_FALSE (button.on);
    // A change from outside logs the value and the state, but no begin, no end and no click.
    EXPECT_EQ (log, (std::vector<std::string> { "value 1", "state on", "value 0", "state off" }));

    // Binding again replaces the attachment and shows the parameter at once.
    sync.setValueNotifyingHost (1.0f);
    button.bindToggle (sync);
    // The parameter is already 1 before rebinding, so `on` becomes true from the binding itself,
    // without waiting for a further change.
    EXPECT_TRUE (button.on);
}

TEST_F (BoundButton, AnInactiveButtonConsumesItsKeysButDoesNothing)
{
    button.inactive = true;
    // An inactive button still returns true for space and return, and still sets the keyFocus
    // property.
    EXPECT_TRUE (button.keyPressed (qv::test::keyPress (KP::spaceKey)));
    EXPECT_TRUE (button.keyPressed (qv::test::keyPress (KP::returnKey)));
    EXPECT_TRUE ((bool) button.getProperties()["keyFocus"]); // the ring is due all the same
    qv::test::click (button, { 10.0f, 10.0f });
    button.activate();
    // Neither the click nor activate() reaches the parameter or the callbacks, so the log stays
    // empty and the value stays off.
    EXPECT_TRUE (log.empty());
    EXPECT_LT (sync.getValue(), 0.5f);
}

TEST (PillButton, KeysWithModifiersAndOtherKeysAreNotHandled)
{
    PillButton button { "More", 0 };
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    // Shift, ctrl or alt each make space and return unhandled. Letters and arrow keys are
    // unhandled too, and none of them sets keyFocus.
    for (int mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        EXPECT_FALSE (button.keyPressed (qv::test::keyPress (KP::spaceKey, mods)));
        EXPECT_FALSE (button.keyPressed (qv::test::keyPress (KP::returnKey, mods)));
    }
    EXPECT_FALSE (button.keyPressed (qv::test::keyPress ('a')));
    EXPECT_FALSE (button.keyPressed (qv::test::keyPress (KP::downKey)));
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE ((bool) button.getProperties()["keyFocus"]);
}

TEST (PillButton, OnlyAReleaseInsideActivates)
{
    PillButton button { "More", 0 };
    button.setSize (72, 20);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // Each press is at (10, 10) and each release is at the listed point on a 72 x 20 button, with
    // the click count cumulative. (80, 10) and (10, -1) lie outside, so they do not click. (72,
    // 10) shows the right edge is exclusive. (71.5, 19.5) and (0, 0) are inside and raise the
    // count to 1, then 2.
    for (auto [at, expected] : std::initializer_list<std::pair<juce::Point<float>, int>> {
             { { 80.0f, 10.0f }, 0 }, { { 10.0f, -1.0f }, 0 }, { { 72.0f, 10.0f }, 0 }, { { 71.5f, 19.5f }, 1 }, { { 0.0f, 0.0f }, 2 } })
    {
        // Only the press carries the left-button modifier; the release event is built without it.
        button.mouseDown (qv::test::mouseEventAt (button, { 10.0f, 10.0f }, down));
        button.mouseUp (qv::test::mouseEventAt (button, at));
        EXPECT_EQ (clicks, expected) << at.toString();
    }

    // Accessibility presses run the same steps.
    auto handler = button.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    // The press action goes through the same activation as a click, taking the count from 2 to 3.
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (clicks, 3);
}

TEST (PillButton, TitleOnlyFromANonEmptyLabel)
{
    EXPECT_EQ (PillButton ("More", 0).getTitle(), "More");
    // The title comes from the label alone, so an empty label gives an empty title even when the
    // second argument is non-zero.
    EXPECT_EQ (PillButton ("", 8).getTitle(), "");
}

// Renders a button and returns whether any pixel inside `area` differs from the same button
// drawn without label and glyphs.
int inkPixels (PillButton& withInk, PillButton& bare, juce::Rectangle<int> area)
{
    // Both buttons are rendered at full size, but only the pixels inside `area` are compared.
    const auto a = qv::test::render (withInk), b = qv::test::render (bare);
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += qv::test::channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 24 ? 1 : 0;
    return n;
}

TEST (PillButton, GradientQuestionMarkDrawsWithoutALabelAndEmptyLabelsDrawNoText)
{
    // All three buttons have no label. The question-mark button differs from `bare` only by its
    // glyph, while `empty` is identical to `bare`, so its comparison must find no difference.
    PillButton bare { "", 0 }, question { "", qv::ui::glyph::questionMark }, empty { "", 0 };
    for (auto* b : { &bare, &question, &empty })
    {
        b->gradientStyle = true;
        b->setSize (28, 24);
    }
    // The area spans x 8..20 and y 4..20, and more than 10 of its pixels must carry glyph ink.
    EXPECT_GT (inkPixels (question, bare, { 8, 4, 12, 16 }), 10);
    EXPECT_EQ (inkPixels (empty, bare, { 0, 0, 28, 24 }), 0);
}

TEST (PillButton, NarrowButtonsGiveTheWholeWidthToTheTrailingGlyph)
{
    for (bool gradient : { false, true })
    {
        SCOPED_TRACE (gradient);
        // These widths are the narrow case: 24 px with the gradient style and 26 px without it.
        const int width = gradient ? 24 : 26;
        PillButton bare { " ", 0 }, withText { "Collapsed text", 0 }; // a blank label draws no ink
        for (auto* b : { &bare, &withText })
        {
            b->gradientStyle = gradient;
            b->trailingGlyph = qv::ui::glyph::chevronDown;
            b->setSize (width, 20);
        }
        // The label gets an area of zero width: only the glyph is drawn.
        EXPECT_EQ (inkPixels (withText, bare, { 0, 0, width, 20 }), 0);

        // Wider, the text appears left of the glyph box.
        withText.setSize (100, 20);
        bare.setSize (100, 20);
        // At width 100 the text falls in x 0..(100 - width), for example 0..76 when the width is
        // 24. The glyph box minus its first 2 px, for example x 78..100, must show no text.
        EXPECT_GT (inkPixels (withText, bare, { 0, 0, 100 - width, 20 }), 20);
        EXPECT_EQ (inkPixels (withText, bare, { 100 - width + 2, 0, width - 2, 20 }), 0);
    }
}

TEST (PillButton, GradientFillFollowsTheState)
{
    qv::room::ui::PillButton button { "Bypass", 0 };
    button.gradientStyle = true;
    button.setSize (80, 24);
    // The palette is looked up without a component.
    const auto& pal = qv::room::ui::getPalette (nullptr);

    // Each call renders afresh, so the sample reflects whatever flags are set at that moment.
    const auto centreOf = [&button] { return qv::test::render (button).getPixelAt (6, 12); };
    const auto plain = centreOf();
    // With no flags set, the fill is within 8 of the theme's raised colour.
    EXPECT_LE (qv::test::channelDistance (plain, pal.theme.raised), 8);

    button.on = true;
    const auto onColour = centreOf();
    EXPECT_GT (qv::test::channelDistance (onColour, plain), 8);

    button.warning = true;
    const auto warnColour = centreOf();
    EXPECT_GT (warnColour.getRed(), onColour.getRed()); // toward FF6B6B

    button.on = false;
    button.warning = false;
    // Inactive is tested alone, after on and warning have been cleared.
    button.inactive = true;
    EXPECT_LT (centreOf().getAlpha(), 200); // the fill at half alpha
}

TEST (ToggleRow, UserFlipsReportTheNewStateAndCodeChangesDoNot)
{
    ToggleRow row { "Lock source", true };
    row.setSize (120, 24);
    std::vector<bool> reported;
    row.onChange = [&] (bool on) { reported.push_back (on); };
    // The title is taken from the row's label.
    EXPECT_EQ (row.getTitle(), "Lock source");

    row.on = true; // from code: no callback
    row.on = false;
    // The row is 120 px wide, so x 100 is inside it. The four user actions alternate from off: the
    // click gives true, return gives false, space gives true and the accessibility toggle gives
    // false.
    qv::test::click (row, { 100.0f, 12.0f });
    EXPECT_TRUE (row.keyPressed (qv::test::keyPress (KP::returnKey)));
    EXPECT_TRUE (row.keyPressed (qv::test::keyPress (KP::spaceKey)));
    auto handler = row.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_EQ (reported, (std::vector<bool> { true, false, true, false }));

    // Ctrl+space is not handled. A press inside followed by a release at x 130, past the 120 px
    // width, does not flip the row, so the count stays 4 and the row stays off.
    EXPECT_FALSE (row.keyPressed (qv::test::keyPress (KP::spaceKey, juce::ModifierKeys::ctrlModifier)));
    row.mouseDown (qv::test::mouseEventAt (row, { 100.0f, 12.0f }, juce::ModifierKeys::leftButtonModifier));
    row.mouseUp (qv::test::mouseEventAt (row, { 130.0f, 12.0f }));
    EXPECT_EQ (reported.size(), 4u);
    EXPECT_FALSE (row.on);
}

TEST (ToggleRow, KnobSitsLeftWhenOffAndRightWhenOn)
{
    ToggleRow row { "Show reflections", false };
    row.setSize (200, 24);
    const auto& pal = qv::room::ui::getPalette (nullptr);
    // Switch track at x 170..200, y 4..20; knob 12 x 12 at x +2 (off) or +16 (on).
    auto image = qv::test::render (row);
    // The off knob covers x 172..184, so x 178 is its centre, and x 192 is bare track.
    EXPECT_LE (qv::test::channelDistance (image.getPixelAt (178, 12), pal.textMuted), 24);
    EXPECT_GT (qv::test::channelDistance (image.getPixelAt (192, 12), pal.textMuted), 24);

    row.on = true;
    image = qv::test::render (row);
    // The on knob covers x 186..198, centred on x 192, and x 178 is then bare track.
    EXPECT_LE (qv::test::channelDistance (image.getPixelAt (192, 12), pal.accentMid), 24);
    EXPECT_GT (qv::test::channelDistance (image.getPixelAt (178, 12), pal.accentMid), 24);
}
} // namespace
