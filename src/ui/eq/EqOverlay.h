#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qv::room::ui
{
class RoomBridge;

// The editor of the eight-band wet equaliser on the EQ tab: the combined response curve on a
// logarithmic plot whose level range widens when the curve needs it, draggable band nodes, the
// readout card of one band, the power and range chips and the live spectrum of the wet signal.
// Every value shown is re-read from the parameters; every edit is a parameter write through the
// bridge (a drag or a click one undo step, a burst of keys or wheel steps one coalesced step).
// Message thread.
class EqOverlay final : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit EqOverlay (RoomBridge&);
    ~EqOverlay() override;

    // The panel's 30 Hz tick and every switch to the tab: re-read and repaint what changed.
    void refresh();
    void setBypassed (bool);
    void setReducedMotion (bool);
    // Selects band 0..7 when it is on; anything else deselects.
    void selectBand (int band);

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    juce::String getTooltip() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The state behind the overlay (declared in EqOverlayImpl.h), for its parts and for tests.
    struct Impl;
    Impl& getImpl() noexcept { return *impl; }

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqOverlay)
};
} // namespace qv::room::ui
