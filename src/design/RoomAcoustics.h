#pragma once

#include <array>
#include <optional>
#include <string>

// Small pure functions of the rectangular room, lengths in metres: surface materials, the room
// box, wall margins, image-source coordinates, the distance to a source of finite width, the
// placement of the source away from the listener, octave centres and the diffusion constants of
// the scattered part of an early path. All may be called from any thread.

namespace qv::rvb::room::design
{
struct Vec3
{
    double x = 0.0, y = 0.0, z = 0.0;
};

struct SurfaceMaterial
{
    double absorption = 0.0;
    double scattering = 0.0;
};

struct RoomBox
{
    double width = 0.0, depth = 0.0, height = 0.0, volume = 0.0, surfaceArea = 0.0;
};

struct RoomMargins
{
    double x = 0.0, y = 0.0, z = 0.0;
};

/** Scattered part of an early path: 24-sample diffusion delay (48 kHz) and allpass coefficient. */
inline constexpr int kDiffusionDelaySamples = 24;
inline constexpr double kDiffusionAllpassCoefficient = 0.6;
inline constexpr double kSpeedOfSoundMps = 343.0;
inline constexpr double kMinSourceDistanceM = 0.5;

/** Absorption and scattering by exact surface name; unknown names read as "timber". */
SurfaceMaterial surfaceMaterial (const std::string& name);

RoomBox makeRoomBox (double width, double depth, double height);

/** (min(0.12 width, 0.3), min(0.12 depth, 0.3), 0.3): the allowed box for a source or listener is
    [mx, width - mx] x [my, depth - my] x [0.3, height - 0.3]. */
RoomMargins roomMargins (double width, double depth);

/** Image coordinate along one axis: index -1 mirrors across the wall at 0, 1 across the wall at L. */
double imageCoordinate (int index, double lengthM, double x);

/** Distance from p to the segment of length 2 halfWidth along x through the source centre q. */
double distanceToSource (const Vec3& p, const Vec3& q, double halfWidth);

/** The point of the box [lo, hi] nearest to `requested` that lies at least 0.5 m from the segment
    of length 2 halfWidth along x through `other`: the clamped request when that is far enough, else
    the nearest of a bounded set of points on the capsule's surface where it meets the box's planes
    and edges, with previousWeight x the distance to `previous` added to each candidate's cost to
    break ties. None when the box holds no such point near the capsule. */
std::optional<Vec3> nearestAllowedPoint (const Vec3& requested, const Vec3& other, double halfWidth,
                                         const std::array<double, 3>& lo, const std::array<double, 3>& hi,
                                         const Vec3& previous, double previousWeight);

/** The corner of the box [lo, hi] farthest from the segment (corners visited x, then y, then z, low
    before high; an equal distance keeps the earlier corner). */
Vec3 farthestCorner (const Vec3& other, double halfWidth, const std::array<double, 3>& lo,
                     const std::array<double, 3>& hi);

/** The source position to use: the request clamped into the allowed box and moved onto the 0.5 m
    capsule around the listener's segment when it is nearer; in a room too small for that, the box
    corner farthest from the listener. */
Vec3 placeSource (const Vec3& requested, const Vec3& listener, double halfWidth, double width, double depth,
                  double height);

/** 1000 x 2^(k - 3) Hz: 125 Hz at k = 0 to 8 kHz at k = 6. */
double octaveCentre (int k);

/** Four allpass delays (samples at 48 kHz) decorrelating the scattered part of capsule `capsule`;
    they scale with the cube root of the volume. */
std::array<int, 4> decorrelationDelays (int capsule, double volumeM3);

inline constexpr int diffusionDelay() { return kDiffusionDelaySamples; }
} // namespace qv::rvb::room::design
