#pragma once

#include "plugin/Units.h"
#include "ui/room/RoomCamera.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Small drawing operations that the room view's drawing passes share: the shading rule of the
// three-dimensional figures, a shaded box, projected lines, hull paths, floor footprints and soft
// floor shadows, the cached backdrop, the height-handle glyph and the view's length text. They work
// in view coordinates (see RoomCamera.h) with a projection. Message thread, during paint.
namespace qv::room::ui
{
// One shading material: colour (0..1), ambient, diffuse weight and the weights of the specular
// terms with exponents 10 and 64.
struct Material
{
    float red = 0, green = 0, blue = 0, ambient = 0, diffuse = 0, spec10 = 0, spec64 = 0;
};

// The key light: the unit vector of (-0.5, 0.8, -0.35) in view coordinates, high at the upper left.
const Vec3& keyLight() noexcept;

// Opaque colour of a surface with unit normal n seen along the unit view direction v.
juce::Colour shadeColour (const Material&, const Vec3& view, const Vec3& normal) noexcept;

// The axis-aligned box with corners a and b, visible faces only, blended toward white by `glow`,
// with a thin highlight on its top front edge.
void drawShadedBox (juce::Graphics&, const Projection&, const Vec3& a, const Vec3& b, const Material&, float glow);

// Height of the listener's and the source's height handles above their points, metres.
inline constexpr double kHandleRiseM = 0.42;

// The screen point of a view point.
juce::Point<float> projectToScreen (const Projection&, const Vec3& viewPoint) noexcept;

// One open sub-path through the projections of the points.
juce::Path projectedPolyline (const Projection&, const Vec3* points, size_t count);

// Adds a sub-path from the projection of a to the projection of b.
void addProjectedLine (juce::Path&, const Projection&, const Vec3& a, const Vec3& b);

// Closed convex hull of screen points (collinear points dropped); empty for fewer than three.
juce::Path convexHullPath (std::vector<juce::Point<float>> points);

// Screen bounds of a floor disc of radius r around view (x, z); at least 2 px high.
juce::Rectangle<float> floorFootprint (const Projection&, double x, double z, double r);

// The soft shadow blob over the footprint of a floor disc; nothing when narrower than 1 px.
void drawFloorShadow (juce::Graphics&, const Projection&, double x, double z, double r, float opacity);

// The closed path through a projected quad's four corners.
juce::Path quadPath (const ProjectedQuad&);

// The circular double-arrow glyph of a height handle, centred on the point.
void drawHeightHandle (juce::Graphics&, juce::Colour accent, juce::Colour text, juce::Point<float> centre);

// A length in the view's units: feet and inches (the decimals ignored), or metres with `decimals`.
juce::String formatLength (double metres, int decimals, locale::Units);

// 128 x 128 of faint black and white grain, and a 96 x 96 soft black blob; built once per process.
const juce::Image& grainImage();
const juce::Image& shadowBlobImage();
juce::Image makeGrainImage();
juce::Image makeShadowBlobImage();

// The vignette and grain laid over the room, rendered once per size and scale (and shared with
// the process's other views of that size and scale).
class BackdropCache
{
public:
    const juce::Image& get (float width, float height, float scale);
    void reset() { image = {}; }

private:
    juce::Image image;
    float keyWidth = -1, keyHeight = -1, keyScale = -1;
};
} // namespace qv::room::ui
