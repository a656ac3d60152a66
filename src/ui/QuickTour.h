#pragma once

#include "ui/PillButton.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace qv::room::ui
{
struct TourStep
{
    const char* title;
    const char* body;
};

// The six steps in order.
extern const std::array<TourStep, 6> kTourSteps;
// Shown on the last step's card and appended to its accessible description.
extern const char* const kTourLastStepNote;

// The rounded card of the tour and of its offer: surface fill, hairline outline. [message]
void drawTourCard (juce::Graphics&, const qv::ui::Palette&, juce::Rectangle<int> r);

// The six-step guide over the whole panel: a card with the step's counter, title and text and the
// buttons Back, Next (Done on the last step) and Skip, and an outline around the part of the
// editor the step is about (`highlight`, set by the panel). While it has the focus it swallows every
// key: Escape finishes, Tab and Shift+Tab cycle through its buttons. Reports only through
// onStepChanged and onFinished. [message]
class QuickTour final : public juce::Component
{
public:
    static constexpr int kLastStep = 5;

    QuickTour();

    std::function<void (int)> onStepChanged;
    std::function<void()> onFinished;
    // The outlined area in the tour's coordinates; the panel writes it for every step.
    juce::Rectangle<int> highlight;

    // Step 0, visible, in front without taking the focus; Next gets the focus in a window.
    void start();
    // Clamps to 0..5 and shows that step (see onStepChanged).
    void setStep (int step);
    int getStep() const noexcept { return step; }
    juce::Rectangle<int> getCardBounds() const;

    PillButton& getBackButton() noexcept { return backButton; }
    PillButton& getNextButton() noexcept { return nextButton; }
    PillButton& getSkipButton() noexcept { return skipButton; }

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void finish();
    void moveFocus (bool backwards);

    PillButton backButton { "Back", 0 };
    PillButton nextButton { "Next", 0 };
    PillButton skipButton { "Skip", 0 };
    int step = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuickTour)
};
} // namespace qv::room::ui
