#pragma once

#include "ui/room/RoomDrawing.h"

#include <array>
#include <vector>

// Drawing operations of the small three-dimensional figures: a shaded cylinder with optional flat
// ends, a soft shadow strip on the floor and a cable. No depth buffer: a cylinder is one convex
// outline filled with a gradient across it. View coordinates, metres. Message thread, in paint.
namespace qv::room::ui
{
struct TubeContext
{
    const Projection& projection;
    float glow = 0.0f; // white blend of every tube and cap colour
};

// Cap flags of drawTube.
enum TubeCaps : int
{
    kCapNone = 0,
    kCapFirst = 1,
    kCapSecond = 2,
    kCapBoth = 3
};

// The cylinder of radius `radius` from a to b; nothing when it projects smaller than 0.3 px. A
// texture is tiled over it at opacity 0.6.
void drawTube (const TubeContext&, juce::Graphics&, const Vec3& a, const Vec3& b, double radius, const Material&, int caps,
               const juce::Image* texture = nullptr);

// The flat end of a tube through its 24 ring points, when it faces the camera.
void drawTubeCap (const TubeContext&, juce::Graphics&, const std::array<Vec3, 24>& ring, const Vec3& centre,
                  const Vec3& normal, const Material&);

// A soft floor shadow from floor point a to floor point b, widening from widthA to widthB (m) and
// fading from alphaA to alphaB: five layers of growing width.
void drawShadowStrip (const TubeContext&, juce::Graphics&, const Vec3& a, const Vec3& b, double widthA, double widthB,
                      float alphaA, float alphaB);

// A dark cable along the points with a faint highlight; inner corners rounded when asked.
void drawCable (const TubeContext&, juce::Graphics&, const std::vector<Vec3>& points, bool roundCorners, double pxPerMetre);

// The polyline with every inner corner replaced by a short cubic curve of radius up to 0.02 m.
std::vector<Vec3> roundedPolyline (const std::vector<Vec3>& points);

// 4 x 4 checker of capsule grilles; built once per process.
const juce::Image& grilleImage();
juce::Image makeGrilleImage();
} // namespace qv::room::ui
