// The header in the editor's real window under Xvfb: stepping through presets, the preset menu and
// its guard, saving with the replace question, the A/B strip on the editor's clock, and the brand
// lock-up's menu. Menu items and dialog buttons are chosen the way JUCE delivers them (the popup's
// or the dialog's exitModalState with the item's result); typing and a few clicks are real X input.

#include "support/DisplayTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/PresetSaver.h"
#include "plugin/RoomProcessor.h"
#include "ui/AbCompareStrip.h"
#include "ui/BrandLockup.h"
#include "ui/DownloadsPage.h"
#include "ui/HeaderBar.h"
#include "ui/PillButton.h"
#include "ui/RoomEditor.h"

#include <gtest/gtest.h>

namespace
{
using qv::test::clickOnScreen;
using qv::test::pumpUntil;
using qv::test::xdotool;
using qv::room::RoomEditor;
using qv::room::RoomProcessor;
using qv::room::ui::GestureScope;
using qv::room::ui::HeaderBar;
using qv::room::ui::ManualClock;

int numModal()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

juce::Component* topModal()
{
    return juce::ModalComponentManager::getInstance()->getModalComponent (0);
}

// JUCE 7's alert window keeps its message only in its accessible description: "<title>. <message>".
juce::String messageOf (const juce::AlertWindow& dialog)
{
    return dialog.getDescription().fromFirstOccurrenceOf (dialog.getName() + ". ", false, false);
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

struct HeaderWindow : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    juce::File folder = qv::room::presetFolder();
    RoomProcessor processor;
    std::unique_ptr<RoomEditor> editor;

    void SetUp() override
    {
        folder.deleteRecursively();
        editor.reset (dynamic_cast<RoomEditor*> (processor.createEditor()));
        ASSERT_TRUE (qv::test::showInWindow (*editor));
        qv::test::pumpMessages (50);
        bridge().onChange = nullptr; // the tests refresh the header themselves where it matters
    }

    void TearDown() override
    {
        header().closeModal();
        editor.reset();
        qv::test::pumpMessages (50);
        folder.deleteRecursively();
    }

    HeaderBar& header() { return editor->getPanel().getHeader(); }
    qv::room::ui::RoomBridge& bridge() { return editor->getPanel().getBridge(); }
    juce::String presetName() const { return processor.getCurrentPresetName(); }

    void edit (const char* id, float value)
    {
        const GestureScope scope (bridge(), { id });
        bridge().setParameterValue (id, value);
    }

    // One tick of the header's 30 Hz guard. On a loaded machine the timer may come late, so the test
    // runs the tick itself (unless the timer already did) instead of waiting a tick's wall time.
    void guardTick()
    {
        if (header().isTimerRunning())
            header().timerCallback();
    }

    void openMenu()
    {
        header().getPresetButton().activate();
        ASSERT_TRUE (header().isMenuOpen());
        ASSERT_TRUE (pumpUntil ([] { return numModal() == 1; }));
    }

    // Picks a menu item as the popup delivers it, and waits for the result to arrive.
    void chooseFromMenu (int itemId)
    {
        ASSERT_NE (topModal(), nullptr);
        topModal()->exitModalState (itemId);
        ASSERT_TRUE (pumpUntil ([this] { return ! header().isMenuOpen(); }));
    }

    juce::AlertWindow* waitForDialog()
    {
        pumpUntil ([this] { return header().getDialog() != nullptr && header().getDialog()->isShowing(); });
        return header().getDialog();
    }

    // Waits until the dialog of that title has answered (another may have opened in its place).
    void waitUntilGone (const juce::String& title)
    {
        ASSERT_TRUE (pumpUntil ([this, title] { return header().getDialog() == nullptr || header().getDialog()->getName() != title; }));
    }

    // "Save as..." from the menu with the name typed into the dialog, confirmed with Save.
    void saveAs (const juce::String& name)
    {
        openMenu();
        chooseFromMenu (HeaderBar::kSaveAsItem);
        auto* dialog = waitForDialog();
        ASSERT_NE (dialog, nullptr);
        ASSERT_EQ (dialog->getName(), "Save preset");
        dialog->getTextEditor ("name")->setText (name);
        dialog->exitModalState (1);
        waitUntilGone ("Save preset");
    }

    // Closes the dialog that shows an error and returns its message.
    juce::String takeError()
    {
        auto* dialog = waitForDialog();
        if (dialog == nullptr)
            return "(no dialog)";
        EXPECT_EQ (dialog->getName(), "QV Room presets");
        const auto message = messageOf (*dialog);
        dialog->exitModalState (0);
        pumpUntil ([this] { return header().getDialog() == nullptr; });
        return message;
    }
};

TEST_F (HeaderWindow, StepsThroughFactoryAndUserPresetsEachAsOneUndoStep)
{
    auto& next = header().getNextButton();
    auto& previous = header().getPreviousButton();

    // No user files: the 12 factory presets wrap both ways.
    bridge().loadFactoryPreset (11);
    ASSERT_TRUE (clickOnScreen (next)); // one real click
    ASSERT_TRUE (pumpUntil ([this] { return bridge().getPresetIndex() == 0; }));
    bridge().undo();
    EXPECT_EQ (bridge().getPresetIndex(), 11);
    bridge().loadFactoryPreset (0);
    previous.activate();
    EXPECT_EQ (bridge().getPresetIndex(), 11);
    bridge().undo();
    EXPECT_EQ (bridge().getPresetIndex(), 0);

    // Two files, listed in case-insensitive order: "A preset", "b preset".
    ASSERT_TRUE (bridge().saveUserPreset (folder, "b preset", false, nullptr).wasOk());
    ASSERT_TRUE (bridge().saveUserPreset (folder, "A preset", false, nullptr).wasOk());
    bridge().loadFactoryPreset (11);
    next.activate();
    EXPECT_EQ (bridge().getPresetIndex(), -1);
    EXPECT_EQ (presetName(), "A preset");
    EXPECT_EQ (header().getPresetButton().label, "A preset");
    next.activate();
    EXPECT_EQ (presetName(), "b preset");
    next.activate();
    EXPECT_EQ (bridge().getPresetIndex(), 0);
    bridge().undo();
    EXPECT_EQ (presetName(), "b preset");
    bridge().undo();
    EXPECT_EQ (presetName(), "A preset");
    bridge().undo();
    EXPECT_EQ (bridge().getPresetIndex(), 11);

    // "Custom": no preset current.
    auto ui = processor.getUiState();
    ui.presetIndex = -1;
    ui.userPreset = nullptr;
    processor.applyUiState (ui);
    ASSERT_EQ (presetName(), "Custom");
    next.activate();
    EXPECT_EQ (bridge().getPresetIndex(), 1);
    bridge().undo();
    EXPECT_EQ (presetName(), "Custom");
    previous.activate();
    EXPECT_EQ (presetName(), "b preset");
}

TEST_F (HeaderWindow, SavingAsksBeforeReplacingAndNeverOverwritesAChangedFile)
{
    const auto file = folder.getChildFile ("My Hall.qvroompreset");

    // The name typed with real keys, confirmed with Return.
    openMenu();
    chooseFromMenu (HeaderBar::kSaveAsItem);
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditor ("name")->getText(), ""); // a factory preset is current
    ASSERT_TRUE (pumpUntil ([dialog] { return dialog->getTextEditor ("name")->hasKeyboardFocus (false); }));
    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", qv::test::windowIdOf (*dialog) }));
    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "My Hall" }));
    ASSERT_TRUE (pumpUntil ([dialog] { return dialog->getTextEditor ("name")->getText() == "My Hall"; }));
    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    ASSERT_TRUE (pumpUntil ([&file] { return file.existsAsFile(); }));
    EXPECT_EQ (presetName(), "My Hall");
    EXPECT_EQ (header().getPresetButton().getTitle(), "Preset: My Hall");
    const auto original = bytesOf (file);

    // Saving again asks; Cancel leaves the file as it was.
    edit (qv::room::ids::kMixPct, 33.0f);
    saveAs ("My Hall");
    dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Replace preset?");
    EXPECT_EQ (messageOf (*dialog), "A preset named \"My Hall\" already exists.");
    dialog->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([this] { return header().getDialog() == nullptr; }));
    qv::test::pumpMessages (30);
    EXPECT_EQ (header().getDialog(), nullptr);
    EXPECT_EQ (bytesOf (file), original);

    // Another program changes the file while the question is open: Replace is refused.
    saveAs ("My Hall");
    dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    ASSERT_EQ (dialog->getName(), "Replace preset?");
    ASSERT_TRUE (file.appendText ("\n"));
    const auto changed = bytesOf (file);
    dialog->exitModalState (1);
    waitUntilGone ("Replace preset?");
    EXPECT_EQ (takeError(), "This preset changed while the confirmation was open. Save again to review the latest file.");
    EXPECT_EQ (bytesOf (file), changed);

    // Replace with the file unchanged writes the new settings.
    saveAs ("My Hall");
    dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([&] { return bytesOf (file) != changed; }));
    EXPECT_EQ (header().getDialog(), nullptr);
    EXPECT_EQ (header().getPresetButton().getTitle(), "Preset: My Hall");

    // A name differing only in case gets the core's message and no question.
    const auto before = bytesOf (file);
    saveAs ("my hall");
    EXPECT_EQ (takeError(), "A preset with this name already exists with different capitalization.");
    EXPECT_EQ (bytesOf (file), before);

    // An invalid name writes nothing.
    saveAs ("bad/name");
    EXPECT_EQ (takeError(), "Invalid preset name.");
    EXPECT_EQ (qv::room::listPresetFiles (folder).size(), 1);
    EXPECT_EQ (bytesOf (file), before);

    // A preset name that is a symbolic link is listed, but never offered the replacement.
    const auto elsewhere = folder.getSiblingFile ("elsewhere.qvroompreset");
    ASSERT_TRUE (file.copyFileTo (elsewhere));
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("Linked.qvroompreset"), true));
    EXPECT_EQ (qv::room::listPresetFiles (folder).size(), 2);
    const auto linkedBytes = bytesOf (elsewhere);
    saveAs ("Linked");
    auto* refusal = waitForDialog();
    ASSERT_NE (refusal, nullptr);
    EXPECT_EQ (refusal->getName(), "QV Room presets");
    EXPECT_NE (takeError(), "");
    EXPECT_EQ (bytesOf (elsewhere), linkedBytes);
    elsewhere.deleteFile();

    // With a user preset current, the dialog offers its name.
    openMenu();
    chooseFromMenu (HeaderBar::kSaveAsItem);
    dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextEditor ("name")->getText(), "My Hall");
    dialog->exitModalState (0);
}

TEST_F (HeaderWindow, MenuLoadsThePresetChosenAndTheGuardClosesItWhenTheEditorGoesAway)
{
    ASSERT_TRUE (bridge().saveUserPreset (folder, "Room One", false, nullptr).wasOk());
    bridge().loadFactoryPreset (0);

    openMenu();
    chooseFromMenu (4);
    EXPECT_EQ (bridge().getPresetIndex(), 3);
    EXPECT_EQ (header().getPresetButton().label, "Live Room");
    EXPECT_FALSE (header().isTimerRunning());

    openMenu();
    chooseFromMenu (HeaderBar::kUserItemBase);
    EXPECT_EQ (presetName(), "Room One");

    // Hidden while the menu is open: closed within one guard tick.
    bridge().loadFactoryPreset (5);
    openMenu();
    editor->setVisible (false);
    guardTick();
    EXPECT_FALSE (header().isMenuOpen());
    EXPECT_TRUE (pumpUntil ([] { return numModal() == 0; }));
    EXPECT_FALSE (header().isTimerRunning());
    editor->setVisible (true);
    ASSERT_TRUE (pumpUntil ([this] { return editor->isShowing(); }));

    // A selection made just before the editor is hidden arrives late and loads nothing.
    openMenu();
    topModal()->exitModalState (2);
    editor->setVisible (false);
    ASSERT_TRUE (qv::test::deliverPostedMessages()); // the menu's result among them
    EXPECT_EQ (bridge().getPresetIndex(), 5);
    EXPECT_FALSE (header().isMenuOpen());
    editor->setVisible (true);
    ASSERT_TRUE (pumpUntil ([this] { return editor->isShowing(); }));

    // The panel refusing popups (the quick tour showing) closes the menu on the next guard tick,
    // and a choice then loads nothing.
    openMenu();
    editor->getPanel().getTour().setVisible (true);
    guardTick();
    EXPECT_FALSE (header().isMenuOpen());
    EXPECT_TRUE (pumpUntil ([] { return numModal() == 0; }));
    EXPECT_EQ (bridge().getPresetIndex(), 5);
    header().getPresetButton().activate(); // refused while the tour shows
    EXPECT_FALSE (header().isMenuOpen());
    editor->getPanel().getTour().setVisible (false);

    // A dialog is closed the same way.
    openMenu();
    chooseFromMenu (HeaderBar::kSaveAsItem);
    ASSERT_NE (waitForDialog(), nullptr);
    editor->setVisible (false);
    qv::test::pumpMessages (50);
    EXPECT_EQ (header().getDialog(), nullptr);
    EXPECT_EQ (numModal(), 0);
    EXPECT_EQ (qv::room::listPresetFiles (folder).size(), 1);
}

TEST_F (HeaderWindow, CopyArmsThenConfirmsOnTheEditorsClock)
{
    ManualClock clock;
    auto& strip = header().getAbStrip();
    const auto mix = [this] { return bridge().getParameterValue (qv::room::ids::kMixPct); };

    // A holds 60, B holds 30.
    edit (qv::room::ids::kMixPct, 60.0f);
    strip.flipButton.onClick();
    edit (qv::room::ids::kMixPct, 30.0f);
    strip.flipButton.onClick();
    ASSERT_TRUE (processor.isAbCurrentA());
    ASSERT_FLOAT_EQ (mix(), 60.0f);

    // Two real clicks 100 ms apart on the editor's clock: armed, nothing copied.
    ASSERT_TRUE (clickOnScreen (strip.copyButton));
    ASSERT_TRUE (pumpUntil ([&strip] { return strip.isArmed(); }));
    EXPECT_EQ (strip.copyButton.getButtonText(), "Copy to B?");
    clock.advanceBy (100);
    ASSERT_TRUE (clickOnScreen (strip.copyButton)); // returns once the click is handled
    qv::test::pumpMessages (150); // the strip's 10 Hz timer runs meanwhile
    EXPECT_TRUE (strip.isArmed());

    // 3,100 ms without a click: the timer disarms.
    clock.advanceBy (3100);
    ASSERT_TRUE (pumpUntil ([&strip] { return ! strip.isArmed(); }));
    EXPECT_EQ (strip.copyButton.getButtonText(), "Copy");
    strip.flipButton.onClick();
    EXPECT_FLOAT_EQ (mix(), 30.0f) << "nothing was copied";
    strip.flipButton.onClick();

    // Armed, then a flip disarms.
    strip.copyButton.onClick();
    EXPECT_TRUE (strip.isArmed());
    strip.flipButton.onClick();
    EXPECT_FALSE (strip.isArmed());
    EXPECT_FALSE (processor.isAbCurrentA());
    strip.flipButton.onClick();

    // A second click 450 ms after the first copies A onto B, as one undo step.
    strip.copyButton.onClick();
    clock.advanceBy (450);
    strip.copyButton.onClick();
    EXPECT_FALSE (strip.isArmed());
    strip.flipButton.onClick();
    EXPECT_FALSE (processor.isAbCurrentA());
    EXPECT_FLOAT_EQ (mix(), 60.0f) << "B now holds A's settings";
    bridge().undo(); // the flip
    bridge().undo(); // the copy
    strip.flipButton.onClick();
    EXPECT_FLOAT_EQ (mix(), 30.0f);
}

TEST_F (HeaderWindow, BrandMenuOpensOnceClosesOnClickAndOpensTheConfiguredDownloadsPage)
{
    ManualClock clock;
    juce::StringArray launched;
    qv::ui::setBrowserLauncher ([&launched] (const juce::String& url) { launched.add (url); });
    auto& brand = header().getBrand();
    EXPECT_EQ (brand.getMenuTitle(), "ULVENMARKE ROOM   v1.0.0");

    qv::test::click (brand, { 10.0f, 10.0f });
    EXPECT_TRUE (brand.menuOpen);
    ASSERT_TRUE (pumpUntil ([] { return numModal() == 1; }));

    // A click while it shows closes it; another within 250 ms of that does nothing.
    clock.advanceBy (500);
    qv::test::click (brand, { 10.0f, 10.0f });
    EXPECT_FALSE (brand.menuOpen);
    ASSERT_TRUE (pumpUntil ([] { return numModal() == 0; }));
    clock.advanceBy (200);
    qv::test::click (brand, { 10.0f, 10.0f });
    qv::test::pumpMessages (30);
    EXPECT_FALSE (brand.menuOpen);
    EXPECT_EQ (numModal(), 0);

    // 250 ms after that click it opens again; dismissing opens no page.
    clock.advanceBy (250);
    qv::test::click (brand, { 10.0f, 10.0f });
    EXPECT_TRUE (brand.menuOpen);
    ASSERT_TRUE (pumpUntil ([] { return numModal() == 1; }));
    topModal()->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([&brand] { return ! brand.menuOpen; }));
    EXPECT_EQ (brand.lastMenuCloseMs, (juce::uint32) clock.now());
    EXPECT_TRUE (launched.isEmpty());

    // A drag opens nothing.
    clock.advanceBy (1000);
    const auto now = juce::Time::getCurrentTime();
    brand.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 30.0f, 10.0f }, {}, 0.0f,
                                     0.0f, 0.0f, 0.0f, 0.0f, &brand, &brand, now, { 10.0f, 10.0f }, now, 1, true));
    EXPECT_FALSE (brand.menuOpen);

    // "Downloads" hands exactly the configured address to the launcher, once.
    qv::test::click (brand, { 10.0f, 10.0f });
    ASSERT_TRUE (pumpUntil ([] { return numModal() == 1; }));
    topModal()->exitModalState (qv::ui::BrandLockup::kDownloadsItemId);
    ASSERT_TRUE (pumpUntil ([&launched] { return ! launched.isEmpty(); }));
    qv::test::pumpMessages (20);
    EXPECT_EQ (launched, juce::StringArray (QV_CONFIGURED_DOWNLOADS_URL));
    EXPECT_EQ (qv::ui::downloadsUrl(), QV_CONFIGURED_DOWNLOADS_URL);
    EXPECT_TRUE (juce::String (QV_CONFIGURED_DOWNLOADS_URL).startsWith ("https://"));
    qv::ui::setBrowserLauncher ({});
}
} // namespace
