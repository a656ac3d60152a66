#pragma once

#include "ui/room/RoomDrawing.h"
#include "ui/room/RoomPreview.h"

#include <array>

// The listener's microphone stand as the room view draws it: the materials of its parts and the
// measures of the tripod, pole and capsules, computed from the room record's listener and capsules
// in view coordinates (see RoomCamera.h). Horizontal offsets of the capsules are enlarged by the
// listener scale so that a spaced pair reads as a pair at room scale. Pure; message thread.
namespace qv::room::ui
{
namespace stand
{
inline constexpr double kScale = 1.6;                   // listener scale s
inline constexpr double kCapsuleLength = 0.1 * kScale;   // L
inline constexpr double kCapsuleRadius = 0.0105 * kScale; // r
inline constexpr double kFootReach = 0.34;               // leg foot distance from the pole
inline constexpr double kLegAnglesDeg[3] = { 90.0, 210.0, 330.0 };

extern const Material chrome, grille, darkRing, blackMetal, standMetal, rubber;
} // namespace stand

// One capsule as drawn: front point P, unit aiming direction D, back point B, side sign.
struct CapsuleFigure
{
    Vec3 front, direction, back;
    double side = 1.0;
};

struct StandLayout
{
    int count = 0; // capsules drawn: one or two
    bool coincident = false;
    std::array<CapsuleFigure, 2> capsules {};
    double xLo = 0, xHi = 0;   // span of the listener point and the capsules' back points
    double centreX = 0, centreZ = 0; // the pole's foot (X_s, Z_s)
    double top = 0;            // T: where the capsule holders sit
    double upperTop = 0;       // U: top of the upper pole
    double hub = 0, brace = 0, knob = 0, joint = 0;
};

// The stand under the listener point `listener` (view coordinates) for the record's capsules.
StandLayout layoutStand (const SceneModel&, const Vec3& listener, double roomDepth);

// Foot point of the leg at `angleDeg`.
Vec3 standFoot (const StandLayout&, double angleDeg);
} // namespace qv::room::ui
