// The settings popover: every control writes its preference file entry at once and notifies once,
// the panel follows live, the wording follows the region, and the card's geometry (chip rows,
// content height, clicks below the card).

#include "support/UiTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/Fonts.h"
#include "ui/RoomPanel.h"
#include "ui/SettingsPopover.h"

#include <gtest/gtest.h>

namespace
{
using qv::room::RoomPreferences;
using qv::room::locale::Units;
using qv::room::ui::SettingsPopover;

// What the preferences file on disk holds for a key (empty when absent or no file).
juce::String stored (const juce::String& key)
{
    // A fresh PropertiesFile is opened with the same file and options as the preferences on each
    // call, so the result reflects what was written to the file.
    juce::PropertiesFile onDisk (RoomPreferences::instance().getFile(), RoomPreferences::fileOptions());
    return onDisk.getValue (key);
}

struct Popover : ::testing::Test
{
    // The sandbox is declared before the popover, so it is constructed first and destroyed after
    // the popover.
    qv::test::PreferencesSandbox sandbox;
    std::unique_ptr<SettingsPopover> popover;
    int notified = 0;

    void SetUp() override { make(); }

    // make replaces the popover and rewires the counter; the wording test calls it again after
    // changing the region.
    void make()
    {
        popover = std::make_unique<SettingsPopover>();
        popover->onPreferencesChanged = [this] { ++notified; };
    }
    SettingsPopover::Content& c() { return popover->getContent(); }
    void clickCentre (juce::Component& target) { qv::test::click (target, target.getLocalBounds().getCentre().toFloat()); }
    // Removing the file lets a later check tell whether the next action wrote it again.
    void deletePreferencesFile() { RoomPreferences::instance().getFile().deleteFile(); }
};

TEST_F (Popover, EachChipStoresItsThemeAndNotifiesOnceAndReclickingWritesAgain)
{
    // The names follow chip index order, so chip i must store names[i].
    const char* names[] = { "verdant", "aqua", "violet", "amber", "neutral" };
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (names[i]);
        notified = 0;
        clickCentre (*c().chips[(size_t) i]);
        EXPECT_EQ (stored ("theme"), names[i]);
        EXPECT_EQ (notified, 1);
        for (auto& chip : c().chips)
        {
            // Exactly one chip is selected, and only that chip carries the description "Selected".
            EXPECT_EQ (chip->selected, chip->index == i);
            EXPECT_EQ (chip->getDescription(), chip->index == i ? "Selected" : "");
        }

        // The same chip again: written and reported again.
        deletePreferencesFile();
        clickCentre (*c().chips[(size_t) i]);
        EXPECT_EQ (stored ("theme"), names[i]);
        EXPECT_EQ (notified, 2);
    }

    // Space and Return activate a chip (and own the key); with a modifier they are not the chip's.
    notified = 0;
    EXPECT_TRUE (c().chips[1]->keyPressed (qv::test::keyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (c().chips[1]->keyPressed (qv::test::keyPress (juce::KeyPress::returnKey)));
    // The shifted space goes to chip 0 and is declined, so only the two plain presses on chip 1
    // count: two notifications and the aqua theme.
    EXPECT_FALSE (c().chips[0]->keyPressed (qv::test::keyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (notified, 2);
    EXPECT_EQ (stored ("theme"), "aqua");
    // A release outside the chip (a drag off it) is no click.
    c().chips[3]->mouseUp (qv::test::mouseEventAt (*c().chips[3], { -5.0f, 4.0f }));
    EXPECT_EQ (notified, 2);
}

TEST_F (Popover, RowsAndUnitsWriteAtOnceAndNotifyOncePerChange)
{
    // The first click on each row stores "1" and the second "0", so each flag starts off in the
    // sandbox.
    const struct
    {
        juce::Component* control;
        const char* key;
        const char* first;
        const char* second;
    } cases[] = {
        { &c().mutedRow, "muted", "1", "0" },
        { &c().reducedMotionRow, "reduced_motion", "1", "0" },
        { &c().reflectionsRow, "show_reflections", "1", "0" },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.key);
        notified = 0;
        clickCentre (*k.control);
        EXPECT_EQ (stored (k.key), k.first);
        EXPECT_EQ (notified, 1);
        clickCentre (*k.control);
        EXPECT_EQ (stored (k.key), k.second);
        EXPECT_EQ (notified, 2);
    }

    auto& units = c().unitsSelector;
    // In the 150-pixel selector, x = 40 falls on the feet segment and x = 120 on the meters
    // segment; y = 13 is the middle of its 26-pixel height.
    const juce::Point<float> feet (40.0f, 13.0f), meters (120.0f, 13.0f);
    for (const auto& [at, word, value] : { std::tuple { feet, "imperial", Units::imperial },
                                           std::tuple { meters, "metric", Units::metric } })
    {
        SCOPED_TRACE (word);
        notified = 0;
        qv::test::click (units, at);
        EXPECT_EQ (stored ("units"), word);
        EXPECT_EQ (qv::room::locale::getUnits(), value); // the parameter texts follow at once
        EXPECT_EQ (notified, 1);
        deletePreferencesFile();
        qv::test::click (units, at); // the selected segment again
        EXPECT_EQ (stored ("units"), word);
        EXPECT_EQ (notified, 2);
    }
}

TEST_F (Popover, RefreshShowsWhatIsStoredWithoutWritingOrNotifying)
{
    // The values are set through the sandbox's preferences, not through the popover, so refresh
    // has to read them back.
    auto& prefs = sandbox.prefs();
    prefs.setTheme (3);
    prefs.setMuted (true);
    prefs.setShowReflections (true);
    prefs.setUnits (Units::imperial);
    deletePreferencesFile(); // anything the popover wrote would show up here

    popover->refresh();
    for (auto& chip : c().chips)
        EXPECT_EQ (chip->selected, chip->index == 3);
    EXPECT_TRUE (c().mutedRow.on);
    EXPECT_FALSE (c().reducedMotionRow.on);
    EXPECT_TRUE (c().reflectionsRow.on);
    // Imperial shows as segment 0 and metric as segment 1, matching the click positions in the
    // units test.
    EXPECT_EQ (c().unitsSelector.getSelected(), 0);

    prefs.setUnits (Units::metric);
    deletePreferencesFile();
    popover->refresh();
    EXPECT_EQ (c().unitsSelector.getSelected(), 1);
    EXPECT_EQ (notified, 0);
    // The file is still absent, so neither refresh wrote anything.
    EXPECT_FALSE (prefs.getFile().exists());
}

TEST_F (Popover, WordingFollowsTheRegionButMetersAreSpeltOneWay)
{
    const struct
    {
        const char* region;
        const char* row;
        const char* rowTip;
        const char* violetTip;
    } cases[] = {
        { "US", "Muted colors", "Soften the accent colors of every theme.", "Use the Violet color theme." },
        { "GB", "Muted colours", "Soften the accent colours of every theme.", "Use the Violet colour theme." },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.region);
        // The override is set before make, so the new popover is built with that region's wording.
        qv::room::locale::setRegionOverride (k.region);
        make();
        EXPECT_EQ (c().mutedRow.label, k.row);
        EXPECT_EQ (c().mutedRow.getTooltip(), k.rowTip);
        EXPECT_EQ (c().chips[2]->getTooltip(), k.violetTip);
        EXPECT_EQ (c().chips[2]->getTitle(), "Violet theme");
        // The units label and tooltip read the same in both regions, while "color" becomes
        // "colour".
        EXPECT_EQ (c().unitsSelector.getLabel (1), "Meters");
        EXPECT_TRUE (c().unitsSelector.getTooltip().endsWith ("in feet and inches or in meters. The sound is the same either way."));
    }
}

TEST_F (Popover, FocusOrderRunsThroughChipsRowsUnitsAndButtons)
{
    // Explicit focus order is numbered from 1 in the sequence chips, three rows, units selector,
    // help and tour, and each one must accept keyboard focus.
    std::vector<juce::Component*> order;
    for (auto& chip : c().chips)
        order.push_back (chip.get());
    for (auto* x : std::initializer_list<juce::Component*> { &c().mutedRow, &c().reducedMotionRow, &c().reflectionsRow,
                                                             &c().unitsSelector, &c().helpButton, &c().tourButton })
        order.push_back (x);
    for (size_t i = 0; i < order.size(); ++i)
    {
        EXPECT_EQ (order[i]->getExplicitFocusOrder(), (int) i + 1);
        EXPECT_TRUE (order[i]->getWantsKeyboardFocus());
    }

    int help = 0, tour = 0;
    // Each button click must call its own callback exactly once.
    popover->onHelp = [&help] { ++help; };
    popover->onQuickTour = [&tour] { ++tour; };
    clickCentre (c().helpButton);
    clickCentre (c().tourButton);
    EXPECT_EQ (help, 1);
    EXPECT_EQ (tour, 1);
    EXPECT_EQ (c().helpButton.label, "How the room view works");
    EXPECT_EQ (c().tourButton.label, "Quick tour");
    EXPECT_EQ (popover->getTitle(), "Settings");
}

TEST_F (Popover, ChipsFlowIntoRowsAndEverythingBelowFollowsThem)
{
    // Each width tried: chips wrap inside the margins and the rest of the card stacks below them.
    std::map<int, int> bottomsByRows; // chip rows -> tour button bottom
    for (int width : { 260, 330, 420, 600 })
    {
        SCOPED_TRACE (width);
        popover->setSize (width, SettingsPopover::kHeight);
        const auto font = qv::ui::makeUiFont (11.5f, false);
        // rows counts chip rows and starts at one for the first chip.
        int rows = 1;
        for (size_t i = 0; i < c().chips.size(); ++i)
        {
            const auto b = c().chips[i]->getBounds();
            // A chip is as wide as its name in the 11.5-point non-bold UI font, rounded up, plus
            // 31 pixels.
            EXPECT_EQ (b.getWidth(), (int) std::ceil (qv::ui::textWidth (font, c().chips[i]->name)) + 31);
            EXPECT_EQ (b.getHeight(), 28);
            if (i == 0)
            {
                EXPECT_EQ (b.getPosition(), juce::Point<int> (12, 33));
                continue;
            }
            const auto prev = c().chips[i - 1]->getBounds();
            // On the same row a chip sits 6 pixels after its neighbour and ends inside the
            // 12-pixel right margin. Otherwise it wrapped to the left margin 34 pixels lower, and
            // only because it would have crossed that margin.
            if (b.getY() == prev.getY())
            {
                EXPECT_EQ (b.getX(), prev.getRight() + 6);
                EXPECT_LE (b.getRight(), width - 12);
            }
            else
            {
                ++rows;
                EXPECT_EQ (b.getY(), prev.getY() + 34);
                EXPECT_EQ (b.getX(), 12);
                EXPECT_GT (prev.getRight() + 6 + b.getWidth(), width - 12); // it did not fit
            }
        }
        const int lastRowY = c().chips.back()->getY();
        // With two rows, for example, the last row is at 33 + 34 = 67, the theme section ends at
        // 107 and the muted row starts at 112.
        EXPECT_EQ (lastRowY, 33 + 34 * (rows - 1));
        EXPECT_EQ (c().themeBottom, lastRowY + 40);
        EXPECT_EQ (c().mutedRow.getBounds(), juce::Rectangle<int> (12, lastRowY + 45, width - 24, 32));
        EXPECT_EQ (c().reflectionsRow.getBottom(), c().unitsTop);
        // The selector is right-aligned, 150 wide inside a 12-pixel margin, hence x = width - 162.
        EXPECT_EQ (c().unitsSelector.getBounds(), juce::Rectangle<int> (width - 162, c().unitsTop + 3, 150, 26));
        EXPECT_EQ (c().helpButton.getBounds(), juce::Rectangle<int> (12, c().unitsTop + 75, width - 24, 28));
        EXPECT_EQ (c().tourButton.getY(), c().helpButton.getBottom() + 8);
        // The content height is the tour button's bottom plus a 12-pixel margin.
        EXPECT_EQ (popover->getContentHeight(), c().tourButton.getBottom() + 12);
        bottomsByRows[rows] = c().tourButton.getBottom();
    }
    // One more chip row moves everything below the chips down by 34 pixels.
    ASSERT_GE (bottomsByRows.size(), 2u);
    // For each pair of neighbouring row counts, the tour button's bottom must differ by 34 pixels
    // for every added row.
    for (auto it = std::next (bottomsByRows.begin()); it != bottomsByRows.end(); ++it)
        EXPECT_EQ (it->second - std::prev (it)->second, 34 * (it->first - std::prev (it)->first));

    // The card never grows past the popover.
    popover->setSize (260, 200);
    EXPECT_EQ (popover->getContentHeight(), 200);
}

TEST_F (Popover, PaintsOnlyItsCardAndTakesNoClicksBelowIt)
{
    popover->setSize (260, SettingsPopover::kHeight);
    const int h = popover->getContentHeight();
    ASSERT_LT (h, SettingsPopover::kHeight);
    // The hit area ends at the content height: row h - 1 is the card's last row and row h already
    // lets clicks pass.
    EXPECT_TRUE (popover->hitTest (100, h - 1));
    EXPECT_FALSE (popover->hitTest (100, h));
    EXPECT_FALSE (popover->hitTest (100, SettingsPopover::kHeight - 1));

    const auto image = qv::test::render (*popover);
    const auto& pal = qv::room::ui::getPalette (popover.get());
    EXPECT_EQ (image.getPixelAt (230, 20), pal.surface); // right of the "THEME" caption
    // Below the card the image is fully transparent, so nothing is painted there.
    EXPECT_EQ (image.getPixelAt (130, h + 2).getAlpha(), 0);
    // At themeBottom the pixel is the hairline laid over the surface, allowing one unit of channel
    // difference for blending.
    EXPECT_LE (qv::test::channelDistance (image.getPixelAt (130, c().themeBottom), pal.surface.overlaidWith (pal.hairline)), 1);
}

// Through the content panel, as the header's Settings button opens it.
struct PanelSettings : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    std::unique_ptr<qv::room::ui::RoomPanel> panel;

    void SetUp() override
    {
        panel = std::make_unique<qv::room::ui::RoomPanel> (processor, juce::File());
        panel->setVisible (true); // hit tests look at visible components only
        // The header's settings callback opens the popover as the button would, so every test
        // starts with it shown.
        panel->getHeader().onSettings();
    }
    void TearDown() override { panel.reset(); }

    SettingsPopover& settings() { return panel->getSettings(); }
    SettingsPopover::Content& c() { return settings().getContent(); }
    void clickCentre (juce::Component& target) { qv::test::click (target, target.getLocalBounds().getCentre().toFloat()); }
    juce::String widthText()
    {
        // The room width's display text shows which units the parameter texts use at the moment.
        return processor.getValueTreeState().getParameter ("room_width_m")->getCurrentValueAsText();
    }
};

TEST_F (PanelSettings, AThemeChipRepaintsTheWholeEditorInTheNewPalette)
{
    ASSERT_TRUE (settings().isVisible());
    clickCentre (*c().chips[1]);
    EXPECT_EQ (stored ("theme"), "aqua");

    const auto aqua = qv::ui::makePalette (qv::ui::makeTheme (1, false));
    EXPECT_EQ (panel->getPalette().theme.accent, aqua.theme.accent);
    const auto image = qv::test::render (*panel);
    EXPECT_EQ (image.getPixelAt (5, 300), aqua.background);                    // the panel
    // The card is offset by 784 and 44 within the panel, so card point (230, 20) becomes (1014,
    // 64), the same spot the card-only paint test checks.
    EXPECT_EQ (image.getPixelAt (784 + 230, 44 + 20), aqua.surface);           // the popover's card
    EXPECT_EQ (c().chips[1]->selected, true);

    clickCentre (c().mutedRow);
    EXPECT_TRUE (panel->getPalette().theme.muted);
    // Muting keeps the chosen theme: the accent becomes the muted form of theme 1.
    EXPECT_EQ (panel->getPalette().theme.accent, qv::ui::makeTheme (1, true).accent);
}

TEST_F (PanelSettings, UnitsChangeEveryLengthTextAtOnce)
{
    ASSERT_TRUE (widthText().endsWith (" m")) << widthText();
    // x = 40 hits the feet segment, as in the popover-only units test.
    qv::test::click (c().unitsSelector, { 40.0f, 13.0f });
    EXPECT_TRUE (widthText().contains (juce::CharPointer_UTF8 ("\xe2\x80\xb2"))) << widthText();
    EXPECT_EQ (qv::room::locale::getUnits(), Units::imperial);
    qv::test::click (c().unitsSelector, { 120.0f, 13.0f });
    EXPECT_TRUE (widthText().endsWith (" m")) << widthText();
}

TEST_F (PanelSettings, MotionAndReflectionsAreAppliedAtOnce)
{
    clickCentre (c().reducedMotionRow);
    EXPECT_TRUE (panel->isReducedMotion());
    clickCentre (c().reducedMotionRow);
    EXPECT_FALSE (panel->isReducedMotion());

    // The panel re-applies every preference after each write: a reflections click is applied too.
    int applied = 0;
    // The panel's own handler is kept and wrapped, so the counter sees each call while the panel
    // still applies the change.
    const auto original = settings().onPreferencesChanged;
    settings().onPreferencesChanged = [&] { ++applied; original(); };
    clickCentre (c().reflectionsRow);
    EXPECT_EQ (applied, 1);
    EXPECT_EQ (stored ("show_reflections"), "1");
}

TEST_F (PanelSettings, AClickBelowTheCardReachesTheViewUnderneath)
{
    // The popover starts 44 pixels down in the panel, so this point lies inside the popover's
    // bounds but 5 pixels below its card.
    const int below = 44 + settings().getContentHeight() + 5;
    ASSERT_LT (below, 44 + SettingsPopover::kHeight);
    auto* hit = panel->getComponentAt (900, below);
    // The point resolves to the room view or one of its children, so the popover let the click
    // through.
    EXPECT_TRUE (hit == &panel->getRoomView() || panel->getRoomView().isParentOf (hit));
    // A point inside the tour button, in panel coordinates, still lands in the popover.
    EXPECT_TRUE (settings().isParentOf (panel->getComponentAt (900, 44 + c().tourButton.getY() + 5)));
}
} // namespace
