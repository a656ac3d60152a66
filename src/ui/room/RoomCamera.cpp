/*
 * Implements the room view's coordinate changes and pinhole projection. Room points go to view
 * space and then through a camera at view (0, E, -D), looking down +Z, to screen pixels; screen
 * points go back to view points on a chosen plane. fitCamera searches camera distances until the
 * front opening fits the component's height, makeProjection turns that state into the Projection
 * the other functions take, and projectRoomFaces projects the box's eight corners once and shares
 * them among six faces.
 */
#include "ui/room/RoomCamera.h"

#include <algorithm>

namespace qv::room::ui
{
Vec3 normalized (Vec3 v) noexcept
{
    const double len = length (v);
    // The 1e-12 guard returns near-zero vectors as they are instead of dividing by a vanishing
    // length.
    return len > 1.0e-12 ? v * (1.0 / len) : v;
}

double easeOutCubic (double t) noexcept
{
    const double u = 1.0 - std::clamp (t, 0.0, 1.0);
    return 1.0 - u * u * u;
}

Vec3 roomToView (const Vec3& p, const RoomSize& room) noexcept
{
    // Example: width 4, depth 6 and room point (1, 2, 1.5) give view (-1, 1.5, 4).
    return { p.x - room.width * 0.5, p.z, room.depth - p.y };
}

Vec3 viewToRoom (const Vec3& v, const RoomSize& room) noexcept
{
    return { v.x + room.width * 0.5, room.depth - v.z, v.y };
}

ProjectedPoint projectPoint (const Projection& p, const Vec3& v) noexcept
{
    const double dz = v.z - p.cz, dy = v.y - p.cy;
    // With the tilt constants at 1 and 0, depth is just the view Z distance from the camera.
    // Example: camera at Z = -4, focal 600 and a point at X = 1, Z = 0 land 150 px right of ox.
    const double depth = dz * kTiltCos - dy * kTiltSin;
    return { (v.x - p.cx) * p.focal / depth + p.ox, p.oy - (dz * kTiltSin + dy * kTiltCos) * p.focal / depth, depth };
}

ProjectedPoint projectScenePoint (const Projection& p, const RoomSize& room, const Vec3& roomPoint) noexcept
{
    return projectPoint (p, roomToView (roomPoint, room));
}

namespace
{
// The camera ray through a screen point: direction (a, b cos T - sin T, b sin T + cos T).
struct Ray
{
    double a, b;
    double dirY() const noexcept { return b * kTiltCos - kTiltSin; }
    double dirZ() const noexcept { return b * kTiltSin + kTiltCos; }
};

Ray rayThrough (const Projection& p, double sx, double sy) noexcept
{
    // Inverts projectPoint's division: a and b are screen offsets over the focal length, so the
    // point at depth t on the ray is (cx + a t, cy + t dirY, cz + t dirZ).
    return { (sx - p.ox) / p.focal, -(sy - p.oy) / p.focal };
}
} // namespace

std::optional<Vec3> unprojectToFloor (const Projection& p, double sx, double sy, double planeY) noexcept
{
    const auto r = rayThrough (p, sx, sy);
    if (std::abs (r.dirY()) < 1.0e-9)
        return std::nullopt;
    // t is the depth along the ray; ! (t > 0) also refuses NaN.
    const double t = (planeY - p.cy) / r.dirY();
    if (! (t > 0.0))
        return std::nullopt;
    return Vec3 { p.cx + r.a * t, planeY, p.cz + t * r.dirZ() };
}

std::optional<Vec3> unprojectToDepthPlane (const Projection& p, double sx, double sy, double planeZ) noexcept
{
    const auto r = rayThrough (p, sx, sy);
    // With these tilt constants dirZ is 1, so this plane can only be refused for lying behind the
    // camera.
    const double t = (planeZ - p.cz) / r.dirZ();
    if (! (t > 0.0))
        return std::nullopt;
    return Vec3 { p.cx + r.a * t, p.cy + t * r.dirY(), planeZ };
}

std::optional<Vec3> unprojectToSidePlane (const Projection& p, double sx, double sy, double planeX) noexcept
{
    const auto r = rayThrough (p, sx, sy);
    if (std::abs (r.a) < 1.0e-9)
        return std::nullopt;
    const double t = (planeX - p.cx) / r.a;
    if (! (t > 0.0))
        return std::nullopt;
    return Vec3 { planeX, p.cy + t * r.dirY(), p.cz + t * r.dirZ() };
}

ScreenBounds screenBoundsOfRect (double width, double height, double distance, double eyeHeight,
                                 double componentWidth, double scale) noexcept
{
    ScreenBounds b;
    const double f = kFocalPx * scale;
    bool first = true;
    for (const double x : { -width * 0.5, width * 0.5 })
        for (const double y : { 0.0, height })
        {
            const double z = 0.0;
            // The rectangle stands on the front plane, so z stays 0 and every corner's depth is
            // the camera distance.
            const double depth = (distance + z) * kTiltCos - (y - eyeHeight) * kTiltSin;
            // A camera at or behind the plane gives invalid, empty bounds.
            if (depth <= 0.0)
                return {};
            const double sy = -((y - eyeHeight) * kTiltCos + (distance + z) * kTiltSin) * f / depth;
            // Screen y is measured from the eye line (oy = 0 here), while x is already centred in
            // the component.
            const double sx = x * f / depth + componentWidth * 0.5;
            if (first)
            {
                b.minY = b.maxY = sy;
                b.minX = b.maxX = sx;
                first = false;
            }
            b.minY = std::min (b.minY, sy);
            b.maxY = std::max (b.maxY, sy);
            b.minX = std::min (b.minX, sx);
            b.maxX = std::max (b.maxX, sx);
        }
    b.valid = true;
    return b;
}

CameraState fitCamera (const RoomSize& room, double componentWidth, double componentHeight, double scale) noexcept
{
    // The eye sits at 70% of the room's height for every candidate.
    const double eye = 0.7 * room.height;
    const double margin = kFitMarginPx * scale;
    double distance = 1.2;
    ScreenBounds b;
    for (int i = 0; i < kFitCandidates; ++i)
    {
        // The farthest of the sixty candidates is 1.2 × 1.08^59, about 112 m.
        distance = 1.2 * std::pow (1.08, i);
        b = screenBoundsOfRect (room.width, room.height, distance, eye, componentWidth, scale);
        // maxY is the opening's lower edge (screen y grows downward), so the eye line is placed
        // where that edge lands margin px above the bottom; dividing by scale undoes
        // makeProjection's multiply. Example: height 600, scale 1 and maxY 200 give offsetY 350,
        // with the floor edge at 550.
        if (b.valid && componentHeight - 2.0 * margin >= b.maxY - b.minY)
            return { distance, eye, (componentHeight - margin - b.maxY) / scale };
    }
    // Nothing fits: the farthest candidate with the opening's top edge 50 px below the top.
    if (b.valid)
        return { distance, eye, (margin - b.minY) / scale };
    return { distance, eye, kFitMarginPx };
}

Projection makeProjection (const CameraState& c, double componentWidth, double scale) noexcept
{
    // Camera at view (0, E, -D); screen x origin at the component's centre, screen y origin at the
    // scaled eye line.
    return { 0.0, c.eyeHeight, -c.distance, componentWidth * 0.5, scale * c.offsetY, scale * kFocalPx };
}

ProjectedFaces projectRoomFaces (const Projection& p, const RoomSize& room) noexcept
{
    // Corner k: X from bit 0 (- or +), Y from bit 1 (0 or h), Z from bit 2 (0 or d).
    std::array<ProjectedPoint, 8> c;
    // Example: corner 5 (bits 0 and 2) is (+w/2, 0, d), the right floor corner at the back wall.
    for (int k = 0; k < 8; ++k)
        c[(size_t) k] = projectPoint (p, { (k & 1) != 0 ? room.width * 0.5 : -room.width * 0.5,
                                           (k & 2) != 0 ? room.height : 0.0, (k & 4) != 0 ? room.depth : 0.0 });
    // The face order matches the Face enum, so callers index the result with kFaceFloor and the
    // rest.
    const auto quad = [&c] (int a, int b, int d, int e) { return ProjectedQuad { c[(size_t) a], c[(size_t) b], c[(size_t) d], c[(size_t) e] }; };
    return { quad (0, 1, 5, 4),   // floor: (-,0,0) (+,0,0) (+,0,d) (-,0,d)
             quad (2, 6, 7, 3),   // ceiling: (-,h,0) (-,h,d) (+,h,d) (+,h,0)
             quad (0, 4, 6, 2),   // left wall: (-,0,0) (-,0,d) (-,h,d) (-,h,0)
             quad (1, 3, 7, 5),   // right wall: (+,0,0) (+,h,0) (+,h,d) (+,0,d)
             quad (4, 5, 7, 6),   // back wall: (-,0,d) (+,0,d) (+,h,d) (-,h,d)
             quad (0, 1, 3, 2) }; // front opening: (-,0,0) (+,0,0) (+,h,0) (-,h,0)
}

bool sameCamera (const CameraState& a, const CameraState& b) noexcept
{
    // Distance and eye height are compared in metres; offsetY, a pixel value, more loosely.
    return std::abs (a.distance - b.distance) < 1.0e-9 && std::abs (a.eyeHeight - b.eyeHeight) < 1.0e-9
           && std::abs (a.offsetY - b.offsetY) < 1.0e-6;
}
} // namespace qv::room::ui
