/*
 * Tests for the value readout: it binds to a parameter through the bridge and commits typed text
 * to it. It manages its own text field: opening it, closing it and deleting it later. It also sets
 * its display, title and description strings and paints a right-aligned box. The knob strip and
 * the More panel own readouts too, and those are tested here as well. A readout must be bound with
 * `bound` or `bind` before use, because an unbound one refuses every request.
 */
#include "support/ParameterProbe.h"
#include "support/UiTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/KnobStrip.h"
#include "ui/MorePanel.h"
#include "ui/PaletteProvider.h"
#include "ui/RoomBridge.h"
#include "ui/ValueReadout.h"

#include <gtest/gtest.h>

namespace
{
namespace ids = qv::room::ids;
using qv::room::ui::ValueReadout;
using KP = juce::KeyPress;

// Members are built in declaration order, so the sandbox exists before the processor, and the
// processor exists before the bridge that takes a reference to it.
struct Readouts : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    qv::room::ui::RoomBridge bridge { processor };

    // Reads the value in the parameter's plain units, so expectations such as 250 ms or 70 % can
    // be compared directly.
    float plain (const char* id) { return bridge.getParameterValue (id); }

    // Sets the size before binding and returns the same readout, so a call can both prepare and
    // use it.
    ValueReadout& bound (ValueReadout& r, const char* id)
    {
        r.setSize (120, 20);
        r.bind (*bridge.getParameter (id));
        return r;
    }
};

TEST_F (Readouts, TypedTextGoesThroughTheParametersOwnParsing)
{
    // When `accepted` is false, `commit` must return false and the value must stay as it was read
    // before; `expected` is then ignored.
    const struct
    {
        const char* id;
        const char* typed;
        bool accepted;
        float expected;
    } cases[] = {
        { ids::kPredelayMs, "300", true, 250.0f },      // beyond the range: its end
        { ids::kPredelayMs, "12.5 ms", true, 12.5f },
        { ids::kDecayS, "-1", true, 0.1f },             // negative on a logarithmic range: its start
        { ids::kDecayS, "2,5", true, 2.0f },            // the first number only
        { ids::kDirectDb, "OFF", true, -60.0f },
        { ids::kDirectDb, " off ", true, -60.0f },
        { ids::kDirectDb, "-6", true, -6.0f },
        { ids::kEarlyLateDb, "early 3", true, -3.0f },
        { ids::kEarlyLateDb, "Late +1.5 dB", true, 1.5f },
        { ids::kEarlyLateDb, "\xe2\x88\x92" "2", true, -2.0f }, // a Unicode minus
        { ids::kMixPct, "abc", false, 0.0f },           // no digits, and not the lowest value's text
        { ids::kMixPct, "   ", false, 0.0f },
        { ids::kMixPct, "", false, 0.0f },
        { ids::kDecayS, "Off", false, 0.0f },
    };
    // Each case gets a fresh readout, so no text or edit state carries over from the previous
    // case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- \"" + juce::String::fromUTF8 (c.typed) + "\"");
        ValueReadout readout;
        bound (readout, c.id);
        // Captured before the commit, so a rejected case can prove the parameter did not move.
        const float before = plain (c.id);
        EXPECT_EQ (readout.commit (juce::String::fromUTF8 (c.typed)), c.accepted);
        EXPECT_NEAR (plain (c.id), c.accepted ? c.expected : before, 1.0e-3f);
    }
}

// Typing a value must reach the host as a single begin/value/end sequence, and undo must treat it
// as one step.
TEST_F (Readouts, ATypedValueIsOneCompleteGestureAndOneUndoStep)
{
    ValueReadout readout;
    bound (readout, ids::kMixPct);
    // The probe is created after binding, so its log holds only what the commits send.
    qv::test::ParameterProbe probe (processor, { ids::kMixPct });
    EXPECT_TRUE (readout.commit ("60"));
    EXPECT_EQ (probe.log, (std::vector<std::string> { "begin mix_pct", "value mix_pct", "end mix_pct" }));
    EXPECT_EQ (readout.getText(), "60 %");

    // The same value again sends nothing and makes no step.
    EXPECT_TRUE (readout.commit ("60 %"));
    // The log still has three entries, which proves the repeated commit opened no second gesture.
    EXPECT_EQ (probe.log.size(), 3u);
    EXPECT_EQ (qv::test::undoAll (processor), 1);
}

TEST_F (Readouts, ReturnCommitsEscapeAndAPressOutsideWriteNothing)
{
    juce::Component host, elsewhere;
    ValueReadout readout;
    bound (readout, ids::kMixPct);
    host.addAndMakeVisible (readout);
    host.addAndMakeVisible (elsewhere);
    const float before = plain (ids::kMixPct);

    // The first `open` creates the field; a second call while it exists returns false.
    ASSERT_TRUE (readout.open());
    EXPECT_FALSE (readout.open()); // already open
    auto* field = readout.getEditor();
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "25 %");
    EXPECT_EQ (field->getHighlightedRegion().getLength(), field->getText().length()); // all selected
    field->setText ("70");
    field->keyPressed (qv::test::keyPress (KP::escapeKey));
    // Pumping lets the deferred deletion run; until it does, the field may still exist.
    qv::test::pumpMessages (30);
    EXPECT_FALSE (readout.isEditing());
    EXPECT_EQ (readout.getEditor(), nullptr); // deleted later, once its callback returned
    EXPECT_EQ (plain (ids::kMixPct), before);

    ASSERT_TRUE (readout.open());
    readout.getEditor()->setText ("70");
    // A press inside the field leaves it open; one on another component closes it unwritten.
    readout.mouseDown (qv::test::mouseEventAt (*readout.getEditor(), { 5.0f, 5.0f }));
    EXPECT_TRUE (readout.isEditing());
    readout.mouseDown (qv::test::mouseEventAt (elsewhere, { 5.0f, 5.0f }));
    EXPECT_FALSE (readout.isEditing());
    qv::test::pumpMessages (30);
    EXPECT_EQ (plain (ids::kMixPct), before);

    ASSERT_TRUE (readout.open());
    readout.getEditor()->setText ("70");
    // Return is the only one of the three closings in this test that writes the value, and it
    // makes exactly one undo step.
    readout.getEditor()->keyPressed (qv::test::keyPress (KP::returnKey));
    qv::test::pumpMessages (30);
    EXPECT_FALSE (readout.isEditing());
    EXPECT_EQ (plain (ids::kMixPct), 70.0f);
    EXPECT_EQ (qv::test::undoAll (processor), 1);
}

// `closeLater` schedules the field's deletion. Reopening before that deletion runs must leave the
// new field alive and visible.
TEST_F (Readouts, ReopeningBeforeTheDeferredDeletionKeepsTheNewField)
{
    ValueReadout readout;
    bound (readout, ids::kDecayS);
    ASSERT_TRUE (readout.open());
    readout.closeLater();
    ASSERT_TRUE (readout.open());
    auto* fresh = readout.getEditor();
    qv::test::pumpMessages (30);
    EXPECT_TRUE (readout.isEditing());
    EXPECT_EQ (readout.getEditor(), fresh);
    EXPECT_TRUE (fresh->isVisible());
}

TEST_F (Readouts, UnboundReadoutsRefuseEverything)
{
    ValueReadout readout;
    EXPECT_FALSE (readout.open());
    EXPECT_FALSE (readout.commit ("1"));
    // `refresh` with no parameter leaves the text empty instead of failing.
    readout.refresh();
    EXPECT_TRUE (readout.getText().isEmpty());
}

TEST_F (Readouts, TextsTitlesAndDescriptions)
{
    const struct
    {
        const char* id;
        float value;
        const char* text;
    } cases[] = { { ids::kDecayS, 0.8f, "0.80 s" },
                  { ids::kEarlyLateDb, 3.0f, "Late +3.0" },
                  { ids::kEarlyLateDb, 0.0f, "0 dB" },
                  { ids::kLowDecayX, 1.0f, "1.00 \xc3\x97" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        bridge.setParameterValue (c.id, c.value);
        ValueReadout readout;
        bound (readout, c.id);
        EXPECT_EQ (readout.getText(), juce::String::fromUTF8 (c.text));
        // With no detail set, the description equals the displayed text. A detail is appended
        // after ", ", and an empty detail removes it again.
        EXPECT_EQ (readout.getDescription(), juce::String::fromUTF8 (c.text));
    }

    ValueReadout decay;
    bound (decay, ids::kDecayS);
    EXPECT_EQ (decay.getTitle(), "Decay value");
    EXPECT_EQ (decay.getTooltip(), "Double-click to type a value.");
    decay.setDetail ("125 ms");
    EXPECT_EQ (decay.getDescription(), "0.80 s, 125 ms");
    decay.setDetail ({});
    EXPECT_EQ (decay.getDescription(), "0.80 s");
}

// The box is right-aligned and min(58, width) wide. At width 76 it starts at x 18: x 21 must be
// the raised colour and x 16 transparent. At width 40 it fills the readout from x 0, so there is
// no outside pixel to check.
TEST_F (Readouts, TheBoxIsAtLeast58WideAndNeverWiderThanTheReadout)
{
    for (int width : { 76, 40 })
    {
        SCOPED_TRACE (width);
        ValueReadout readout (1);
        readout.setSize (width, 24);
        readout.bind (*bridge.getParameter (ids::kOutputDb)); // "0 dB", a short text
        const auto image = qv::test::render (readout);
        const auto& pal = qv::room::ui::getPalette (nullptr);
        const int left = width - std::min (58, width);
        EXPECT_LE (qv::test::channelDistance (image.getPixelAt (left + 3, 12), pal.raised), 6);
        if (left > 2)
            EXPECT_EQ (image.getPixelAt (left - 2, 12).getAlpha(), 0);
    }
}

TEST_F (Readouts, NoteModeAcceptsChoiceNamesOnly)
{
    qv::room::ui::KnobStrip strip (bridge);
    bridge.getParameter (ids::kPredelaySync)->setValueNotifyingHost (1.0f);
    // Setting sync on does not by itself change the readout; the strip's tick rebinds readout 1 to
    // the note parameter.
    strip.setNaturalDecay (0.0); // the tick that rebinds Predelay
    auto& readout = strip.getReadout (1);
    ASSERT_EQ (readout.getParameter(), bridge.getParameter (ids::kPredelayNote));

    const struct
    {
        const char* typed;
        bool accepted;
        const char* shown;
    } cases[] = { { "1 / 8T", true, "1/8T" }, { "1/64", true, "1/64" }, { "1/8t", true, "1/8T" },
                  { "3/16", false, "1/8T" },  { "8", false, "1/8T" },   { " 1/16D ", true, "1/16D" } };
    // The cases share one readout in order. A rejected entry leaves the previous choice shown,
    // which is why "3/16" and "8" still show "1/8T".
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (readout.commit (c.typed), c.accepted);
        EXPECT_EQ (bridge.getParameter (ids::kPredelayNote)->getCurrentValueAsText(), c.shown);
    }
}

TEST_F (Readouts, SourceWidthReadsAndTakesLengthsInTheChosenUnits)
{
    qv::room::ui::MorePanel panel (bridge);
    auto& readout = panel.getReadout (2);
    const struct
    {
        qv::room::locale::Units units;
        float metres;
        const char* text;
    } shown[] = { { qv::room::locale::Units::imperial, 0.3f, "1\xe2\x80\xb2 0\xe2\x80\xb3" },
                  { qv::room::locale::Units::metric, 0.3f, "0.30 m" },
                  { qv::room::locale::Units::metric, 0.005f, "Point" } };
    for (const auto& s : shown)
    {
        SCOPED_TRACE (s.text);
        panel.setUnits (s.units);
        bridge.setParameterValue (ids::kSourceWidthM, s.metres);
        // The panel reformats its readouts only on `refresh`, so the new units and width appear
        // only after this call.
        panel.refresh();
        EXPECT_EQ (readout.getText(), juce::String::fromUTF8 (s.text));
    }

    panel.setUnits (qv::room::locale::Units::metric);
    // "Point" in any case and with surrounding spaces commits 0 m. The width is reset to 1 m each
    // time, so every commit is a real change.
    for (const char* typed : { "POINT", " Point ", "point" })
    {
        bridge.setParameterValue (ids::kSourceWidthM, 1.0f);
        EXPECT_TRUE (readout.commit (typed)) << typed;
        EXPECT_EQ (plain (ids::kSourceWidthM), 0.0f) << typed;
    }
    EXPECT_TRUE (readout.commit ("150 cm"));
    EXPECT_NEAR (plain (ids::kSourceWidthM), 1.5f, 1.0e-3f);
    EXPECT_FALSE (readout.commit ("wide"));
    panel.setUnits (qv::room::locale::Units::imperial);
    // In imperial units 2′ 6″ is 30 inches, and 30 × 0.0254 = 0.762 m.
    EXPECT_TRUE (readout.commit ("2' 6\""));
    EXPECT_NEAR (plain (ids::kSourceWidthM), 0.762f, 1.0e-3f);
}
} // namespace
