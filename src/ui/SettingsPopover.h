#pragma once

#include "ui/PillButton.h"
#include "ui/Segmented.h"
#include "ui/ThemeChip.h"
#include "ui/ToggleRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace qv::room::ui
{
// The per-user display preferences: theme chips, muted colours, reduced motion, show reflections
// and units, each written to the preferences file the moment it changes (then
// onPreferencesChanged, so the editor follows live), plus the buttons that open the help overlay
// and the quick tour. Paints only the card its content needs and lets clicks below it through.
// Nothing here is part of the plug-in's saved state. [message]
class SettingsPopover final : public juce::Component
{
public:
    static constexpr int kWidth = 260;
    static constexpr int kHeight = 438;

    // The controls and the layout values that resized() computes.
    struct Content
    {
        Content();

        std::vector<std::unique_ptr<ThemeChip>> chips; // theme indexes 0..4
        ToggleRow mutedRow;
        ToggleRow reducedMotionRow;
        ToggleRow reflectionsRow;
        PillButton helpButton;
        PillButton tourButton;
        Segmented unitsSelector; // 0 "Feet & inches", 1 "Meters"
        int unitsTop = 0;
        int themeBottom = 0;
        int noteY = 0;
        int unitsDividerY = 0;
        int contentHeight = kHeight;
    };

    SettingsPopover();
    ~SettingsPopover() override;

    std::function<void()> onPreferencesChanged;
    std::function<void()> onHelp;
    std::function<void()> onQuickTour;

    // Shows every preference as stored; the panel calls it before opening the popover.
    void refresh();

    Content& getContent() noexcept { return *content; }
    int getContentHeight() const noexcept { return content->contentHeight; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool hitTest (int x, int y) override;

private:
    void selectTheme (int index);
    void preferenceWritten();

    std::unique_ptr<Content> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPopover)
};
} // namespace qv::room::ui
