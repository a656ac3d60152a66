#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::ui
{
// Two buttons for comparing two complete sets of settings: the flip button ("A / B", the active
// side emphasised) switches sides; the copy button copies the active side onto the other only on a
// second, confirming click. A click within the double-click time of the arming click restarts that
// time instead of confirming, and an unconfirmed copy is dropped after 3,000 ms. Knows nothing of
// the processor: the owner sets the three callbacks. Message thread.
class AbCompareStrip final : public juce::Component, public juce::Timer
{
public:
    static constexpr juce::uint32 kArmedMs = 3000;
    static constexpr int kTimerHz = 10;

    // "A / B" with the active side in the text colour, the rest muted.
    class FlipButton final : public juce::TextButton
    {
    public:
        explicit FlipButton (const Theme* theme);
        bool aActive = true; // the side shown as current
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    private:
        const Theme* theme;
    };

    explicit AbCompareStrip (const Theme& theme);
    ~AbCompareStrip() override;

    std::function<void()> onFlip;     // the flip button was clicked
    std::function<void()> onCopy;     // a copy was confirmed
    std::function<bool()> isAActive;  // empty: A counts as active
    std::function<juce::uint32()> clock; // milliseconds of the arming rules (the editor's clock)

    // Follows the active side (disarming when it changed) and keeps the armed colour current.
    void refreshState();
    // Cancels a pending copy.
    void disarm();
    bool isArmed() const noexcept { return armed; }

    // The double-click time bounding a confirming click: the system's, limited to 300..1000 ms.
    static juce::uint32 confirmWindowMs();

    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;

private:
    void flip();
    void copyClicked();
    void applyArmedColour();

    const Theme* theme;

public:
    FlipButton flipButton;
    juce::TextButton copyButton;

private:
    bool armed = false;
    juce::uint32 armedAt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AbCompareStrip)
};
} // namespace qv::ui
