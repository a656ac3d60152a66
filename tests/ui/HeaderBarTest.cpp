// The header without a window: preset stepping positions, the refresh of undo, redo and the preset
// button, the preset menu's items, layout, the tooltips switch, and popups refused while the header
// is not on screen. Real windows, dialogs and menus are in display/HeaderBarWindowTest.cpp.

#include "support/UiTestEnvironment.h"
#include "support/UiTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/PresetSaver.h"
#include "plugin/RoomProcessor.h"
#include "ui/AbCompareStrip.h"
#include "ui/BrandLockup.h"
#include "ui/HeaderBar.h"
#include "ui/PillButton.h"
#include "ui/RoomBridge.h"

#include <gtest/gtest.h>

namespace
{
using qv::room::RoomProcessor;
using qv::room::ui::GestureScope;
using qv::room::ui::HeaderBar;
using qv::room::ui::presetStepTarget;
using qv::room::ui::RoomBridge;

// presetStepTarget (index, current name, user files, delta) steps through one combined list:
// factory presets 0 to 11, then the user files from 12 in the given order, wrapping at either end.
// A factory index of 0 or more places the current item directly; -1 looks the name up among the
// files with an exact, case-sensitive match; an unmatched name steps as if from factory 0, so with
// two files Next gives 1 and Previous gives 13, the last of 14 items.
TEST (PresetStepping, TargetsInTheCombinedListOfFactoryAndUserPresets)
{
    const juce::StringArray none;
    const juce::StringArray two { "A preset", "b preset" };
    // Each case holds a reference to its file list, so none and two must outlive the table.
    const struct
    {
        const char* name;
        int index;
        const char* current;
        const juce::StringArray& files;
        int delta;
        int expected;
    } cases[] = {
        { "no files: Next from factory 11 wraps to 0", 11, "Small Hall [Send]", none, 1, 0 },
        { "no files: Previous from 0 wraps to 11", 0, "Wood Room", none, -1, 11 },
        { "factory steps by one", 4, "Chamber", two, 1, 5 },
        { "Next from factory 11 is the first user file", 11, "Small Hall [Send]", two, 1, 12 },
        { "Previous from factory 0 is the last user file", 0, "Wood Room", two, -1, 13 },
        { "Next from the last user file wraps to factory 0", -1, "b preset", two, 1, 0 },
        { "Previous from the first user file is factory 11", -1, "A preset", two, -1, 11 },
        { "Custom: Next is factory 1", -1, "Custom", two, 1, 1 },
        { "Custom: Previous is the last item", -1, "Custom", two, -1, 13 },
        { "a name differing only in case is not the current file", -1, "a preset", two, 1, 1 },
        { "a factory index wins over a file of the same name", 0, "A preset", two, 1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (presetStepTarget (c.index, c.current, c.files, c.delta), c.expected);
    }
    // The last of several equal names wins.
    EXPECT_EQ (presetStepTarget (-1, "x", { "x", "y", "x" }, 1), 0);
    EXPECT_EQ (presetStepTarget (-1, "x", { "x", "y", "x" }, -1), 13);
}

// Each test gets a sandboxed preferences store and an emptied preset folder under the test home;
// the header is built only after the folder exists and destroyed before the folder is removed. The
// processor is declared before the bridge, which is built on it.
struct HeaderFixture : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    juce::File folder = juce::File (qv::test::UiTestEnvironment::home()).getChildFile ("header-presets");
    RoomProcessor processor;
    RoomBridge bridge { processor };
    std::unique_ptr<HeaderBar> header;

    void SetUp() override
    {
        folder.deleteRecursively();
        folder.createDirectory();
        header = std::make_unique<HeaderBar> (bridge, folder);
    }
    void TearDown() override
    {
        header.reset();
        folder.deleteRecursively();
    }

    // Wraps the change in a gesture, as a drag would; the tests below then undo it through the
    // bridge as one step.
    void edit (const char* id, float value)
    {
        const GestureScope scope (bridge, { id });
        bridge.setParameterValue (id, value);
    }
};

TEST_F (HeaderFixture, PresetButtonShowsTheNameAndMarksEditedSettingsInTitleDotAndTooltip)
{
    bridge.loadFactoryPreset (3);
    // Each change below is followed by refresh () before the preset button is read.
    header->refresh();
    auto& preset = header->getPresetButton();
    EXPECT_EQ (preset.label, "Live Room");
    EXPECT_EQ (preset.getTitle(), "Preset: Live Room");
    EXPECT_FALSE (preset.dot);
    EXPECT_EQ (preset.getTooltip(), "Choose or save a preset.");

    // After saving, the current preset is the saved file, so the label reads its name; the edit
    // that follows marks it edited.
    ASSERT_TRUE (bridge.saveUserPreset (folder, "My Hall", false, nullptr).wasOk());
    edit (qv::room::ids::kMixPct, 61.0f);
    header->refresh();
    EXPECT_EQ (preset.label, "My Hall"); // the name only: the edited state is in title, dot and tooltip
    EXPECT_EQ (preset.getTitle(), "Preset: My Hall (edited)");
    EXPECT_TRUE (preset.dot);
    EXPECT_EQ (preset.getTooltip(), "Choose or save a preset. The current settings differ from this one.");

    // Undoing the edit brings the settings back to the saved ones, and the edited mark goes with
    // it.
    bridge.undo();
    header->refresh();
    EXPECT_EQ (preset.getTitle(), "Preset: My Hall");
    EXPECT_FALSE (preset.dot);
}

TEST_F (HeaderFixture, UndoAndRedoFollowTheHistoryAndActOnIt)
{
    auto& undo = header->getUndoButton();
    auto& redo = header->getRedoButton();
    EXPECT_TRUE (undo.inactive);
    EXPECT_EQ (undo.getDescription(), "Nothing to undo");
    EXPECT_EQ (undo.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_TRUE (redo.inactive);
    EXPECT_EQ (redo.getDescription(), "Nothing to redo");
    EXPECT_EQ (undo.getTitle(), "Undo");
    EXPECT_EQ (redo.getTitle(), "Redo");

    // before holds the mix ahead of the edit, which undo must restore.
    const float before = bridge.getParameterValue (qv::room::ids::kMixPct);
    edit (qv::room::ids::kMixPct, 70.0f);
    header->refresh();
    EXPECT_FALSE (undo.inactive);
    EXPECT_EQ (undo.getDescription(), "");
    EXPECT_EQ (undo.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // activate () performs the undo and refreshes both buttons itself, with no header refresh in
    // between.
    undo.activate();
    EXPECT_FLOAT_EQ (bridge.getParameterValue (qv::room::ids::kMixPct), before);
    EXPECT_TRUE (undo.inactive) << "the button refreshes itself after acting";
    EXPECT_FALSE (redo.inactive);
    EXPECT_EQ (redo.getDescription(), "");

    redo.activate();
    EXPECT_FLOAT_EQ (bridge.getParameterValue (qv::room::ids::kMixPct), 70.0f);
    EXPECT_TRUE (redo.inactive);

    // An inactive button ignores activation; the value stays 70.
    redo.activate(); // inactive: nothing happens
    EXPECT_FLOAT_EQ (bridge.getParameterValue (qv::room::ids::kMixPct), 70.0f);
}

TEST_F (HeaderFixture, PresetMenuListsFactoryAndUserPresetsWithTicks)
{
    // Flattens a menu into (id, text, enabled, ticked, section header) tuples, leaving separators
    // out.
    const auto items = [] (const juce::PopupMenu& menu) {
        std::vector<std::tuple<int, juce::String, bool, bool, bool>> out; // id, text, enabled, ticked, header
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                out.emplace_back (item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader);
        }
        return out;
    };

    bridge.loadFactoryPreset (2);
    auto list = items (header->makePresetMenu ({}));
    // With no files, 16 items: the Factory header, factory presets 0 to 11 as ids 1 to 12, the
    // User header, a disabled placeholder and Save as. Factory preset 2 is loaded, so only id 3 is
    // ticked.
    ASSERT_EQ (list.size(), 16u);
    EXPECT_EQ (std::get<1> (list[0]), "Factory");
    EXPECT_TRUE (std::get<4> (list[0]));
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (std::get<0> (list[(size_t) i + 1]), i + 1);
        EXPECT_EQ (std::get<3> (list[(size_t) i + 1]), i == 2) << i;
    }
    EXPECT_EQ (std::get<1> (list[1]), "Wood Room");
    EXPECT_EQ (std::get<1> (list[13]), "User");
    EXPECT_EQ (list[14], std::make_tuple (HeaderBar::kNoUserPresetsItem, juce::String ("No saved user presets"), false, false, false));
    EXPECT_EQ (list[15], std::make_tuple (HeaderBar::kSaveAsItem, juce::String ("Save as..."), true, false, false));

    ASSERT_TRUE (bridge.saveUserPreset (folder, "My Hall", false, nullptr).wasOk());
    // Files written directly need only their names; with three files the placeholder goes and the
    // count is 16 - 1 + 3 = 18.
    folder.getChildFile ("my hall2.qvroompreset").replaceWithText ("x");
    folder.getChildFile ("Alpha.qvroompreset").replaceWithText ("x");
    const auto files = qv::room::listPresetFiles (folder);
    list = items (header->makePresetMenu (files));
    ASSERT_EQ (list.size(), 18u);
    // User items take ids from kUserItemBase in listing order; only the saved My Hall is ticked,
    // and no factory item is.
    EXPECT_EQ (list[14], std::make_tuple (HeaderBar::kUserItemBase, juce::String ("Alpha"), true, false, false));
    EXPECT_EQ (list[15], std::make_tuple (HeaderBar::kUserItemBase + 1, juce::String ("My Hall"), true, true, false));
    EXPECT_EQ (list[16], std::make_tuple (HeaderBar::kUserItemBase + 2, juce::String ("my hall2"), true, false, false));
    for (int i = 1; i <= 12; ++i)
        EXPECT_FALSE (std::get<3> (list[(size_t) i]));

    // A file whose name differs from the current preset only in case is not ticked.
    ASSERT_TRUE (folder.getChildFile ("My Hall.qvroompreset").moveFileTo (folder.getChildFile ("MY HALL.qvroompreset")));
    // After the rename the listing holds MY HALL while the current name is My Hall, so none of the
    // user items 14 to 16 may be ticked.
    list = items (header->makePresetMenu (qv::room::listPresetFiles (folder)));
    for (size_t i = 14; i < 17; ++i)
        EXPECT_FALSE (std::get<3> (list[i])) << std::get<1> (list[i]);
}

// Header layout in fixed pixels: brand at (14, 12) at its preferred width for height 24, controls
// 20 high at y 14. Left group: undo 22 after the brand, redo 8 after undo, then a 12 + 13 gap
// before Previous, the preset button 200 wide, Next 8 after it.
TEST_F (HeaderFixture, LayoutFollowsTheBrandAndTheRightEdge)
{
    auto& brand = header->getBrand();
    EXPECT_EQ (brand.getBounds(), juce::Rectangle<int> (14, 12, brand.getPreferredWidth (24), 24));
    const auto& undo = header->getUndoButton();
    EXPECT_EQ (undo.getBounds(), juce::Rectangle<int> (brand.getRight() + 22, 14, 30, 20));
    EXPECT_EQ (header->getRedoButton().getX(), undo.getRight() + 8);
    const auto& previous = header->getPreviousButton();
    EXPECT_EQ (previous.getX(), header->getRedoButton().getRight() + 12 + 13);
    EXPECT_EQ (header->getPresetButton().getBounds(), juce::Rectangle<int> (previous.getRight() + 8, 14, 200, 20));
    EXPECT_EQ (header->getNextButton().getX(), header->getPresetButton().getRight() + 8);

    // Right group from the tooltips button at x 1056 leftwards: settings 8 before it, bypass 25
    // before settings, and the A/B strip 8 before bypass, as 154 = 146 wide + 8.
    EXPECT_EQ (header->getTooltipsButton().getBounds(), juce::Rectangle<int> (1056, 14, 30, 20));
    const auto& settings = header->getSettingsButton();
    EXPECT_EQ (settings.getRight(), 1056 - 8);
    const auto& bypass = header->getBypassButton();
    EXPECT_EQ (bypass.getRight(), settings.getX() - 13 - 12);
    EXPECT_EQ (header->getAbStrip().getBounds(), juce::Rectangle<int> (bypass.getX() - 154, 14, 146, 20));
    EXPECT_EQ (header->getAbStrip().flipButton.getWidth(), 72);
    // Inside the 146-wide strip, flip takes 72, then a gap of 10, then copy 64 wide at x 82.
    EXPECT_EQ (header->getAbStrip().copyButton.getBounds(), juce::Rectangle<int> (82, 0, 64, 20));
    // Nothing overlaps from left to right.
    EXPECT_LT (header->getNextButton().getRight(), header->getAbStrip().getX());
    EXPECT_GT (settings.getWidth(), 28);
    EXPECT_GT (bypass.getWidth(), 28);
}

// activate () toggles the button, writes the tooltips preference and calls onTooltipsChanged;
// setTooltipsOn only changes what the button shows, so the stored preference stays off and no call
// follows.
TEST_F (HeaderFixture, TooltipsButtonWritesThePreferenceButSetTooltipsOnOnlyShows)
{
    auto& tips = header->getTooltipsButton();
    EXPECT_TRUE (tips.on);
    EXPECT_EQ (tips.getDescription(), "On");
    std::vector<bool> told;
    header->onTooltipsChanged = [&told] (bool on) { told.push_back (on); };

    tips.activate();
    EXPECT_FALSE (tips.on);
    EXPECT_EQ (tips.getDescription(), "Off");
    EXPECT_FALSE (sandbox.prefs().getTooltipsEnabled());
    EXPECT_EQ (told, std::vector<bool> { false });

    header->setTooltipsOn (true);
    EXPECT_TRUE (tips.on);
    EXPECT_EQ (tips.getDescription(), "On");
    EXPECT_FALSE (sandbox.prefs().getTooltipsEnabled());
    EXPECT_EQ (told.size(), 1u);

    // The settings button's description is Open while the settings are open and empty otherwise.
    header->setSettingsOpen (true);
    EXPECT_TRUE (header->getSettingsButton().on);
    EXPECT_EQ (header->getSettingsButton().getDescription(), "Open");
    header->setSettingsOpen (false);
    EXPECT_EQ (header->getSettingsButton().getDescription(), "");
}

TEST_F (HeaderFixture, BypassButtonTogglesTheParameterAndGlowsInTheWarningColour)
{
    auto& bypass = header->getBypassButton();
    EXPECT_TRUE (bypass.warning);
    EXPECT_FALSE (bypass.on);
    // Activating drives the bypass parameter above 0.5 and turns the button on.
    bypass.activate();
    EXPECT_GT (bridge.getParameterValue (qv::room::ids::kBypass), 0.5f);
    EXPECT_TRUE (bypass.on);
    EXPECT_EQ (bypass.getTooltip(), "Bypass: hear the dry signal only; the settings stay editable.");
}

TEST_F (HeaderFixture, SettingsTooltipFollowsTheRegion)
{
    EXPECT_EQ (header->getSettingsButton().getTooltip(),
               "Theme, Muted colours, Reduced motion and Show reflections, saved for you.");
    // The header is destroyed before the region override is set and built again after it; the
    // rebuilt one uses the US spelling.
    header.reset();
    qv::room::locale::setRegionOverride ("US");
    header = std::make_unique<HeaderBar> (bridge, folder);
    EXPECT_EQ (header->getSettingsButton().getTooltip(),
               "Theme, Muted colors, Reduced motion and Show reflections, saved for you.");
}

// Off screen, Next, Previous and the preset button all do nothing: the loaded index stays 4, and
// no menu, dialog or timer starts.
TEST_F (HeaderFixture, NothingOpensOrStepsWhileTheHeaderIsNotOnScreen)
{
    bridge.loadFactoryPreset (4);
    header->getNextButton().activate();
    header->getPreviousButton().activate();
    header->getPresetButton().activate();
    EXPECT_EQ (bridge.getPresetIndex(), 4);
    EXPECT_FALSE (header->isMenuOpen());
    EXPECT_EQ (header->getDialog(), nullptr);
    EXPECT_FALSE (header->isTimerRunning());
}

TEST_F (HeaderFixture, ABStripFollowsTheProcessorsActiveSide)
{
    auto& strip = header->getAbStrip();
    EXPECT_TRUE (strip.flipButton.aActive);
    EXPECT_EQ (strip.flipButton.getDescription(), "A is active");
    EXPECT_EQ (strip.copyButton.getTooltip(), "Copy this side onto the other; click again to confirm.");
    EXPECT_EQ (strip.flipButton.getTooltip(), "Flip between A and B; each side keeps its own settings.");

    // Clicking flip switches the processor's active side, not only the button.
    strip.flipButton.onClick();
    EXPECT_FALSE (processor.isAbCurrentA());
    EXPECT_FALSE (strip.flipButton.aActive);
    EXPECT_EQ (strip.flipButton.getDescription(), "B is active");

    bridge.undo(); // the flip was one undo step; the header's refresh follows it
    header->refresh();
    EXPECT_TRUE (processor.isAbCurrentA());
    EXPECT_EQ (strip.flipButton.getDescription(), "A is active");
}
} // namespace
