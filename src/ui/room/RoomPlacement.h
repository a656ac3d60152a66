#pragma once

#include "ui/room/RoomCamera.h"

// Where a moved listener or source may stand: inside the room's wall margins and at least 0.5 m
// from the other object's segment. Room coordinates, metres. Pure; message thread.
namespace qv::room::ui
{
inline constexpr double kMinSeparationM = 0.5;

// Axes whose coordinate a placement may not change (bit 0 x, bit 1 y, bit 2 z).
enum FixedAxes : unsigned
{
    kFixNone = 0,
    kFixX = 1,
    kFixY = 2,
    kFixZ = 4,
    kFixXY = kFixX | kFixY
};

struct PlacementRequest
{
    Vec3 target;           // where the object is asked to go
    Vec3 other;            // the other object's point (the source centre when the listener moves)
    double halfWidth = 0;  // the source's half width: the forbidden region is a capsule along x
    RoomSize room;
    Vec3 previous;         // the moving object's point before the move (breaks ties)
    unsigned fixed = kFixNone;
};

// The allowed point nearest to the target, between equally near ones the nearest to the previous
// point. A target inside the forbidden capsule lands on its surface; one that cannot be met with the
// fixed axes is solved without them; a room too small for the separation gives the allowed corner
// farthest from the other object. Evaluates a bounded set of boundary candidates, no iteration.
Vec3 constrainPlacement (const PlacementRequest&) noexcept;

// A room point as normalised 0..1 positions inside the wall margins (x width, y depth, z height).
Vec3 sceneToUnit (const Vec3& roomPoint, const RoomSize&) noexcept;
} // namespace qv::room::ui
