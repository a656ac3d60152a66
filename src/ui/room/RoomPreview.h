#pragma once

#include "ui/RoomBridge.h"

namespace qv::room::ui
{
// One room as the room view shows it, built whole from a description and never edited in place.
struct RoomPreview
{
    RoomParams params;
    double naturalDecay = 0.0;      // seconds, naturalDecayOf (params)
    double sourceDistance = 0.0;    // metres, listener to placed source centre
    double firstReflectionMs = 0.0; // earliest first-order reflection after the predelay
    int firstReflectionSurface = 6; // 0 left, 1 right, 2 back, 3 open side, 4 floor, 5 ceiling, 6 none
    bool valid = false;
};

// Builds the preview of a room description. [message]
RoomPreview buildRoomPreview (const RoomParams&);
} // namespace qv::room::ui
