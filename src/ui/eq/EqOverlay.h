#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::room::ui
{
class RoomBridge;

// The wet equaliser's editor over the live spectrum. Placeholder with the panel's interface until
// it is built. [message]
class EqOverlay final : public juce::Component
{
public:
    explicit EqOverlay (RoomBridge&);

    void refresh();
    void setBypassed (bool);
    void setReducedMotion (bool);

    void paint (juce::Graphics&) override;

private:
    RoomBridge& bridge;
    bool bypassed = false, reducedMotion = false;
};
} // namespace qv::room::ui
