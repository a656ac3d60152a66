#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::room
{
class RoomProcessor;
}

namespace qv::room::ui
{
// The editor's whole content, always laid out at the design size (1100 x 632, 1100 x 782 with the
// More panel open); RoomEditor scales it into the window. Empty for now. [message]
class RoomPanel final : public juce::Component
{
public:
    RoomPanel (RoomProcessor& processor, const juce::File& presetFolder);

    bool isMoreOpen() const noexcept { return moreOpen; }

    // Called after the More panel's open state changed, with the new state.
    std::function<void (bool)> onMoreToggled;

    void paint (juce::Graphics&) override;

private:
    RoomProcessor& processor;
    juce::File presetFolder;
    bool moreOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomPanel)
};
} // namespace qv::room::ui
