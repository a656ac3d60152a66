#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::room::ui
{
// The card that explains the room view; any click dismisses it. Placeholder with the panel's
// interface until it is built. [message]
class HelpOverlay final : public juce::Component
{
public:
    HelpOverlay() = default;

    std::function<void()> onDismiss;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
};
} // namespace qv::room::ui
