#pragma once

#include "plugin/Units.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::room::ui
{
class RoomBridge;

// The More panel below the knob strip. Placeholder with the panel's interface until it is built.
// [message]
class MorePanel final : public juce::Component
{
public:
    explicit MorePanel (RoomBridge&);

    void refresh();
    void setUnits (locale::Units);

    void paint (juce::Graphics&) override;

private:
    RoomBridge& bridge;
    locale::Units units = locale::Units::metric;
};
} // namespace qv::room::ui
