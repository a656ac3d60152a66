#pragma once

#include "ui/room/RoomPreview.h"

#include <array>
#include <vector>

// The six first-order reflection paths of a room by the image-source method, listener and source
// taken as points, each with its level relative to the direct sound under the room's scattering,
// distance law and average reflection amplitude. Room coordinates (see RoomCamera.h), metres.
// Pure; message thread (the room view recomputes them at every paint that shows them).
namespace qv::room::ui
{
struct ReflectionRay
{
    std::vector<Vec3> path; // listener, reflection point(s) in order, source
    double level = 0.0;     // linear amplitude relative to the direct sound
};

// Image order: left wall, right wall, back wall, the plane of the open side, floor, ceiling.
std::array<ReflectionRay, 6> firstReflectionRays (const RoomPreview&);

// The path from the listener L toward the image point I, folded back into the room box at every
// crossing of a wall plane, ending at the source S. Valid for images of any order; each reflection
// point lies exactly on its plane.
std::vector<Vec3> reflectionPath (const Vec3& listener, const Vec3& image, const RoomSize& box, const Vec3& source);

// Drawing strength of a ray: -30 dB maps to 0 and 0 dB to 1, held within 0.25..0.9.
float rayStrength (double level) noexcept;
} // namespace qv::room::ui
