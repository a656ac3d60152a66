/*
 * Builds the editor's header row: the maker lock-up, undo and redo, previous, menu and next preset
 * buttons, the A/B strip, bypass, settings and a tooltip toggle. Impl owns all the children and
 * reaches the processor only through the bridge; refresh copies the bridge's state into the
 * buttons and repaints only what changed, unless forced. The preset menu and every dialog (save
 * as, replace, error) are shown asynchronously, and each opening calls armGuard, which raises
 * modalGeneration and records the parent, top-level component and native window. A result whose
 * generation is stale is dropped, a failed guardValid closes everything, and a timer rechecks the
 * guard while anything is open. closeModal also runs on hiding, re-parenting, a window change and
 * destruction.
 */
#include "ui/HeaderBar.h"

#include "plugin/FactoryPresets.h"
#include "plugin/ParameterIds.h"
#include "plugin/Preferences.h"
#include "plugin/PresetFile.h"
#include "plugin/PresetSaver.h"
#include "plugin/PresetTree.h"
#include "plugin/RoomProcessor.h"
#include "plugin/Units.h"
#include "ui/AbCompareStrip.h"
#include "ui/BrandLockup.h"
#include "ui/Fonts.h"
#include "ui/Glyphs.h"
#include "ui/PaletteProvider.h"
#include "ui/PillButton.h"
#include "ui/RoomBridge.h"
#include "ui/StudioGlassLookAndFeel.h"
#include "ui/TourVisibilityWatcher.h"

#include <cmath>

namespace qv::room::ui
{
namespace
{
// Reports the header's window changing (true) or its visibility changing (false); the same
// watcher the panel uses for the tour.
using PresetVisibilityWatcher = TourVisibilityWatcher;

// The number of factory presets, fixed at compile time; step uses it to split indices between
// factory and user presets.
constexpr int kNumFactory = (int) kFactoryPresets.size();
// The highest id a user preset item may carry; menuResult ignores anything above it.
constexpr int kLastUserItem = HeaderBar::kUserItemBase + 898999;
constexpr int kRowY = 14;
constexpr int kRowHeight = 20;
constexpr int kBrandHeight = 24;
constexpr float kButtonFontHeight = 12.5f;
// This must equal the save error text exactly, because saveNamedPreset compares messages to decide
// whether to offer a replacement.
constexpr const char* kExistsMessage = "A preset with this name already exists.";

int labelledWidth (const char* text)
{
    // The ink width of the label at the button font height, rounded up, plus 28 px of padding.
    return (int) std::ceil (qv::ui::textWidth (qv::ui::uiFont (kButtonFontHeight), text)) + 28;
}
} // namespace

// The factory presets and the user files form one ring of n entries. When no factory preset is
// current, the position comes from the user file whose name matches (the last match wins), and it
// falls back to 0 when none matches. The double modulo keeps negative steps in range: with 5
// factory presets and 3 user files, stepping −1 from index 0 gives (−1 % 8 + 8) % 8 = 7, the last
// user preset, and stepping +3 from the second user preset (6) gives 1.
int presetStepTarget (int presetIndex, const juce::String& currentName, const juce::StringArray& userNames, int delta)
{
    const int n = kNumFactory + userNames.size();
    int c = presetIndex >= 0 ? presetIndex : 0;
    if (presetIndex < 0)
        for (int k = 0; k < userNames.size(); ++k)
            if (userNames[k] == currentName)
                c = kNumFactory + k;
    return ((c + delta) % n + n) % n;
}

// All of the header's state lives here, so the header's own interface exposes only accessors.
struct HeaderBar::Impl
{
    using DialogCallback = std::function<void (int result, const juce::String& text)>;

    Impl (HeaderBar& o, RoomBridge& b, const juce::File& folder);

    HeaderBar& owner;
    RoomBridge& bridge;
    juce::File presetFolder;
    // The single open alert window, owned here; non-null means a dialog is up, and every opening
    // path refuses while it is.
    std::unique_ptr<juce::AlertWindow> dialog;
    std::unique_ptr<PresetVisibilityWatcher> watcher;
    // What armGuard recorded at opening; guardValid compares the current parent, top-level
    // component and window id with these.
    juce::Component::SafePointer<juce::Component> parentAtOpen;
    juce::Component::SafePointer<juce::Component> topLevelAtOpen;
    juce::uint32 peerAtOpen = 0;
    // Raised on every opening and every close; async results carry the value from when they opened
    // and are ignored once it has moved on.
    int modalGeneration = 0;
    bool menuOpen = false;
    Theme theme;
    qv::ui::StudioGlassLookAndFeel lookAndFeel;
    qv::ui::BrandLockup brand;
    PillButton undoButton { {}, qv::ui::glyph::undoArrow };
    PillButton redoButton { {}, qv::ui::glyph::redoArrow };
    PillButton previousButton { {}, qv::ui::glyph::chevronLeft };
    PillButton presetButton { {}, qv::ui::glyph::none };
    PillButton nextButton { {}, qv::ui::glyph::chevronRight };
    qv::ui::AbCompareStrip abStrip;
    PillButton bypassButton { "Bypass", qv::ui::glyph::none };
    PillButton settingsButton { "Settings", qv::ui::glyph::none };
    PillButton tooltipsButton { {}, qv::ui::glyph::questionMark };
    // The x positions of the two divider lines: set in resized, drawn in paint.
    int dividerX[2] {};
    // The last values shown, which refresh compares against so it skips unchanged buttons.
    bool lastCanUndo = false, lastCanRedo = false, lastModified = false;
    int lastPresetIndex = -1;
    juce::String lastPresetName;

    void refresh (bool force);
    bool canOpenPopup() const;
    void armGuard();
    bool guardValid() const;
    void closeModal();

    void showPresetMenu();
    void menuResult (int result, const juce::Array<juce::File>& files, int generation);
    void step (int delta);
    void saveAs();
    void saveNamedPreset (const juce::String& name, bool confirmed, const juce::MemoryBlock* expected);
    void showPresetError (const juce::Result&);
    void openDialog (std::function<std::unique_ptr<juce::AlertWindow>()> makeWindow, DialogCallback);
    void toggleTooltips();
};

HeaderBar::Impl::Impl (HeaderBar& o, RoomBridge& b, const juce::File& folder)
    : owner (o),
      bridge (b),
      presetFolder (folder),
      theme (qv::ui::makeTheme (qv::ui::kDefaultThemeIndex)),
      lookAndFeel (theme),
      brand (theme, "ROOM"),
      abStrip (theme)
{
    lookAndFeel.applyPalette();
    syncThemeFromPalette (theme, &owner);
    lookAndFeel.applyPalette();
    // Shown in the lock-up's menu title.
    brand.versionText = "1.0.0";
    brand.setLookAndFeel (&lookAndFeel);
    abStrip.setLookAndFeel (&lookAndFeel);

    // An empty title or tip leaves the button's own; every button gets the gradient style.
    const auto setUp = [] (PillButton& button, const juce::String& title, const juce::String& tip,
                           std::function<void()> action) {
        if (title.isNotEmpty())
            button.setTitle (title);
        if (tip.isNotEmpty())
            button.setTooltip (tip);
        button.onClick = std::move (action);
        button.gradientStyle = true;
    };
    setUp (undoButton, "Undo", "Undo the most recent edit.", [this] { bridge.undo(); refresh (false); });
    setUp (redoButton, "Redo", "Redo the most recently undone edit.", [this] { bridge.redo(); refresh (false); });
    setUp (previousButton, "Previous preset", "Previous preset.", [this] { step (-1); });
    setUp (nextButton, "Next preset", "Next preset.", [this] { step (1); });
    setUp (presetButton, {}, {}, [this] { showPresetMenu(); });
    // Bypass has no click action; its state comes from the parameter it is bound to below.
    setUp (bypassButton, {}, "Bypass: hear the dry signal only; the settings stay editable.", nullptr);
    // The tooltip's spelling follows the region.
    setUp (settingsButton, {},
           juce::String ("Theme, Muted ") + (locale::isUsRegion() ? "color" : "colour")
               + "s, Reduced motion and Show reflections, saved for you.",
           [this] {
               if (owner.onSettings)
                   owner.onSettings();
           });
    setUp (tooltipsButton, "Tooltips", "Toggle hover tooltips on every control.", [this] { toggleTooltips(); });

    presetButton.fontHeight = kButtonFontHeight;
    presetButton.trailingGlyph = qv::ui::glyph::chevronDown;
    // The toggle is bound only when the bridge has that parameter.
    if (auto* bypass = bridge.getParameter (ids::kBypass))
        bypassButton.bindToggle (*bypass);
    bypassButton.warning = true;

    // The strip holds no A/B state itself: it reads the active side and sends flips and copies
    // through the bridge.
    abStrip.isAActive = [this] { return bridge.getProcessor().isAbCurrentA(); };
    abStrip.onFlip = [this] { bridge.toggleAb(); };
    abStrip.onCopy = [this] { bridge.copyAb(); };
    abStrip.copyButton.setTooltip ("Copy this side onto the other; click again to confirm.");
    abStrip.flipButton.setTooltip ("Flip between A and B; each side keeps its own settings.");

    // The toggle starts from the saved preference.
    tooltipsButton.on = RoomPreferences::instance().getTooltipsEnabled();
    tooltipsButton.setDescription (tooltipsButton.on ? "On" : "Off");

    // Focus order 1 to 9 runs left to right; the lock-up is left out, since it never takes
    // keyboard focus.
    int order = 1;
    for (auto* c : { (juce::Component*) &undoButton, (juce::Component*) &redoButton, (juce::Component*) &previousButton,
                     (juce::Component*) &presetButton, (juce::Component*) &nextButton, (juce::Component*) &abStrip,
                     (juce::Component*) &bypassButton, (juce::Component*) &settingsButton,
                     (juce::Component*) &tooltipsButton })
        c->setExplicitFocusOrder (order++);

    for (auto* c : { (juce::Component*) &brand, (juce::Component*) &undoButton, (juce::Component*) &redoButton,
                     (juce::Component*) &previousButton, (juce::Component*) &presetButton,
                     (juce::Component*) &nextButton, (juce::Component*) &abStrip, (juce::Component*) &bypassButton,
                     (juce::Component*) &settingsButton, (juce::Component*) &tooltipsButton })
        owner.addAndMakeVisible (c);
}

void HeaderBar::Impl::refresh (bool force)
{
    // Unless forced, an unchanged state is skipped. An unavailable action shows as inactive, with
    // a plain cursor and a "Nothing to …" description.
    const auto showCan = [force] (PillButton& button, bool can, bool& last, const char* nothingText) {
        if (! force && can == last)
            return;
        last = can;
        button.inactive = ! can;
        button.setMouseCursor (can ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        button.setDescription (can ? juce::String() : juce::String (nothingText));
        button.repaint();
    };
    showCan (undoButton, bridge.canUndo(), lastCanUndo, "Nothing to undo");
    showCan (redoButton, bridge.canRedo(), lastCanRedo, "Nothing to redo");

    const int index = bridge.getPresetIndex();
    const bool modified = bridge.isModifiedFromPreset();
    const auto name = bridge.getProcessor().getCurrentPresetName();
    // The preset area is rebuilt when the index, the edited flag or the name changed.
    if (force || index != lastPresetIndex || modified != lastModified || name != lastPresetName)
    {
        lastPresetIndex = index;
        lastModified = modified;
        lastPresetName = name;
        // The label and the edited dot each repaint only when they actually change.
        if (presetButton.label != name)
        {
            presetButton.label = name;
            presetButton.repaint();
        }
        if (presetButton.dot != modified)
        {
            presetButton.dot = modified;
            presetButton.repaint();
        }
        // This gives e.g. "Preset: <name> (edited)" for assistive technology.
        presetButton.setTitle ("Preset: " + name + (modified ? " (edited)" : ""));
        presetButton.setTooltip (modified ? "Choose or save a preset. The current settings differ from this one."
                                          : "Choose or save a preset.");
    }

    // Runs on every refresh, so the strip follows a side change made elsewhere.
    abStrip.refreshState();
}

bool HeaderBar::Impl::canOpenPopup() const
{
    // The canShowModal hook is optional; when it is empty, opening is allowed.
    return owner.isShowing() && owner.getPeer() != nullptr && owner.isEnabled()
           && (! owner.canShowModal || owner.canShowModal());
}

void HeaderBar::Impl::armGuard()
{
    // While a popup is open, timerCallback rechecks guardValid at this rate.
    owner.startTimerHz (kGuardHz);
    // Raising the generation makes any result still pending from an earlier opening stale.
    ++modalGeneration;
    parentAtOpen = owner.getParentComponent();
    topLevelAtOpen = owner.getTopLevelComponent();
    auto* peer = owner.getPeer();
    // 0 stands for "no window".
    peerAtOpen = peer != nullptr ? peer->getUniqueID() : 0;
}

bool HeaderBar::Impl::guardValid() const
{
    if (! canOpenPopup())
        return false;
    auto* peer = owner.getPeer();
    // A popup stays valid only while the header has the same parent, the same top-level component
    // and the same native window as when it opened; moving the editor to another window ends it.
    return owner.getParentComponent() == parentAtOpen.getComponent()
           && owner.getTopLevelComponent() == topLevelAtOpen.getComponent()
           && (peer != nullptr ? peer->getUniqueID() : 0) == peerAtOpen;
}

void HeaderBar::Impl::closeModal()
{
    owner.stopTimer();
    ++modalGeneration; // every pending result is stale from here on
    // The global menu dismissal runs only when this header's menu is the one open.
    if (menuOpen)
    {
        menuOpen = false;
        juce::PopupMenu::dismissAllActiveMenus();
    }
    if (dialog != nullptr)
    {
        // The generation was already raised above, so the dialog's modal callback, if it still
        // runs, finds it stale and returns.
        dialog->exitModalState (0);
        dialog->setVisible (false);
        dialog.reset();
    }
}

void HeaderBar::Impl::showPresetMenu()
{
    // Only one popup at a time, and none while another modal component blocks the header.
    if (dialog != nullptr || menuOpen || ! canOpenPopup() || owner.isCurrentlyBlockedByAnotherModalComponent())
        return;

    armGuard();
    menuOpen = true;
    // Read after armGuard, so only this menu's answer will count.
    const int generation = modalGeneration;
    // The files are listed once: the same list builds the menu and later maps the chosen id back
    // to a file, so a folder change while the menu is open cannot shift the mapping.
    const auto files = listPresetFiles (presetFolder);
    auto menu = owner.makePresetMenu (files);

    juce::Component::SafePointer<HeaderBar> safe (&owner);
    // The menu is at least as wide as the preset button.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetButton).withMinimumWidth (presetButton.getWidth()),
                        [safe, files, generation] (int result) {
                            // When the header is gone, the answer is dropped.
                            if (auto* header = safe.getComponent())
                                header->impl->menuResult (result, files, generation);
                        });
}

void HeaderBar::Impl::menuResult (int result, const juce::Array<juce::File>& files, int generation)
{
    // An answer from a menu that was closed or replaced is ignored.
    if (generation != modalGeneration)
        return;

    menuOpen = false;
    owner.stopTimer();
    // If the window context changed while the menu was up, everything is closed and nothing is
    // loaded.
    if (! guardValid())
    {
        closeModal();
        return;
    }
    // 0 means dismissed without a choice; a dialog that is showing also blocks any action.
    if (result <= 0 || dialog != nullptr)
        return;

    // Ids start at 1 because 0 means "no choice", so id 3 loads factory preset 2.
    if (result <= bridge.getNumFactoryPresets())
        bridge.loadFactoryPreset (result - 1);
    else if (result == kSaveAsItem)
        saveAs();
    else if (result >= kUserItemBase && result <= kLastUserItem && result - kUserItemBase < files.size())
        showPresetError (bridge.loadUserPreset (files[result - kUserItemBase]));
    // Forced, so the preset button shows the loaded preset even if the cached values happen to
    // match.
    refresh (true);
}

void HeaderBar::Impl::step (int delta)
{
    // Stepping is ignored while a dialog is up or the header cannot show popups.
    if (dialog != nullptr || ! canOpenPopup())
        return;

    const auto files = listPresetFiles (presetFolder);
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileNameWithoutExtension());

    // The same ring as the menu: 0 to kNumFactory − 1 are factory presets and the rest index the
    // freshly listed user files.
    const int target = presetStepTarget (bridge.getPresetIndex(), bridge.getProcessor().getCurrentPresetName(), names, delta);
    if (target < kNumFactory)
        bridge.loadFactoryPreset (target);
    else
        showPresetError (bridge.loadUserPreset (files[target - kNumFactory]));
    refresh (true);
}

void HeaderBar::Impl::saveAs()
{
    if (dialog != nullptr || ! canOpenPopup() || owner.isCurrentlyBlockedByAnotherModalComponent())
        return;

    // The name field is pre-filled with the current preset name only when no factory preset is
    // current.
    const auto initial = bridge.getPresetIndex() == -1 ? bridge.getProcessor().getCurrentPresetName() : juce::String();
    openDialog (
        [this, initial] {
            auto w = std::make_unique<juce::AlertWindow> ("Save preset", "Choose a name for these settings.",
                                                          juce::MessageBoxIconType::NoIcon, &owner);
            w->addTextEditor ("name", initial, "Name");
            w->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
            w->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
            return w;
        },
        [this] (int result, const juce::String& text) {
            // Button 1 is Save; Cancel or Escape gives 0 and nothing is saved.
            if (result == 1)
                saveNamedPreset (text.trim(), false, nullptr);
        });
}

void HeaderBar::Impl::saveNamedPreset (const juce::String& name, bool confirmed, const juce::MemoryBlock* expected)
{
    // The dialog's answer can arrive after the header moved, so the window context is checked
    // again before writing.
    if (! guardValid())
    {
        closeModal();
        return;
    }

    // On the first pass confirmed is false and no bytes are given; a replacement comes back here
    // with both.
    const auto result = bridge.saveUserPreset (presetFolder, name, confirmed, expected);
    if (result.wasOk())
    {
        refresh (true);
        return;
    }

    // Only an exact "already exists" for a plain file (never a link) is offered the replacement.
    if (! confirmed && result.getErrorMessage() == kExistsMessage && isValidPresetName (name))
    {
        // The file this name would be written to.
        const auto file = presetFolder.getChildFile (name + kPresetFileExtension);
        if (file.existsAsFile() && ! file.isSymbolicLink())
        {
            juce::MemoryBlock bytes;
            // The file's current bytes, read before asking, so the save can tell whether the file
            // changed while the question was open.
            const auto read = readPresetBytes (file, bytes);
            if (read.failed())
            {
                // If the existing file cannot be read, that error is shown instead of the
                // question.
                showPresetError (read);
                return;
            }
            openDialog (
                [this, name] {
                    auto w = std::make_unique<juce::AlertWindow> (
                        "Replace preset?", "A preset named \"" + name + "\" already exists.",
                        juce::MessageBoxIconType::QuestionIcon, &owner);
                    w->addButton ("Replace", 1, juce::KeyPress (juce::KeyPress::returnKey));
                    w->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
                    return w;
                },
                // The bytes read before asking: the save refuses when the file changed meanwhile.
                [this, name, bytes] (int r, const juce::String&) {
                    // The confirmed pass never asks again: any error it returns, including a
                    // changed file, goes to showPresetError.
                    if (r == 1)
                        saveNamedPreset (name, true, &bytes);
                });
            return;
        }
    }
    showPresetError (result);
}

void HeaderBar::Impl::showPresetError (const juce::Result& result)
{
    // Success shows nothing, and an error arriving while a dialog is open is dropped, since only
    // one dialog shows at a time.
    if (result.wasOk() || dialog != nullptr)
        return;

    const auto message = result.getErrorMessage();
    openDialog (
        [this, message] {
            auto w = std::make_unique<juce::AlertWindow> ("QV Room presets", message,
                                                          juce::MessageBoxIconType::WarningIcon, &owner);
            // Both Return and Escape answer OK.
            w->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
            return w;
        },
        [] (int, const juce::String&) {});
}

void HeaderBar::Impl::openDialog (std::function<std::unique_ptr<juce::AlertWindow>()> makeWindow, DialogCallback callback)
{
    // A dialog that could not show is never built: an alert window goes on the desktop as it is made.
    if (dialog != nullptr || ! canOpenPopup())
        return;

    // The guard is armed before the window is made, so the window's context is the one recorded.
    armGuard();
    // Impl owns the window. The raw pointer captured below lets the callback tell whether this
    // dialog is still the current one.
    dialog = makeWindow();
    auto* window = dialog.get();
    const int generation = modalGeneration;
    juce::Component::SafePointer<HeaderBar> safe (&owner);
    // The window grabs focus; it is not deleted on dismissal, because the unique_ptr owns it.
    window->enterModalState (
        true,
        juce::ModalCallbackFunction::create ([safe, window, generation, callback = std::move (callback)] (int result) {
            auto* header = safe.getComponent();
            if (header == nullptr)
                return;
            auto& self = *header->impl;
            // A different generation or a different window means this dialog was closed or
            // replaced.
            if (self.modalGeneration != generation || self.dialog.get() != window)
                return;
            if (! self.guardValid())
            {
                self.closeModal();
                return;
            }
            juce::String text;
            // The typed name is read before the reset destroys the window.
            if (auto* editor = window->getTextEditor ("name"))
                text = editor->getText().trim();
            // The dialog is released and the timer stopped before the callback, because openDialog
            // refuses while a dialog exists, and the callback may open a follow-up such as the
            // replace question.
            self.dialog.reset();
            header->stopTimer();
            if (callback)
                callback (result, text);
            // The dialog had the keyboard focus: it comes back to the preset button, where the
            // menu was opened, unless another dialog followed.
            if (self.dialog == nullptr && self.presetButton.isShowing() && self.presetButton.getPeer() != nullptr
                && juce::Component::getCurrentlyFocusedComponent() == nullptr)
                self.presetButton.grabKeyboardFocus();
        }),
        false);
    // The name is what the user came to type.
    if (auto* editor = window->getTextEditor ("name"))
        editor->grabKeyboardFocus();
}

void HeaderBar::Impl::toggleTooltips()
{
    // The toggle flips the button, saves the choice to the preferences, then tells the owner.
    tooltipsButton.on = ! tooltipsButton.on;
    tooltipsButton.repaint();
    tooltipsButton.setDescription (tooltipsButton.on ? "On" : "Off");
    RoomPreferences::instance().setTooltipsEnabled (tooltipsButton.on);
    if (owner.onTooltipsChanged)
        owner.onTooltipsChanged (tooltipsButton.on);
}

//==============================================================================
HeaderBar::HeaderBar (RoomBridge& bridge, const juce::File& presetFolder)
{
    // Impl is built first; the forced refresh puts the initial undo, redo and preset state on the
    // buttons.
    impl = std::make_unique<Impl> (*this, bridge, presetFolder);
    impl->refresh (true);
    setSize (kWidth, kHeight);
    // The watcher is made after impl exists. A window change, or losing visibility, closes any
    // popup.
    impl->watcher = std::make_unique<PresetVisibilityWatcher> (*this);
    impl->watcher->onEvent = [this] (bool peerChanged) {
        if (peerChanged || ! isShowing())
            closeModal();
    };
}

HeaderBar::~HeaderBar()
{
    // The popups close while impl is still whole, and the watcher goes before impl, so its event
    // cannot reach a destroyed impl.
    stopTimer();
    closeModal();
    impl->watcher.reset();
    impl.reset();
}

void HeaderBar::refresh()
{
    impl->refresh (false);
}

void HeaderBar::closeModal()
{
    // impl is null until the constructor assigns it and after the destructor resets it.
    if (impl != nullptr)
        impl->closeModal();
}

void HeaderBar::focusSettingsButton()
{
    auto& b = impl->settingsButton;
    // Focus is taken only when the button is on screen in a window.
    if (b.isShowing() && b.getPeer() != nullptr)
        b.grabKeyboardFocus();
}

void HeaderBar::setSettingsOpen (bool open)
{
    auto& b = impl->settingsButton;
    b.on = open;
    b.repaint();
    // The accessible description reads "Open" while the settings popover is showing.
    b.setDescription (open ? "Open" : "");
}

void HeaderBar::setTooltipsOn (bool on)
{
    auto& b = impl->tooltipsButton;
    b.on = on;
    b.repaint();
    b.setDescription (on ? "On" : "Off");
}

juce::PopupMenu HeaderBar::makePresetMenu (const juce::Array<juce::File>& files) const
{
    auto& self = *impl;
    const int index = self.bridge.getPresetIndex();
    const auto current = self.bridge.getProcessor().getCurrentPresetName();

    juce::PopupMenu menu;
    // The menu is drawn with the header's own look-and-feel.
    menu.setLookAndFeel (&self.lookAndFeel);
    menu.addSectionHeader ("Factory");
    for (int i = 0; i < self.bridge.getNumFactoryPresets(); ++i)
        menu.addItem (i + 1, self.bridge.getFactoryPresetName (i), true, i == index);

    menu.addSectionHeader ("User");
    for (int k = 0; k < files.size(); ++k)
    {
        const auto text = files[k].getFileNameWithoutExtension();
        // A user item is ticked only when no factory preset is current and its name equals the
        // current preset name.
        menu.addItem (kUserItemBase + k, text, true, index == -1 && text == current);
    }
    if (files.isEmpty())
        menu.addItem (kNoUserPresetsItem, "No saved user presets", false, false);
    menu.addSeparator();
    menu.addItem (kSaveAsItem, "Save as...", true, false);
    return menu;
}

PillButton& HeaderBar::getUndoButton() noexcept { return impl->undoButton; }
PillButton& HeaderBar::getRedoButton() noexcept { return impl->redoButton; }
PillButton& HeaderBar::getPreviousButton() noexcept { return impl->previousButton; }
PillButton& HeaderBar::getPresetButton() noexcept { return impl->presetButton; }
PillButton& HeaderBar::getNextButton() noexcept { return impl->nextButton; }
PillButton& HeaderBar::getBypassButton() noexcept { return impl->bypassButton; }
PillButton& HeaderBar::getSettingsButton() noexcept { return impl->settingsButton; }
PillButton& HeaderBar::getTooltipsButton() noexcept { return impl->tooltipsButton; }
qv::ui::AbCompareStrip& HeaderBar::getAbStrip() noexcept { return impl->abStrip; }
qv::ui::BrandLockup& HeaderBar::getBrand() noexcept { return impl->brand; }
bool HeaderBar::isMenuOpen() const noexcept { return impl->menuOpen; }
juce::AlertWindow* HeaderBar::getDialog() const noexcept { return impl->dialog.get(); }

void HeaderBar::visibilityChanged()
{
    // A hidden header cannot keep a popup open.
    if (! isShowing())
        closeModal();
}

void HeaderBar::parentHierarchyChanged()
{
    if (impl == nullptr)
        return;
    // Re-parenting closes popups and re-reads the palette, because the new parent may carry a
    // different theme.
    closeModal();
    lookAndFeelChanged();
}

void HeaderBar::lookAndFeelChanged()
{
    if (impl == nullptr)
        return;
    // The look-and-feel and the themed children are updated only when the sync reports a change.
    if (syncThemeFromPalette (impl->theme, this))
    {
        impl->lookAndFeel.applyPalette();
        impl->brand.repaint();
        impl->abStrip.repaint();
        impl->abStrip.refreshState();
    }
}

void HeaderBar::paint (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    g.fillAll (pal.panelFill);
    g.setColour (pal.hairline);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
    g.setColour (pal.theme.sheen);
    // Each divider stops 8 px short of the top and the bottom.
    for (const int x : impl->dividerX)
        g.fillRect (x, 8, 1, getHeight() - 16);
}

void HeaderBar::resized()
{
    auto& s = *impl;
    // The left group is laid out from the left: the lock-up at x 14, 24 px high, as wide as it
    // asks, then undo 22 px after it, with 8 px between buttons and a divider after redo.
    s.brand.setBounds (14, 12, s.brand.getPreferredWidth (kBrandHeight), kBrandHeight);
    s.undoButton.setBounds (s.brand.getRight() + 22, kRowY, 30, kRowHeight);
    s.redoButton.setBounds (s.undoButton.getRight() + 8, kRowY, 30, kRowHeight);
    s.dividerX[0] = s.redoButton.getRight() + 12;
    s.previousButton.setBounds (s.dividerX[0] + 13, kRowY, 30, kRowHeight);
    s.presetButton.setBounds (s.previousButton.getRight() + 8, kRowY, 200, kRowHeight);
    s.nextButton.setBounds (s.presetButton.getRight() + 8, kRowY, 30, kRowHeight);

    // The right group is laid out from the right: tooltips 44 px in from the right edge, then
    // settings, a divider, bypass, and the A/B strip, 146 px wide and 8 px before bypass.
    s.tooltipsButton.setBounds (getWidth() - 44, kRowY, 30, kRowHeight);
    const int settingsWidth = labelledWidth ("Settings");
    s.settingsButton.setBounds (s.tooltipsButton.getX() - 8 - settingsWidth, kRowY, settingsWidth, kRowHeight);
    s.dividerX[1] = s.settingsButton.getX() - 13;
    const int bypassWidth = labelledWidth ("Bypass");
    s.bypassButton.setBounds (s.dividerX[1] - 12 - bypassWidth, kRowY, bypassWidth, kRowHeight);
    s.abStrip.setBounds (s.bypassButton.getX() - 154, kRowY, 146, kRowHeight);
}

void HeaderBar::timerCallback()
{
    auto& s = *impl;
    // The poll matters only while a menu or dialog is open; a broken guard closes it.
    if ((s.dialog != nullptr || s.menuOpen) && ! s.guardValid())
        s.closeModal();
}
} // namespace qv::room::ui
