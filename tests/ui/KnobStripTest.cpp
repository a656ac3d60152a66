/*
 * Drives a KnobStrip bound to a RoomBridge over a real RoomProcessor and checks layout, focus
 * order, readout texts and tooltips, the rebinding of the Predelay knob between milliseconds and
 * note values, the natural-decay mark, Mix lock and the More button. The fixture declares the
 * sandbox, processor, bridge and strip in that order, so each is built on the ones before it.
 * hostBlock runs one processBlock with a play head that may carry a tempo. tick calls
 * setNaturalDecay, which acts as the strip's refresh: changes from the host tempo, undo or the
 * bridge's Mix lock show only after it, while sync changes show at once.
 */
#include "support/ParameterProbe.h"
#include "support/UiTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/Glyphs.h"
#include "ui/PaletteProvider.h"
#include "ui/KnobStrip.h"
#include "ui/PillButton.h"
#include "ui/RoomBridge.h"
#include "ui/RoomKnob.h"
#include "ui/ValueReadout.h"

#include <gtest/gtest.h>

namespace
{
namespace ids = qv::room::ids;
namespace glyph = qv::ui::glyph;
using qv::room::ui::KnobStrip;

// A host's play head: a tempo, or none.
struct HostPlayHead final : juce::AudioPlayHead
{
    // A tempo is reported only when bpm holds a value, so an empty bpm acts as a host that gives
    // no tempo.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }
    std::optional<double> bpm;
};

struct Strip : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    qv::room::ui::RoomBridge bridge { processor };
    KnobStrip strip { bridge };
    HostPlayHead playHead;

    // The processor is prepared for 48 kHz and 128-sample blocks before hostBlock sends any block.
    void SetUp() override { processor.prepareToPlay (48000.0, 128); }
    // playHead is declared last, so it is destroyed before the processor; the processor's pointer
    // to it is cleared here first.
    void TearDown() override { processor.setPlayHead (nullptr); }

    // One audio block from the host, with the play head's tempo (or none).
    void hostBlock (std::optional<double> bpm)
    {
        playHead.bpm = bpm;
        processor.setPlayHead (&playHead);
        // A silent stereo block of the prepared size; only the tempo that reaches the processor
        // matters here.
        juce::AudioBuffer<float> buffer (2, 128);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    void set (const char* id, float plain) { bridge.setParameterValue (id, plain); }
    // A natural decay of 0 clears the mark, as the decay test shows, so a plain tick() shows no
    // natural-decay dot.
    void tick (double naturalDecay = 0.0) { strip.setNaturalDecay (naturalDecay); }
    // Column 1 is Predelay, so this reads the Predelay readout's tooltip.
    juce::String predelayTip() { return strip.getReadout (1).getTooltip(); }
};

TEST_F (Strip, ColumnsSitAt110Plus172)
{
    EXPECT_EQ (strip.getWidth(), 1076);
    EXPECT_EQ (strip.getHeight(), 100);
    // Knob centres are 110 + 172 i (110, 282, 454, 626, 798), and the readouts are centred on
    // them. For example, the 164 px Predelay readout starts at 282 - 82 = 200.
    const int readoutX[] = { 50, 200, 394, 566, 738 };
    for (int i = 0; i < KnobStrip::kNumColumns; ++i)
    {
        SCOPED_TRACE (i);
        const auto knob = strip.getKnob (i).getBounds();
        EXPECT_EQ (knob.getCentreX(), 110 + 172 * i);
        EXPECT_EQ (knob, juce::Rectangle<int> (81 + 172 * i, 26, 58, 58));
        const auto readout = strip.getReadout (i).getBounds();
        EXPECT_EQ (readout, juce::Rectangle<int> (readoutX[i], 74, i == 1 ? 164 : 120, 20));
        EXPECT_EQ (readout.getCentreX(), 110 + 172 * i);
    }
    EXPECT_EQ (strip.getSyncButton().getBounds(), juce::Rectangle<int> (324, 6, 30, 20));
    EXPECT_EQ (strip.getMixLockButton().getBounds(), juce::Rectangle<int> (842, 7, 22, 20));
    EXPECT_EQ (strip.getMoreButton().getBounds(), juce::Rectangle<int> (990, 40, 72, 20));

    // Keyboard order: the knobs with sync after Predelay, then Mix lock and More.
    const std::pair<juce::Component*, int> orders[] = {
        { &strip.getKnob (0), 1 }, { &strip.getKnob (1), 2 }, { &strip.getSyncButton(), 3 }, { &strip.getKnob (2), 4 },
        { &strip.getKnob (3), 5 }, { &strip.getKnob (4), 6 }, { &strip.getMixLockButton(), 7 }, { &strip.getMoreButton(), 8 }
    };
    // The title is printed on failure, so the component with the wrong order is named.
    for (const auto& [c, order] : orders)
        EXPECT_EQ (c->getExplicitFocusOrder(), order) << c->getTitle();
}

TEST_F (Strip, PredelayNoteTextsFollowTheHostTempo)
{
    set (ids::kPredelaySync, 1.0f);
    set (ids::kPredelayNote, 3.0f); // 1/16
    tick();
    auto& readout = strip.getReadout (1);
    // Before any tempo: timed at 120.
    EXPECT_EQ (readout.getText(), "1/16");
    // At 120 BPM a beat lasts 500 ms, and a sixteenth note is a quarter of that, 125 ms.
    EXPECT_EQ (readout.getDetail(), "125 ms at 120 BPM");
    EXPECT_TRUE (predelayTip().endsWith (" No tempo from the host yet: the note is timed at 120 BPM."));

    hostBlock (120.0);
    tick();
    EXPECT_EQ (readout.getDetail(), "125 ms");
    EXPECT_EQ (predelayTip(), "Double-click to type a note.");
    EXPECT_EQ (readout.getDescription(), "1/16, 125 ms");

    hostBlock (40.0);
    set (ids::kPredelayNote, 6.0f); // 1/8 at 40 BPM is 750 ms
    tick();
    // 750 ms is longer than the 250 ms limit, so the detail shows the limit.
    EXPECT_EQ (readout.getDetail(), "250 ms max");
    EXPECT_TRUE (predelayTip().contains ("Predelay stops at 250 ms; this note is longer at 40 BPM.")) << predelayTip();

    hostBlock (97.5);
    set (ids::kPredelayNote, 3.0f);
    tick();
    // At 97.5 BPM a beat lasts 60000 / 97.5 ≈ 615.4 ms, and a sixteenth is about 153.8 ms, shown
    // as 154.
    EXPECT_EQ (readout.getDetail(), "154 ms");
    hostBlock (std::nullopt); // the tempo stops arriving
    tick();
    // Without a new tempo the strip keeps using 97.5 BPM, and the text rounds it to 98.
    EXPECT_EQ (readout.getDetail(), "154 ms at 98 BPM");
    EXPECT_TRUE (predelayTip().endsWith ("the note keeps its last tempo, 98 BPM.")) << predelayTip();
}

TEST_F (Strip, SyncChangesFromAnywhereRebindPredelayWithinOneTick)
{
    auto& knob = strip.getKnob (1);
    auto& sync = strip.getSyncButton();
    EXPECT_EQ (knob.getParameter(), bridge.getParameter (ids::kPredelayMs));
    EXPECT_EQ (sync.label, "ms");
    EXPECT_EQ (knob.getTooltip(),
               "Predelay, the gap before the room answers: drag vertically, or Ctrl + click to reset to default.");

    set (ids::kPredelaySync, 1.0f); // the host: the button follows at once, the strip with it
    EXPECT_TRUE (sync.on);
    // Both the knob and its readout rebind to the note parameter without a tick.
    EXPECT_EQ (knob.getParameter(), bridge.getParameter (ids::kPredelayNote));
    EXPECT_EQ (strip.getReadout (1).getParameter(), bridge.getParameter (ids::kPredelayNote));
    EXPECT_EQ (sync.glyph, glyph::eighthNote);
    EXPECT_TRUE (sync.label.isEmpty());
    EXPECT_EQ (sync.getDescription(), "On: Predelay follows the host tempo");
    EXPECT_TRUE (knob.getTooltip().startsWith ("Predelay as a note at the host tempo: "));

    // The user's click rebinds at once, and the readout drops its tempo detail for the
    // milliseconds parameter.
    qv::test::click (sync, { 10.0f, 10.0f }); // the user: one step back to milliseconds
    EXPECT_EQ (knob.getParameter(), bridge.getParameter (ids::kPredelayMs));
    EXPECT_EQ (strip.getReadout (1).getTooltip(), "Double-click to type a value.");
    EXPECT_TRUE (strip.getReadout (1).getDetail().isEmpty());

    // Undo changes the parameter through the processor rather than the button, so the strip
    // follows only after the next tick.
    EXPECT_TRUE (processor.undo()); // undo brings the note back, seen on the next tick
    tick();
    EXPECT_EQ (knob.getParameter(), bridge.getParameter (ids::kPredelayNote));
}

TEST_F (Strip, TheDecayDotAndTooltipSayWhenTheDecayIsBeyondNatural)
{
    const juce::String beyond = juce::String (" ") + juce::String::charToString (0x00B7) + " this setting is beyond natural";
    auto& knob = strip.getKnob (0);
    auto* decay = bridge.getParameter (ids::kDecayS);

    // Decay 2.5 s is beyond natural against a natural 0.8 s, and 1.9 s is not. naturalMark holds
    // 0.8 s in the parameter's 0-to-1 range.
    set (ids::kDecayS, 2.5f);
    tick (0.8);
    EXPECT_TRUE (knob.getTooltip().startsWith ("Dot on the arc: natural decay for this room and surface (0.80 s)"));
    EXPECT_TRUE (knob.getTooltip().endsWith (beyond)) << knob.getTooltip();
    EXPECT_NEAR (knob.naturalMark, decay->convertTo0to1 (0.8f), 1.0e-6f);

    set (ids::kDecayS, 1.9f);
    tick (0.8);
    EXPECT_FALSE (knob.getTooltip().endsWith (beyond)) << knob.getTooltip();

    tick (2.25);
    EXPECT_TRUE (knob.getTooltip().contains ("(2.3 s)")); // one decimal from 1 s, halves away from zero

    // Natural decays outside the parameter's range clamp to the ends of the arc: 0.05 s to 0 and
    // 12 s to 1.
    const std::pair<double, float> marks[] = { { 0.05, 0.0f }, { 12.0, 1.0f } };
    for (const auto& [n, mark] : marks)
    {
        tick (n);
        EXPECT_EQ (knob.naturalMark, mark) << n;
    }
    // Zero, negative and NaN natural decays clear the mark to -1 and restore the plain tooltip.
    // tick (0.8) runs first, so every case starts from a shown mark.
    for (double n : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
    {
        tick (0.8);
        tick (n);
        EXPECT_EQ (knob.naturalMark, -1.0f) << n;
        EXPECT_EQ (knob.getTooltip(), "Decay, how long the room rings: drag vertically, or Ctrl + click to reset to default.");
    }
}

TEST_F (Strip, MixLockFollowsTheStoredStateAndTogglesIt)
{
    auto& lock = strip.getMixLockButton();
    EXPECT_EQ (lock.glyph, glyph::padlockOpen);
    qv::test::click (lock, { 10.0f, 10.0f });
    // The click writes the bridge's stored lock, and the button's state and glyph follow it.
    EXPECT_TRUE (bridge.isMixLocked());
    EXPECT_TRUE (lock.on);
    EXPECT_EQ (lock.glyph, glyph::padlockClosed);
    EXPECT_EQ (lock.getDescription(), "On: presets keep the current Mix");

    bridge.setMixLock (false); // A/B or a loaded state
    // A lock changed on the bridge reaches the button only on the next tick.
    tick();
    EXPECT_FALSE (lock.on);
    EXPECT_EQ (lock.glyph, glyph::padlockOpen);
    EXPECT_EQ (lock.getDescription(), "Off");
}

TEST_F (Strip, MoreAsksThePanelAndShowsTheState)
{
    std::vector<bool> asked;
    // onMoreToggled receives the state the click asks for, while the button's own state waits for
    // setMoreExpanded.
    strip.onMoreToggled = [&] (bool open) { asked.push_back (open); };
    auto& more = strip.getMoreButton();
    qv::test::click (more, { 10.0f, 10.0f });
    EXPECT_EQ (asked, (std::vector<bool> { true }));
    EXPECT_FALSE (more.on); // until the panel says so
    strip.setMoreExpanded (true);
    EXPECT_TRUE (more.on);
    EXPECT_EQ (more.trailingGlyph, glyph::chevronUp);
    EXPECT_EQ (more.getDescription(), "Expanded");
    // The strip now holds the expanded state, so the next click asks to close.
    qv::test::click (more, { 10.0f, 10.0f });
    EXPECT_EQ (asked, (std::vector<bool> { true, false }));

    strip.onMoreToggled = nullptr; // without a panel the strip shows the state itself
    // With no callback set, the click toggles the shown state itself, here from expanded to
    // collapsed.
    qv::test::click (more, { 10.0f, 10.0f });
    EXPECT_EQ (more.trailingGlyph, glyph::chevronDown);
    EXPECT_EQ (more.getDescription(), "Collapsed");
}

TEST_F (Strip, KnobsCoalesceStepsHighlightWhileDraggedAndOpenTheirReadout)
{
    auto& knob = strip.getKnob (3);
    auto& readout = strip.getReadout (3);
    // An arrow key on a knob opens a coalesced edit on the bridge. It is closed here so the mouse
    // steps below start their own edit.
    EXPECT_TRUE (knob.keyPressed (qv::test::keyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (bridge.isCoalescing());
    bridge.closeCoalescedEdit();

    const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // (29, 29) is the centre of the 58 px knob. The readout stays highlighted from mouse down
    // until mouse up.
    knob.mouseDown (qv::test::mouseEventAt (knob, { 29.0f, 29.0f }, down));
    EXPECT_TRUE (readout.highlighted);
    knob.mouseUp (qv::test::mouseEventAt (knob, { 29.0f, 29.0f }));
    EXPECT_FALSE (readout.highlighted);

    // Return opens text entry in the knob's readout. closeLater posts the close, and pumpMessages
    // lets it run before the fixture is torn down.
    EXPECT_TRUE (knob.keyPressed (qv::test::keyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (readout.isEditing());
    readout.closeLater();
    qv::test::pumpMessages (20);
}

// A parent that hands its own palette down, as the content panel does.
struct ThemedParent final : juce::Component, qv::room::ui::PaletteProvider
{
    // The strip's knobs find this palette by looking through their parents.
    const qv::ui::Palette& getPalette() const override { return palette; }
    qv::ui::Palette palette = qv::ui::makePalette (qv::ui::makeTheme (3)); // Amber
};

TEST_F (Strip, KnobsTakeTheThemeOfThePanelTheyAreIn)
{
    // A point on the Mix knob's value arc (25 % of the sweep from 225 degrees), radius 0.42 x 58.
    const auto arcPixel = [this] {
        auto& knob = strip.getKnob (4);
        const auto image = qv::test::render (knob);
        // The angle is 225 + 27 = 252 degrees clockwise from twelve, read at radius 0.42 * 58 =
        // 24.36 px from the knob's centre at 29.
        const float a = juce::degreesToRadians (225.0f + 0.1f * 270.0f), r = 0.42f * 58.0f;
        return image.getPixelAt ((int) (29.0f + r * std::sin (a)), (int) (29.0f - r * std::cos (a)));
    };
    const auto violet = qv::ui::makeTheme (qv::ui::kDefaultThemeIndex).accent;
    // With no palette-providing parent, the knob uses the default theme's accent.
    EXPECT_LE (qv::test::channelDistance (arcPixel(), violet), 60);

    ThemedParent parent;
    parent.addAndMakeVisible (strip);
    EXPECT_LE (qv::test::channelDistance (arcPixel(), parent.palette.theme.accent), 60);

    parent.palette = qv::ui::makePalette (qv::ui::makeTheme (1)); // the panel applies Aqua
    // After the parent's palette is replaced, this notifies the strip's knobs so the next render
    // uses the new accent.
    parent.sendLookAndFeelChange();
    EXPECT_LE (qv::test::channelDistance (arcPixel(), parent.palette.theme.accent), 60);
    // The parent is a local that is destroyed before the fixture's strip, so the strip is detached
    // from it first.
    parent.removeChildComponent (&strip);
}
} // namespace
