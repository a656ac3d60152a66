#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::room::ui
{
// Tells the content panel when its window changes (true) or its visibility changes (false), so an
// open tour or offer can close; moves and resizes report nothing. [message]
class TourVisibilityWatcher final : public juce::ComponentMovementWatcher
{
public:
    explicit TourVisibilityWatcher (juce::Component& watched) : juce::ComponentMovementWatcher (&watched) {}

    std::function<void (bool peerChanged)> onEvent;

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override
    {
        if (onEvent)
            onEvent (true);
    }
    void componentVisibilityChanged() override
    {
        if (onEvent)
            onEvent (false);
    }
};
} // namespace qv::room::ui
