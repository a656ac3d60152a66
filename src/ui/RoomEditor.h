#pragma once

#include "ui/Clock.h"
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
// Width 825..1650 at a fixed aspect ratio; the chosen width is saved 300 ms after the last user or
// host resize (at once when the window closes first). Ctrl+Z and its Shift/Alt forms reach the
// panel from anywhere in the window, even while nothing has keyboard focus. Message thread.
class RoomEditor final : public juce::AudioProcessorEditor, private juce::KeyListener
{
public:
    static constexpr int kDesignWidth = ui::RoomPanel::kWidth;
    static constexpr int kDesignHeight = ui::RoomPanel::kHeight;
    static constexpr int kDesignHeightMore = ui::RoomPanel::kHeightMore;
    static constexpr int kMinWidth = 825;
    static constexpr int kMaxWidth = 1650;
    static constexpr int kWidthSaveDelayMs = 300;
    static constexpr int kGripSize = 16;

    explicit RoomEditor (RoomProcessor&);
    ~RoomEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    ui::RoomPanel& getPanel() noexcept { return panel; }
    float getScale() const noexcept { return scale; }
    bool isWidthSavePending() const noexcept { return widthSaveTimer.isPending(); }

private:
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;
    void updateSizeLimits();
    void moreToggled (bool open);
    void saveWidth();
    void listenToWindowKeys();

    ui::RoomPanel panel;
    std::unique_ptr<StableResizeCorner> resizeCorner;
    float scale = 1.0f;
    bool applyingSize = true;
    ui::OneShotTimer widthSaveTimer;
    juce::Component::SafePointer<juce::Component> keyWindow; // the top-level component listened to

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomEditor)
};
} // namespace qv::room
