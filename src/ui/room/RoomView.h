#pragma once

#include "plugin/Units.h"
#include "ui/room/RoomCamera.h"
#include "ui/room/RoomHitTest.h"
#include "ui/room/RoomPreview.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace qv::room::ui
{
class RoomBridge;
class HandleTarget;
class SurfaceLayer;

// The Room tab's perspective drawing of the model room, open toward the viewer, with the listener
// and the source; the walls, ceiling, depth, listener and source are edited by dragging. Holds no
// processor pointer: reads and writes through the bridge, and shows the room as the processor has
// it (a preset load or an A/B switch eases from the old room to the new one in 150 ms). The panel
// ticks it at 30 Hz; it has no timer of its own. Message thread.
class RoomView final : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit RoomView (RoomBridge&);
    ~RoomView() override;

    // The 30 Hz duties: source lock, room sync, chip selection, camera refit, hint fade.
    void tick();
    // The room as the processor has it now (the final room during a transition).
    const RoomPreview& getPreview() const noexcept;

    void setBypassed (bool);
    // Frozen behind the EQ tab: painted through a cached image, no mouse, chips hidden.
    void setHeld (bool);
    void setReducedMotion (bool);
    void setShowReflections (bool);
    void setUnits (locale::Units);

    // Milliseconds for every animation of the view; empty means the editor's clock (nowMs).
    void setClock (std::function<double()> clockMs);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;

    // Read-only state, for tools and tests.
    const RoomPreview& getShownPreview() const noexcept; // the interpolated room during a transition
    bool isTransitionActive() const noexcept;
    CameraState getCamera() const noexcept;
    bool isCameraValid() const noexcept;
    const ProjectedFaces& getFaces() const noexcept;
    const HitAnchors& getAnchors() const noexcept;
    int getHoverKind() const noexcept;
    int getDragKind() const noexcept;
    float getHintAlpha() const noexcept;
    // Highlight amount 0..1 of a wall or the ceiling (kinds 6 to 9).
    float getFaceHighlight (int kind) const noexcept;
    bool isHeld() const noexcept;
    bool isBypassed() const noexcept { return bypassed; }
    // The surface chips, in index order.
    juce::Component* getSurfaceChip (int index) const noexcept;
    // The seven keyboard and accessibility handles, in focus order (0 to 6).
    HandleTarget* getHandleTarget (int index) const noexcept;
    // The open typed-length entry and the kind it edits; null and 0 while closed.
    juce::TextEditor* getLengthEntry() const noexcept;
    int getLengthEntryKind() const noexcept;
    // The dimension line the last paint drew.
    juce::String getDimensionsText() const;
    // How many paints computed the first-reflection rays.
    int getRaysComputedCount() const noexcept;
    // The cached floor, ceiling and walls with their light map.
    SurfaceLayer& getSurfaceLayer() noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
    bool bypassed = false;

    JUCE_DECLARE_NON_COPYABLE (RoomView)
};
} // namespace qv::room::ui
