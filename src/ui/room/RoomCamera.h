#pragma once

#include "design/RoomAcoustics.h"

#include <array>
#include <cmath>
#include <optional>

// The room view's camera and projection. Three coordinate systems meet here:
//   room:   x across the width from the left wall, y from the back wall toward the open side,
//           z above the floor (the solver's scene frame), metres;
//   view:   X = x - w/2, Y = z, Z = d - y (Z = 0 is the open front plane), metres;
//   screen: the component's pixels, x right, y down.
// Plain functions of their arguments, message thread (they hold no state).
namespace qv::room::ui
{
using Vec3 = qv::rvb::room::design::Vec3;

inline Vec3 operator+ (Vec3 a, Vec3 b) noexcept { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
inline Vec3 operator- (Vec3 a, Vec3 b) noexcept { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
inline Vec3 operator* (Vec3 a, double k) noexcept { return { a.x * k, a.y * k, a.z * k }; }
inline double dot (Vec3 a, Vec3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double length (Vec3 a) noexcept { return std::sqrt (dot (a, a)); }
inline double& axis (Vec3& v, int a) noexcept { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }
inline double axis (const Vec3& v, int a) noexcept { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

// The vector over its length; one no longer than 1e-12 comes back unchanged.
Vec3 normalized (Vec3 v) noexcept;

// The room's three dimensions, metres.
struct RoomSize
{
    double width = 0.0, depth = 0.0, height = 0.0;
};

// Distance D from the camera to the open front plane (the camera stands at view Z = -D), eye
// height E (view Y) and the screen y at scale 1 of the line at eye height.
struct CameraState
{
    double distance = 10.0, eyeHeight = 2.1, offsetY = 0.0;
};

// Camera position, screen origin and focal length, in pixels for the last three.
struct Projection
{
    double cx = 0.0, cy = 0.0, cz = 0.0, ox = 0.0, oy = 0.0, focal = 600.0;
};

struct ProjectedPoint
{
    double x = 0.0, y = 0.0, depth = 0.0;
};

using ProjectedQuad = std::array<ProjectedPoint, 4>;

// Face order of the projected box.
enum Face : int
{
    kFaceFloor = 0,
    kFaceCeiling = 1,
    kFaceLeft = 2,
    kFaceRight = 3,
    kFaceBack = 4,
    kFaceFront = 5
};
using ProjectedFaces = std::array<ProjectedQuad, 6>;

// Screen extent of an upright rectangle on the front plane, relative to the eye line at y = 0.
struct ScreenBounds
{
    double minY = 0.0, maxY = 0.0, minX = 0.0, maxX = 0.0;
    bool valid = false;
};

// The tilt of the camera; the picture is always straight on, so its cosine and sine are 1 and 0.
inline constexpr double kTiltCos = 1.0;
inline constexpr double kTiltSin = 0.0;
inline constexpr double kFocalPx = 600.0;
inline constexpr double kFitMarginPx = 50.0;
inline constexpr int kFitCandidates = 60;
inline constexpr double kEaseMs = 150.0;

// 1 - (1 - t)^3 with t clamped to 0..1.
double easeOutCubic (double t) noexcept;

Vec3 roomToView (const Vec3& roomPoint, const RoomSize& room) noexcept;
Vec3 viewToRoom (const Vec3& viewPoint, const RoomSize& room) noexcept;

// No guard for points at or behind the camera: every point of a room lies in front of a fitted one.
ProjectedPoint projectPoint (const Projection&, const Vec3& viewPoint) noexcept;
ProjectedPoint projectScenePoint (const Projection&, const RoomSize&, const Vec3& roomPoint) noexcept;

// The view point under a screen point on the plane Y = planeY, Z = planeZ or X = planeX; none for a
// ray parallel to the plane (within 1e-9) or a plane behind the camera.
std::optional<Vec3> unprojectToFloor (const Projection&, double sx, double sy, double planeY) noexcept;
std::optional<Vec3> unprojectToDepthPlane (const Projection&, double sx, double sy, double planeZ) noexcept;
std::optional<Vec3> unprojectToSidePlane (const Projection&, double sx, double sy, double planeX) noexcept;

ScreenBounds screenBoundsOfRect (double width, double height, double distance, double eyeHeight,
                                 double componentWidth, double scale) noexcept;

// Fits the front opening into the component's height with 50 px margins, its lower edge 50 px above
// the bottom; the nearest of sixty distances 1.2 x 1.08^i that fits, else the farthest. The width
// takes no part: in a narrow component the side walls may leave the picture.
CameraState fitCamera (const RoomSize&, double componentWidth, double componentHeight, double scale) noexcept;

Projection makeProjection (const CameraState&, double componentWidth, double scale) noexcept;

ProjectedFaces projectRoomFaces (const Projection&, const RoomSize&) noexcept;

// Same camera within the easing's tolerances (1e-9 m for D and E, 1e-6 px for O).
bool sameCamera (const CameraState& a, const CameraState& b) noexcept;
} // namespace qv::room::ui
