#pragma once

#include "ui/RoomPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qv::room
{
class RoomProcessor;

// Resize grip that measures a drag between two screen positions, so the grip's own movement while
// the window resizes does not feed back into the drag. [message]
class StableResizeCorner final : public juce::ResizableCornerComponent
{
public:
    StableResizeCorner (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* constrainer);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    juce::Point<float> mouseDownScreenPos;
};

// The plug-in window: one RoomPanel at the fixed design size, drawn through a uniform scale.
// Width 825..1650 at a fixed aspect ratio; the chosen width is saved 300 ms after the last
// resize. Everything runs on the message thread.
class RoomEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int kDesignWidth = 1100;
    static constexpr int kDesignHeight = 632;
    static constexpr int kDesignHeightMore = 782;
    static constexpr int kMinWidth = 825;
    static constexpr int kMaxWidth = 1650;
    static constexpr int kWidthSaveDelayMs = 300;
    static constexpr int kGripSize = 16;

    explicit RoomEditor (RoomProcessor&);
    ~RoomEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    ui::RoomPanel& getPanel() noexcept { return panel; }

private:
    void timerCallback() override;
    void updateSizeLimits();
    void moreToggled (bool open);

    ui::RoomPanel panel;
    std::unique_ptr<StableResizeCorner> resizeCorner;
    float scale = 1.0f;
    bool applyingSize = true;
    bool widthSavePending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomEditor)
};
} // namespace qv::room
