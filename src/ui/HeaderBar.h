#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qv::ui
{
class AbCompareStrip;
class BrandLockup;
} // namespace qv::ui

namespace qv::room::ui
{
class RoomBridge;
class PillButton;

// The 1100 x 48 strip across the top of the editor: the brand lock-up, Undo and Redo, the preset
// stepper and menu (factory and user presets, "Save as..."), the A/B strip, Bypass, Settings and
// the tooltips switch. It owns the preset menu and the save, replace and error dialogs, never more
// than one at a time; a 30 Hz guard, running only while one is open, closes it when the editor is
// hidden, re-parented, moved to another window or blocked by the panel. Message thread.
class HeaderBar final : public juce::Component, public juce::Timer
{
public:
    static constexpr int kWidth = 1100;
    static constexpr int kHeight = 48;
    static constexpr int kGuardHz = 30;
    // Menu item ids past the presets.
    static constexpr int kUserItemBase = 1000;
    static constexpr int kNoUserPresetsItem = 900000;
    static constexpr int kSaveAsItem = 900001;

    HeaderBar (RoomBridge&, const juce::File& presetFolder);
    ~HeaderBar() override;

    std::function<void()> onSettings;              // the Settings button was activated
    std::function<void (bool)> onTooltipsChanged;  // the tooltips button changed the preference
    std::function<bool()> canShowModal;            // asked before and while a popup shows; empty = yes

    // Updates the buttons from the processor; repaints only what changed.
    void refresh();
    // Closes the preset menu and any dialog; their late results are ignored.
    void closeModal();
    void focusSettingsButton();
    void setSettingsOpen (bool open);
    // Shows the state only: writes no preference, calls no callback.
    void setTooltipsOn (bool on);

    // The preset menu for a listing of the preset folder, as the preset button shows it.
    juce::PopupMenu makePresetMenu (const juce::Array<juce::File>& files) const;

    // The parts, for tools and tests.
    PillButton& getUndoButton() noexcept;
    PillButton& getRedoButton() noexcept;
    PillButton& getPreviousButton() noexcept;
    PillButton& getPresetButton() noexcept;
    PillButton& getNextButton() noexcept;
    PillButton& getBypassButton() noexcept;
    PillButton& getSettingsButton() noexcept;
    PillButton& getTooltipsButton() noexcept;
    qv::ui::AbCompareStrip& getAbStrip() noexcept;
    qv::ui::BrandLockup& getBrand() noexcept;
    bool isMenuOpen() const noexcept;
    juce::AlertWindow* getDialog() const noexcept;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};

// Where Previous (-1) or Next (+1) lands in the list of the 12 factory presets followed by the user
// presets (file names without extension, in listing order), from the preset index and the current
// preset name: a factory index stands for itself; otherwise the last file named exactly like the
// current preset, or 0 when none is. Wraps both ways. Returns the position in that list.
int presetStepTarget (int presetIndex, const juce::String& currentName, const juce::StringArray& userNames,
                      int delta);
} // namespace qv::room::ui
