#pragma once

#include "ui/PillButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::room::ui
{
// The one-time invitation "Want a quick look around?" with Show me, Skip and a close button. The
// card itself takes no focus and no clicks (a click beside its buttons reaches what lies beneath);
// it reports only through its two function objects. [message]
class QuickTourOffer final : public juce::Component
{
public:
    QuickTourOffer();

    std::function<void()> onShowMe;
    std::function<void()> onDismiss;

    PillButton& getShowMeButton() noexcept { return showMeButton; }
    PillButton& getSkipButton() noexcept { return skipButton; }
    PillButton& getCloseButton() noexcept { return closeButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    PillButton showMeButton { "Show me", 0 };
    PillButton skipButton { "Skip", 0 };
    PillButton closeButton { "x", 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuickTourOffer)
};
} // namespace qv::room::ui
