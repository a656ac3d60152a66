#pragma once

#include "design/SceneGeometry.h"
#include "ui/RoomBridge.h"
#include "ui/room/RoomCamera.h"

namespace qv::room::ui
{
using SceneModel = qv::rvb::room::design::sb::SceneGeometry;

// One room as the room view shows it, built whole from a description and never edited in place.
struct RoomPreview
{
    RoomParams params;
    SceneModel scene;               // box, listener, placed source and its ends, capsules, reflections
    double naturalDecay = 0.0;      // seconds, naturalDecayOf (params)
    double sourceDistance = 0.0;    // metres, listener to placed source centre
    double firstReflectionMs = 0.0; // earliest first-order reflection after the predelay
    int firstReflectionSurface = 6; // 0 left, 1 right, 2 back, 3 open side, 4 floor, 5 ceiling, 6 none
    bool valid = false;

    RoomSize size() const noexcept { return { scene.box.width, scene.box.depth, scene.box.height }; }
};

// Builds the preview of a room description (runs the solver's scene geometry). [message]
RoomPreview buildRoomPreview (const RoomParams&);

// All thirteen numbers equal (==) and all five names equal. [any]
bool sameRoomParams (const RoomParams&, const RoomParams&) noexcept;

// The `to` description with its size and the seven position values (source x, y, height, width,
// listener x, y, height) at from + (to - from) p; everything else from `to`. [any]
RoomParams interpolateRoomParams (const RoomParams& from, const RoomParams& to, double p);
} // namespace qv::room::ui
