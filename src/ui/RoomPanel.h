#pragma once

#include "plugin/Units.h"
#include "ui/HeaderBar.h"
#include "ui/HelpOverlay.h"
#include "ui/KnobStrip.h"
#include "ui/MorePanel.h"
#include "ui/PaletteProvider.h"
#include "ui/QuickTour.h"
#include "ui/QuickTourOffer.h"
#include "ui/RepaintPacer.h"
#include "ui/RoomBridge.h"
#include "ui/RoomTooltipWindow.h"
#include "ui/Segmented.h"
#include "ui/SettingsPopover.h"
#include "ui/StudioGlassLookAndFeel.h"
#include "ui/TourVisibilityWatcher.h"
#include "ui/eq/EqOverlay.h"
#include "ui/room/RoomView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace qv::room
{
class RoomProcessor;
}

namespace qv::room::ui
{
// The editor's whole content, always laid out at the design size (1100 x 632, 1100 x 782 with the
// More panel open); RoomEditor scales it into the window. Owns the bridge, the palette and every
// view, wires them together, applies the preferences, handles the undo keys and runs the 30 Hz
// tick (tour offer, room view, EQ overlay, decay mark, meters, More panel, header, bypass veil),
// which also sends on the repaints held since the last one (RepaintPacer).
// Message thread.
class RoomPanel final : public juce::Component, public PaletteProvider, public juce::Timer
{
public:
    static constexpr int kWidth = 1100;
    static constexpr int kHeight = 632;
    static constexpr int kHeightMore = 782;
    static constexpr int kHeaderHeight = 48;
    static constexpr int kTickMs = 33;
    static constexpr float kVeilAlpha = 0.14f;

    RoomPanel (RoomProcessor&, const juce::File& presetFolder);
    ~RoomPanel() override;

    // Set by the editor window; called after the More panel opened (true) or closed.
    std::function<void (bool)> onMoreToggled;

    const Palette& getPalette() const override { return palette; }
    bool isMoreOpen() const noexcept { return moreOpen; }

    void applyPreferences();
    void applyTheme (int themeIndex, bool muted);
    void setActiveTab (int tab);
    int getActiveTab() const noexcept { return activeTab; }
    void startQuickTour();
    void closeQuickTour (bool restoreFocus);
    // The More panel opens or closes (the knob strip's More button).
    void setMoreOpen (bool open);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void visibilityChanged() override;
    void timerCallback() override;

    // True for the keys the panel turns into undo and redo (Ctrl+Z with any other modifiers).
    static bool isUndoKey (const juce::KeyPress&);

    // The parts, for tools and tests.
    RepaintPacer& getRepaintPacer() noexcept { return *pacer; }
    RoomBridge& getBridge() noexcept { return bridge; }
    HeaderBar& getHeader() noexcept { return header; }
    RoomView& getRoomView() noexcept { return roomView; }
    EqOverlay& getEqOverlay() noexcept { return eqOverlay; }
    Segmented& getTabs() noexcept { return tabs; }
    KnobStrip& getKnobStrip() noexcept { return knobStrip; }
    MorePanel& getMorePanel() noexcept { return morePanel; }
    SettingsPopover& getSettings() noexcept { return settings; }
    HelpOverlay& getHelp() noexcept { return help; }
    QuickTourOffer& getTourOffer() noexcept { return tourOffer; }
    QuickTour& getTour() noexcept { return tour; }
    RoomTooltipWindow& getTooltipWindow() noexcept { return tooltipWindow; }
    bool isBypassLookOn() const noexcept { return bypassed; }
    bool isReducedMotion() const noexcept { return reducedMotion; }

private:
    void wire();
    void applyTooltips (bool on);
    void toggleSettings();
    void showHelp();
    void tourStepChanged (int step);
    void tourWindowEvent (bool peerChanged);

    RoomBridge bridge;
    Palette palette;
    int activeTab = 0;
    bool moreOpen = false;
    bool reducedMotion = false;
    bool bypassed = false;
    std::optional<locale::Units> lastUnits;
    HeaderBar header;
    RoomView roomView;
    EqOverlay eqOverlay;
    Segmented tabs;
    KnobStrip knobStrip;
    MorePanel morePanel;
    SettingsPopover settings;
    HelpOverlay help;
    QuickTourOffer tourOffer;
    QuickTour tour;
    std::unique_ptr<TourVisibilityWatcher> tourWatcher;
    bool offerConsidered = false;
    int savedTab = 0;
    juce::Component::SafePointer<juce::Component> savedFocus;
    qv::ui::StudioGlassLookAndFeel lookAndFeel;
    RoomTooltipWindow tooltipWindow;
    RepaintPacer* pacer = nullptr; // owned by the component as its cached-image hook

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomPanel)
};
} // namespace qv::room::ui
