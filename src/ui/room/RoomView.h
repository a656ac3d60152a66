#pragma once

#include "plugin/Units.h"
#include "ui/room/RoomPreview.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::room::ui
{
class RoomBridge;

// The perspective drawing of the room and its direct editing. Placeholder with the panel's
// interface: it keeps the current room's preview up to date on every tick. [message]
class RoomView final : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit RoomView (RoomBridge&);

    void tick();
    const RoomPreview& getPreview() const noexcept { return preview; }
    void setBypassed (bool);
    void setHeld (bool);
    void setReducedMotion (bool);
    void setShowReflections (bool);
    void setUnits (locale::Units);

    void paint (juce::Graphics&) override;

private:
    RoomBridge& bridge;
    RoomPreview preview;
    bool bypassed = false, held = false, reducedMotion = false, showReflections = false;
    locale::Units units = locale::Units::metric;
};
} // namespace qv::room::ui
