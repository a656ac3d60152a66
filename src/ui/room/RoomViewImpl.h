#pragma once

// The room view's private state, shared by its source files: RoomView.cpp (state, sync,
// transitions, camera), RoomViewPaint.cpp (the paint passes), RoomViewFigures.cpp (listener and
// source figures), RoomViewListener.cpp (the microphone stand), RoomViewEditing.cpp (hit test and
// mouse editing), RoomViewHandles.cpp (keys, typed lengths, accessibility values), RoomViewTexts.cpp
// (readouts and captions) and RoomViewRays.cpp (first reflections). Message thread.

#include "ui/PaletteProvider.h"
#include "ui/RoomBridge.h"
#include "ui/room/RoomDrawing.h"
#include "ui/room/RoomPlacement.h"
#include "ui/room/HandleTarget.h"
#include "ui/room/RoomView.h"
#include "ui/room/SurfaceLayer.h"
#include "ui/room/SurfaceChip.h"

#include <array>
#include <memory>
#include <vector>

namespace qv::room::ui
{
struct RoomView::Impl
{
    Impl (RoomView&, RoomBridge&);

    RoomView& view;
    RoomBridge& bridge;

    // Record A: the room as the processor has it now. The camera, the hit test's anchors and all
    // editing read it; paint swaps in record B while a transition runs.
    RoomPreview recordA;
    RoomParams target;
    bool targetValid = false;

    CameraState camera;
    bool cameraValid = false;
    Projection projection;
    ProjectedFaces faces {};

    bool held = false, showReflections = false, reducedMotion = false, sourceLocked = false;
    locale::Units units = locale::Units::metric;

    // Interaction: hover, and one drag from press to release (one gesture scope, one undo step).
    int hoverKind = kNothing;
    juce::Point<float> lastMouse;
    int dragKind = kNothing;
    juce::Point<float> pressPoint;
    double grabDepth = 0, lastValue = 0, lastY = 0, accValue = 0, accDepth = 0, height = 0;
    bool floorPress = false, moved = false;
    std::unique_ptr<GestureScope> dragScope;
    bool hintSeen = false;

    // Written by every paint, read by the hit test and the later drawing passes.
    HitAnchors anchors;
    BackdropCache backdrop;
    // The textured, lit floor, ceiling and walls (RoomViewSurfaces.cpp).
    SurfaceLayer surfaceLayer { view, bridge };

    std::vector<std::unique_ptr<SurfaceChip>> chips;
    std::vector<std::unique_ptr<HandleTarget>> targets; // focus order 1 to 7
    float hintAlpha = 1.0f;
    std::function<double()> clock;

    // The 150 ms transition after a preset load or an A/B switch.
    int lastChangeCounter = 0;
    bool transitionActive = false;
    double transitionStart = 0;
    RoomParams transitionFrom, transitionTo;
    bool cameraSnap = false;
    RoomPreview recordB;
    bool paintingTransition = false;

    // Camera easing toward a new fit.
    bool easing = false;
    double easeStart = 0;
    CameraState easeFrom, easeTo;

    // Highlight amounts of the left wall, right wall, ceiling and back wall, listener and source.
    std::array<float, 4> faceHighlight {};
    float listenerGlow = 0, sourceGlow = 0;
    double lastHighlightTime = -1;
    float tubeGlow = 0; // white blend of the listener figure while it is drawn
    juce::String dimensionsText;
    int raysComputed = 0; // paints that computed the reflection rays

    // The typed-length entry of a wall, the ceiling or the back wall (none while closed).
    std::unique_ptr<juce::TextEditor> entry;
    int entryKind = 0;
    juce::String entryOpenedText;

    // ---- state, sync and camera (RoomView.cpp)
    double now() const;
    bool dragging() const noexcept { return dragKind != kNothing; }
    void syncFromProcessor();
    void advanceTransition();
    RoomParams interpolatedParams() const;
    void endTransition();
    void updateCamera();
    void layoutChips();
    void updateChipSelection();

    // ---- paint passes (RoomViewPaint.cpp)
    void paintScene (juce::Graphics&);
    void animateHighlights();
    // The floor, ceiling and walls behind everything else; true when the backdrop was drawn with them
    // inside `backdropArea` (image pixels).
    bool drawSurfaces (juce::Graphics&, const Palette&, int surfaceIndex, const juce::Image& backdrop,
                       juce::Rectangle<int> backdropArea);
    // The vignette and grain over the whole view, inside the clip.
    void drawBackdrop (juce::Graphics&, const juce::Image&, float width, float height);
    // First-reflection rays, while reflections are shown and the view is not held.
    void drawRays (juce::Graphics&, const Palette&);
    // Dimension labels, captions, dimension line, hint and drag readout.
    void drawTexts (juce::Graphics&, const Palette&);
    // Bounds, visibility and values of the keyboard and accessibility handles.
    void updateHandleTargets();

    // ---- figures (RoomViewFigures.cpp)
    void drawFigures (juce::Graphics&, const Palette&);
    void drawSourcePoint (juce::Graphics&, const Palette&, const Vec3& viewPoint, int index, bool single);
    void drawListener (juce::Graphics&, const Palette&, const Vec3& viewPoint);
    bool listenerActive() const noexcept;

    // ---- readouts and captions (RoomViewTexts.cpp)
    // The room the texts show: the final one, also while a transition's frame is painted.
    const RoomPreview& finalRecord() const noexcept { return paintingTransition ? recordB : recordA; }
    juce::String makeDimensionsText() const;
    void drawDimensionLabels (juce::Graphics&, const Palette&);
    void drawDimensionLabel (juce::Graphics&, const Palette&, bool active, const juce::String& text, float x, float y);
    void drawCaptions (juce::Graphics&, const Palette&, float width, float height);
    juce::String describeKind (int kind, bool readout) const;

    // ---- editing (RoomViewEditing.cpp)
    Kind hitTest (juce::Point<float>) const;
    void beginDrag (int kind, juce::Point<float> press);
    void dragTo (juce::Point<float>, bool fine);
    // The allowed point for the listener (or the source) asked to go to a room point.
    Vec3 placementFor (bool listener, const Vec3& target, unsigned fixed) const;
    void moveConstrained (bool listener, const Vec3& target, unsigned fixed);
    void applyPosition (bool listener, const Vec3& roomPoint);
    void placeListenerAt (juce::Point<float> press);
    void clearDrag();
    void markHintSeen();
    // Gives the keyboard focus to the handle of a pressed kind.
    void focusHandleFor (int kind);
    // Opens the typed-length entry of a wall, the ceiling or the back wall at a point.
    void openEntry (int kind, juce::Point<float>);

    // ---- keys, typed lengths and accessibility values (RoomViewHandles.cpp)
    void createHandleTargets();
    HandleTarget* targetFor (int kind) const noexcept;
    bool handleKey (int kind, const juce::KeyPress&);
    void setHandleValue (int kind, double value);
    juce::Range<double> handleRange (int kind) const;
    // The spoken values of the handle targets, from the room the texts show.
    void refreshHandleTexts();
    // Writes the entry's text; false (the entry stays open) when it does not read as a length.
    bool commitEntry();
    void closeEntry();
};
} // namespace qv::room::ui
