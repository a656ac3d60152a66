/*
 * Exercises the room panel at its 1100 by 632 design size without an editor window: child layout
 * and visibility, undo keys routed to the parameter bridge, the settings and help popovers shown
 * one at a time, the quick tour's steps and tabs, the EQ tab, the bypass veil, and the unit, theme
 * and tooltip preferences. Parameter edits go through the panel's bridge. timerCallback is called
 * by hand where the panel polls state, so bypass and the tour offer are checked right after each
 * step.
 */
#include "support/UiTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/RoomPanel.h"

#include <gtest/gtest.h>

namespace
{
using qv::room::RoomProcessor;
using qv::room::ui::GestureScope;
using qv::room::ui::RoomPanel;

// Counts the processor's notifications that parameter information changed.
struct HostProbe final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    // Only notifications with parameterInfoChanged set are counted, so the unit test sees the
    // changes the host must re-read.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.parameterInfoChanged)
            ++parameterInfoChanges;
    }
    int parameterInfoChanges = 0;
};

struct PanelFixture : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    RoomProcessor processor;
    std::unique_ptr<RoomPanel> panel;

    // The panel is built on the fixture's processor with a default juce::File; TearDown drops it
    // while the processor and sandbox, declared earlier, are still alive.
    void SetUp() override { panel = std::make_unique<RoomPanel> (processor, juce::File()); }
    void TearDown() override { panel.reset(); }

    void editMix (float value)
    {
        // The scope wraps the single set as one gesture, so each editMix call is its own undo
        // step, which UndoKeysReachTheBridge counts on.
        const GestureScope scope (panel->getBridge(), { "mix_pct" });
        panel->getBridge().setParameterValue ("mix_pct", value);
    }
    float mix() { return panel->getBridge().getParameterValue ("mix_pct"); }
};

TEST_F (PanelFixture, LaysOutItsChildrenAtTheDesignSize)
{
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 1100, 632));
    // Hidden children already have their final bounds: the More panel waits just below the 632
    // height, and the tour covers the whole panel.
    const struct
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
        bool visible;
    } cases[] = {
        { &panel->getHeader(), { 0, 0, 1100, 48 }, true },
        { &panel->getRoomView(), { 12, 60, 1076, 452 }, true },
        { &panel->getEqOverlay(), { 12, 60, 1076, 452 }, false },
        { &panel->getTabs(), { 26, 72, 96, 26 }, true },
        { &panel->getKnobStrip(), { 12, 520, 1076, 100 }, true },
        { &panel->getMorePanel(), { 0, 632, 1100, 150 }, false },
        { &panel->getSettings(), { 784, 44, 260, 438 }, false },
        { &panel->getHelp(), { 242, 104, 600, 240 }, false },
        { &panel->getTourOffer(), { 634, 72, 442, 46 }, false },
        { &panel->getTour(), { 0, 0, 1100, 632 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bounds.toString());
        EXPECT_EQ (c.child->getBounds(), c.bounds);
        EXPECT_EQ (c.child->isVisible(), c.visible);
    }
    EXPECT_EQ (panel->getTabs().getTitle(), "View");
    EXPECT_TRUE (panel->getTabs().getTooltip().startsWith ("Room shows the space"));
    EXPECT_NEAR (panel->getRoomView().getPreview().naturalDecay, 0.7182, 1.0e-4);
}

TEST_F (PanelFixture, UndoKeysReachTheBridge)
{
    editMix (60.0f);
    editMix (70.0f);
    // Ctrl+Z undoes 70 back to 60, Ctrl+Shift+Z redoes it to 70, Ctrl+Alt+Z undoes as well, and a
    // lowercase z with Ctrl undoes the first edit back to 25, the value before either edit.
    EXPECT_TRUE (panel->keyPressed (qv::test::ctrlZ()));
    EXPECT_FLOAT_EQ (mix(), 60.0f);
    EXPECT_TRUE (panel->keyPressed (qv::test::ctrlZ (juce::ModifierKeys::shiftModifier)));
    EXPECT_FLOAT_EQ (mix(), 70.0f);
    EXPECT_TRUE (panel->keyPressed (qv::test::ctrlZ (juce::ModifierKeys::altModifier)));
    EXPECT_FLOAT_EQ (mix(), 60.0f);
    EXPECT_TRUE (panel->keyPressed (qv::test::keyPress ('z', juce::ModifierKeys::ctrlModifier)));
    EXPECT_FLOAT_EQ (mix(), 25.0f);

    // Z without Ctrl, Ctrl+Y, and Escape with no popover or tour open are all left unhandled.
    EXPECT_FALSE (panel->keyPressed (qv::test::keyPress ('Z')));
    EXPECT_FALSE (panel->keyPressed (qv::test::keyPress ('Y', juce::ModifierKeys::ctrlModifier)));
    EXPECT_FALSE (panel->keyPressed (qv::test::keyPress (juce::KeyPress::escapeKey))); // nothing open

    // While the tour shows, every key is the tour's.
    panel->startQuickTour();
    // The redo key is taken but does nothing: mix stays at 25.
    EXPECT_TRUE (panel->keyPressed (qv::test::ctrlZ (juce::ModifierKeys::shiftModifier)));
    EXPECT_FLOAT_EQ (mix(), 25.0f);
    EXPECT_TRUE (panel->keyPressed (qv::test::keyPress ('q')));
    EXPECT_TRUE (panel->keyPressed (qv::test::keyPress (juce::KeyPress::escapeKey))); // finishes it
    EXPECT_FALSE (panel->getTour().isVisible());
}

TEST_F (PanelFixture, SettingsAndHelpShowOneAtATime)
{
    auto& settings = panel->getSettings();
    auto& help = panel->getHelp();
    panel->getHeader().onSettings();
    EXPECT_TRUE (settings.isVisible());
    // Help opened from inside settings closes settings first.
    settings.onHelp();
    EXPECT_FALSE (settings.isVisible());
    EXPECT_TRUE (help.isVisible());
    panel->getHeader().onSettings(); // from help: help closes, settings open
    EXPECT_FALSE (help.isVisible());
    EXPECT_TRUE (settings.isVisible());
    panel->getHeader().onSettings();
    EXPECT_FALSE (settings.isVisible());

    panel->getHeader().onSettings();
    EXPECT_TRUE (panel->keyPressed (qv::test::keyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (settings.isVisible());

    // Settings is shown directly and help dismissed so the quick tour starts from the settings
    // popover; claimQuickTourOffer then returns false because that start used the offer up.
    settings.setVisible (true);
    help.onDismiss();
    settings.onQuickTour(); // the tour closes the settings and uses up the one-time offer
    EXPECT_FALSE (settings.isVisible());
    EXPECT_TRUE (panel->getTour().isVisible());
    EXPECT_FALSE (sandbox.prefs().claimQuickTourOffer());
}

TEST_F (PanelFixture, TourStepsSetTabAndHighlightAndClosingRestoresTheTab)
{
    auto& tour = panel->getTour();
    panel->startQuickTour();
    // The view rectangle is the highlight for the room steps and for step 5, which also moves to
    // the EQ tab; steps 2 to 4 highlight knob-strip areas starting at y 524, inside the strip's
    // 520 to 620 band.
    const juce::Rectangle<int> view (26, 104, 1048, 394);
    const struct
    {
        int step;
        juce::Rectangle<int> highlight;
        int tab;
    } steps[] = { { 0, view, 0 }, { 1, view, 0 }, { 2, { 406, 524, 132, 92 }, 0 }, { 3, { 212, 524, 172, 92 }, 0 },
                  { 4, { 746, 524, 142, 92 }, 0 }, { 5, view, 1 } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.step);
        tour.setStep (s.step);
        EXPECT_EQ (tour.highlight, s.highlight);
        EXPECT_EQ (panel->getActiveTab(), s.tab);
        EXPECT_EQ (panel->getEqOverlay().isVisible(), s.tab == 1);
    }
    // Still above the tabs that the tab change brought forward.
    EXPECT_GT (panel->getChildren().indexOf (&tour), panel->getChildren().indexOf (&panel->getTabs()));
    // Finishing the tour hides it and returns to tab 0, the tab it started on.
    tour.onFinished();
    EXPECT_FALSE (tour.isVisible());
    EXPECT_EQ (panel->getActiveTab(), 0);
}

TEST_F (PanelFixture, TabsSwitchTheEqOverlayAndHoldTheRoom)
{
    // The tabs are 96 px wide: x 60 lands on the second tab and x 10 on the first, and the tabs
    // end up above the overlay in child order.
    qv::test::click (panel->getTabs(), { 60.0f, 13.0f });
    EXPECT_EQ (panel->getActiveTab(), 1);
    EXPECT_TRUE (panel->getEqOverlay().isVisible());
    EXPECT_GT (panel->getChildren().indexOf (&panel->getTabs()), panel->getChildren().indexOf (&panel->getEqOverlay()));
    qv::test::click (panel->getTabs(), { 10.0f, 13.0f });
    EXPECT_EQ (panel->getActiveTab(), 0);
    EXPECT_FALSE (panel->getEqOverlay().isVisible());
}

TEST_F (PanelFixture, BypassVeilsEverythingBelowTheHeader)
{
    const auto before = qv::test::render (*panel);
    panel->getBridge().setParameterValue ("bypass", 1.0f);
    // The panel reads bypass on its timer; calling timerCallback here applies the look without
    // waiting.
    panel->timerCallback();
    EXPECT_TRUE (panel->isBypassLookOn());
    const auto after = qv::test::render (*panel);

    const auto background = panel->getPalette().background;
    const auto veiled = [&background] (juce::Colour c) {
        // Each channel moves 14% toward the background: 200 over a background of 20 becomes 200 +
        // (20 − 200) × 0.14 = 174.8.
        const auto mix = [] (int under, int over) { return (float) under + ((float) over - (float) under) * 0.14f; };
        return juce::Colour::fromFloatRGBA (mix (c.getRed(), background.getRed()) / 255.0f,
                                            mix (c.getGreen(), background.getGreen()) / 255.0f,
                                            mix (c.getBlue(), background.getBlue()) / 255.0f, 1.0f);
    };
    // (The room view itself draws its own bypassed look under the veil: sampled beside it.)
    for (auto pt : { juce::Point<int> (1094, 300), juce::Point<int> (300, 570), juce::Point<int> (5, 50),
                     juce::Point<int> (60, 85) })
    {
        SCOPED_TRACE (pt.toString());
        EXPECT_LE (qv::test::channelDistance (after.getPixelAt (pt.x, pt.y), veiled (before.getPixelAt (pt.x, pt.y))), 1);
    }
    // These points lie in the 48 px header, which the veil leaves unchanged.
    for (auto pt : { juce::Point<int> (10, 10), juce::Point<int> (550, 24), juce::Point<int> (1090, 47) })
        EXPECT_EQ (after.getPixelAt (pt.x, pt.y), before.getPixelAt (pt.x, pt.y)) << pt.toString();

    // An open popover stays clear of the veil.
    panel->getHeader().onSettings();
    const auto withSettings = qv::test::render (*panel);
    panel->getBridge().setParameterValue ("bypass", 0.0f);
    panel->timerCallback();
    EXPECT_FALSE (panel->isBypassLookOn());
    // (900, 300) is inside the settings bounds, 784 to 1044 across and 44 to 482 down, so that
    // popover pixel is the same with and without bypass.
    EXPECT_EQ (withSettings.getPixelAt (900, 300), qv::test::render (*panel).getPixelAt (900, 300));
}

TEST_F (PanelFixture, UnitChangeTellsTheHostOncePerRealChange)
{
    HostProbe probe;
    processor.addListener (&probe);
    panel->applyPreferences(); // same units: nothing
    EXPECT_EQ (probe.parameterInfoChanges, 0);

    sandbox.prefs().setUnits (qv::room::locale::Units::imperial);
    // A real switch to imperial sends exactly one parameterInfoChanged and sets the global units,
    // so the width parameter's text comes out in imperial form; applying again is silent.
    panel->applyPreferences();
    EXPECT_EQ (probe.parameterInfoChanges, 1);
    EXPECT_EQ (qv::room::locale::getUnits(), qv::room::locale::Units::imperial);
    EXPECT_TRUE (processor.getValueTreeState().getParameter ("room_width_m")->getCurrentValueAsText().contains ("'")
                 || processor.getValueTreeState().getParameter ("room_width_m")->getCurrentValueAsText().contains (
                     juce::CharPointer_UTF8 ("\xe2\x80\xb2")));
    panel->applyPreferences();
    EXPECT_EQ (probe.parameterInfoChanges, 1);

    sandbox.prefs().setUnits (qv::room::locale::Units::metric);
    // Going back to metric through the settings' callback is another real change and counts once
    // more.
    panel->getSettings().onPreferencesChanged();
    EXPECT_EQ (probe.parameterInfoChanges, 2);
    processor.removeListener (&probe);
}

TEST_F (PanelFixture, PreferencesChooseThemeAndTooltips)
{
    sandbox.prefs().setTheme (0);
    sandbox.prefs().setMuted (true);
    panel->applyPreferences();
    // After muted is set, the palette and the tooltip window's background both match makeTheme (0,
    // true).
    EXPECT_EQ (panel->getPalette().theme.accent, qv::ui::makeTheme (0, true).accent);
    EXPECT_EQ (panel->getTooltipWindow().findColour (juce::TooltipWindow::backgroundColourId),
               qv::ui::makeTheme (0, true).surface);

    panel->getHeader().onTooltipsChanged (false);
    EXPECT_FALSE (panel->getTooltipWindow().enabled);
    EXPECT_EQ (panel->getTooltipWindow().getTipFor (panel->getTabs()), "");
    panel->getHeader().onTooltipsChanged (true);
    EXPECT_TRUE (panel->getTooltipWindow().enabled);
}

TEST_F (PanelFixture, MoreWithoutAWindowResizesThePanelItself)
{
    // With no editor to resize, toggling More grows the panel by the 150 px More panel to 782 and
    // shrinks it back to 632.
    panel->getKnobStrip().onMoreToggled (true);
    EXPECT_TRUE (panel->isMoreOpen());
    EXPECT_TRUE (panel->getMorePanel().isVisible());
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 1100, 782));
    panel->getKnobStrip().onMoreToggled (false);
    EXPECT_EQ (panel->getHeight(), 632);
    EXPECT_FALSE (panel->getMorePanel().isVisible());
}

TEST_F (PanelFixture, TheOfferWaitsForAPanelTheUserCanSee)
{
    panel->timerCallback(); // never shown on a panel without a window
    EXPECT_FALSE (panel->getTourOffer().isVisible());
    EXPECT_TRUE (sandbox.prefs().claimQuickTourOffer()); // and the marker was not used up
}
} // namespace
