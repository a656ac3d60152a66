#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::room::ui
{
// The per-user display preferences. Placeholder with the panel's interface until it is built.
// [message]
class SettingsPopover final : public juce::Component
{
public:
    SettingsPopover() = default;

    std::function<void()> onHelp;
    std::function<void()> onQuickTour;
    std::function<void()> onPreferencesChanged;

    void refresh();

    void paint (juce::Graphics&) override;
};
} // namespace qv::room::ui
