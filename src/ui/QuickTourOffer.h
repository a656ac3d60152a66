#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::room::ui
{
// The one-time invitation "Want a quick look around?". Placeholder with the panel's interface
// until it is built. [message]
class QuickTourOffer final : public juce::Component
{
public:
    QuickTourOffer() = default;

    std::function<void()> onShowMe;
    std::function<void()> onDismiss;

    void paint (juce::Graphics&) override;
};
} // namespace qv::room::ui
