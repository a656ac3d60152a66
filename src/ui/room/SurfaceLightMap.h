#pragma once

#include "ui/room/RoomCamera.h"
#include "ui/room/SurfaceLook.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

// The room's light: three rows of small ceiling lamps along the back and side walls, soft edge
// darkening, a few broad spots, a pool on the floor, the key light from the upper left and value
// noise, evaluated per 5 x 5 pixel cell into a low-resolution light map that the surface renderer
// lays over the textures. Depends only on the room box, the camera and the look.
// Faces: 0 floor, 1 ceiling, 2 left wall, 3 right wall, 4 back wall. [message, during paint]
namespace qv::room::ui
{
inline constexpr int kLightCellPx = 5;

// Smooth 2-D value noise in [0, 1) with 32-bit wrapping hashes; `layer` separates uses.
float valueNoise (double a, double b, int layer) noexcept;

// One lamp row's lamps, placed once per room instead of once per lit point (count 0: not tabled,
// a row longer than the table computes its lamps where they are needed).
inline constexpr int kMaxTabledLamps = 32;
struct LampRowTable
{
    int count = 0;
    std::array<double, kMaxTabledLamps> position {}, intensity {};
};

// Everything about a room and camera that the light of one point needs.
struct LightContext
{
    double halfWidth = 0.0, depth = 0.0, height = 0.0;
    double eyeHeight = 0.0, cameraDistance = 0.0; // camera at (0, eyeHeight, -cameraDistance)
    double inset = 0.0;                           // lamp rows' distance from the walls
    double lampHeight = 0.0;
    int lampColumns = 1, lampRows = 1;            // back-row lamps; lamps of each side row
    double columnSpacing = 1.0, rowSpacing = 1.0;
    double coneCos = 0.0;                         // cos 85 degrees
    std::array<float, 3> tint {};                 // warm lamp colour, red, green, blue
    Vec3 keyLight {};
    std::array<double, 5> weights {};             // the look's light weights
    std::array<LampRowTable, 3> lampTables {};    // the back, left and right rows
};

LightContext makeLightContext (const RoomSize&, const Projection&, const SurfaceLook&) noexcept;

// Adds the light of one lamp row (id 1 back, 2 left, 3 right) at a hit point with its face normal:
// only the nearest nominal lamp and its two neighbours count.
void lampRowLight (int rowId, double rowOrigin, double spacing, int count, double along, const Vec3& lampFixed,
                   const Vec3& hit, const Vec3& normal, double coneCos, double& accumulator) noexcept;

// The light value of the point at depth distance t along the ray (k, o, 1) on a face: 1 is neutral,
// below darkens, above glows.
double surfaceLightValue (double k, double o, int face, double t, const LightContext&) noexcept;

// A light value as a premultiplied pixel: a black veil below 1, a warm glow above (alpha <= 71).
juce::PixelARGB encodeLight (double light, const std::array<float, 3>& tint) noexcept;

juce::PixelARGB surfaceLight (double k, double o, int face, double t, const LightContext&) noexcept;

// The light map of one view: the face that each cell sees and, per face, the light of every cell
// (a face's buffer also holds its own light one cell beyond its visible border, so the renderer can
// interpolate up to an edge without bleeding across it).
struct LightMap
{
    juce::Image image; // nx x ny cells, the light of the face each cell sees
    int width = 0, height = 0;
    std::vector<std::uint8_t> faces;
    std::array<std::vector<juce::PixelARGB>, 5> faceLight;
    int version = 0; // raised by every build

    bool isValid() const noexcept { return image.isValid(); }
};

// The ray through a screen point's first face and its depth distance.
struct FirstHit
{
    int face = 4;
    double distance = 0.0;
};
FirstHit firstFaceAlong (double k, double o, const LightContext&) noexcept;

// Fills the light map for a view of viewW x viewH logical pixels.
void buildLightMap (LightMap&, const RoomSize&, const Projection&, float viewW, float viewH, const SurfaceLook&);
} // namespace qv::room::ui
