#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

// The record of one procedural surface texture, the canvas its level 0 is computed into, and the
// chain of smaller levels (with joint lines redrawn into them) for distant surfaces. Everything
// here works on software images only, so a texture may be built on any thread; a finished texture
// is read-only.
namespace qv::room::ui
{
// One tiling texture: level 0 is the generated image, each further level half as wide and high.
struct SurfaceTexture
{
    double widthM = 0.0;  // tile width in metres (texture x)
    double heightM = 0.0; // tile height in metres (texture y)
    std::vector<juce::Image> levels;     // opaque ARGB software images
    std::vector<double> pixelsPerMetre;  // resolution of each level
};

// Joint lines that are redrawn one pixel wide into the smaller levels, so board and slab joints stay
// visible at a distance instead of being averaged away.
struct JointLayout
{
    std::vector<float> fullJoints;               // x positions (m) of joints over the full height
    std::vector<std::vector<float>> stripJoints; // per strip between full joints: y positions (m)
    float fullStrength = 0.0f;
    float stripStrength = 0.0f;
    std::vector<int> emphasised; // indices into fullJoints darkened 1.6 times as much
    float fadeLength = 0.0f;     // m; joints fade in as this spans 2 to 6 pixels of a level
};

// Level 0 of a texture being computed: pixel (x, y) covers the point (centreM (x), centreM (y)) in
// metres; colours are given on the scale 0..1 and stored opaque.
class TextureCanvas
{
public:
    TextureCanvas (double widthM, double heightM, double pixelsPerMetre);
    ~TextureCanvas();

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    // Position in metres of the centre of pixel column or row `index`.
    float centreM (int index) const noexcept { return (static_cast<float> (index) + 0.5f) / ppm; }

    void setPixel (int x, int y, float red, float green, float blue) noexcept;

    // Sets every pixel, row by row, to formula (x, y, u, v), which returns a colour with red, green
    // and blue members on the scale 0..1 for pixel (x, y) centred on (u, v) metres.
    template <typename Formula>
    void fill (Formula&& formula)
    {
        for (int y = 0; y < height; ++y)
        {
            const float v = centreM (y);
            for (int x = 0; x < width; ++x)
            {
                const auto colour = formula (x, y, centreM (x), v);
                setPixel (x, y, colour.red, colour.green, colour.blue);
            }
        }
    }

    // Stores level 0 and adds the smaller levels (with joint lines when a layout is given).
    SurfaceTexture finish (const JointLayout* joints = nullptr);

private:
    double widthM, heightM, pixelsPerMetre;
    float ppm;
    int width, height;
    juce::Image image;
    std::unique_ptr<juce::Image::BitmapData> pixels;
};

// Adds levels while the last one has an even width and height and is wider than 24 pixels; each new
// pixel is the rounded mean of its 2 x 2 source pixels, then the joints (if any) are drawn into it.
void addTextureLevels (SurfaceTexture& texture, const JointLayout* joints);

// Darkens the joint columns and strip-joint rows of one level of `pixelsPerMetre` resolution, faded
// by how many pixels the layout's fade length spans.
void drawJoints (juce::Image& level, double pixelsPerMetre, const JointLayout& joints, double tileWidthM);
} // namespace qv::room::ui
