#pragma once

#include "ui/room/RoomCamera.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// What a point of the room view designates, from what the last paint drew: the figures' markers
// and anchors and the projected faces. Message thread.
namespace qv::room::ui
{
enum Kind : int
{
    kNothing = 0,
    kListener = 1,       // moves across the floor
    kListenerHeight = 2, // the listener's height handle
    kSource = 3,
    kSourceHeight = 4,
    kLockedSource = 5,   // the source while it is locked: not draggable
    kLeftWall = 6,       // room width
    kRightWall = 7,      // room width
    kCeiling = 8,        // room height
    kBackWall = 9,       // room depth
    kFloor = 10          // a click places the listener
};

// One drawn listener (kind 1) or source point (kind 3): centre and hit radius in pixels.
struct Marker
{
    int kind = 0;
    float x = 0, y = 0, radius = 0;
};

// The screen anchors that every paint writes for the hit test and the later drawing passes.
struct HitAnchors
{
    std::vector<Marker> markers;        // in the order the figures were drawn
    juce::Point<float> listenerFloor;   // the listener's stand: floor point and head point
    juce::Point<float> listenerHead;
    juce::Point<float> listenerHandle;  // 0.42 m above the listener point
    float listenerHitRadius = 12.0f;
    juce::Point<float> sourceCentre;    // the placed source centre
    juce::Point<float> sourceHandle;    // 0.42 m above it
};

struct HitState
{
    int hoverKind = kNothing;
    int dragKind = kNothing;
    bool sourceLocked = false;
    float componentWidth = 0.0f;
};

// The first matching rule decides: a height handle while its figure is active, a marker, a face
// (left, right, ceiling, back, floor), the 12 px bands beside the front opening, else nothing.
Kind hitTest (const HitAnchors&, const ProjectedFaces&, const HitState&, juce::Point<float>);

// Even-odd crossing test over the quad's four screen points.
bool quadContains (const ProjectedQuad&, juce::Point<float>) noexcept;

// Parameter ids of the drag gesture of a kind, and the id typed for a kind (empty for none).
std::vector<juce::String> gestureIdsFor (int kind);
juce::String paramIdFor (int kind);

juce::MouseCursor::StandardCursorType cursorFor (int kind) noexcept;
} // namespace qv::room::ui
