#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::room::ui
{
// The six-step guide over the whole panel. Placeholder with the panel's interface (steps, the
// highlight the panel sets, keys) until the tour's card and buttons are built. [message]
class QuickTour final : public juce::Component
{
public:
    static constexpr int kLastStep = 5;

    QuickTour();

    std::function<void (int)> onStepChanged;
    std::function<void()> onFinished;
    // The outlined area in the tour's coordinates; the panel writes it for every step.
    juce::Rectangle<int> highlight;

    void start();
    void setStep (int step);
    int getStep() const noexcept { return step; }
    juce::Rectangle<int> getCardBounds() const;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    int step = 0;
};
} // namespace qv::room::ui
