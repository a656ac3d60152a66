#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::room::ui
{
class RoomBridge;

// The header: undo/redo, presets, A/B, bypass, settings and the tooltips switch. Placeholder with
// the panel's interface until the header is built. [message]
class HeaderBar final : public juce::Component
{
public:
    HeaderBar (RoomBridge&, const juce::File& presetFolder);

    std::function<void()> onSettings;
    std::function<void (bool)> onTooltipsChanged;
    std::function<bool()> canShowModal;

    void refresh();
    void closeModal();
    void focusSettingsButton();
    void setSettingsOpen (bool open);
    void setTooltipsOn (bool on);

    void paint (juce::Graphics&) override;

private:
    RoomBridge& bridge;
    juce::File presetFolder;
    bool settingsOpen = false;
    bool tooltipsOn = true;
};
} // namespace qv::room::ui
