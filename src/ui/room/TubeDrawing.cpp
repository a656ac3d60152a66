/*
 * Draws small three-dimensional figures with 2D fills. A tube is drawn as follows: two rings of 24
 * points around its ends are projected, and their convex hull becomes one outline. That outline is
 * filled with a gradient taken from surface normals that face the eye, sorted by where they land
 * across the tube on screen. Caps are filled ring polygons, drawn only when they face the eye. A
 * floor shadow is built from five translucent quads of growing width. A cable is stroked twice.
 * The grille checker image is built once and cached.
 */
#include "ui/room/TubeDrawing.h"

#include <algorithm>
#include <cmath>

namespace qv::room::ui
{
namespace
{
constexpr int kRingPoints = 24;
constexpr int kShadeSamples = 48;
constexpr double kTwoPi = 6.283185307179586;

Vec3 cross (const Vec3& a, const Vec3& b) noexcept
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

Vec3 eyeOf (const Projection& proj) noexcept
{
    return { proj.cx, proj.cy, proj.cz };
}

juce::Colour glowing (juce::Colour c, float glow)
{
    return glow > 0.0f ? c.interpolatedWith (juce::Colours::white, glow) : c;
}
} // namespace

void drawTube (const TubeContext& ctx, juce::Graphics& g, const Vec3& a, const Vec3& b, double radius, const Material& m,
               int caps, const juce::Image* texture)
{
    const auto& proj = ctx.projection;
    const Vec3 dir = normalized (b - a);
    // Picks a helper axis that is not nearly parallel to dir, so the cross product below does not
    // collapse: the y axis unless |dir.y| >= 0.9, then the x axis.
    const Vec3 up = std::abs (dir.y) < 0.9 ? Vec3 { 0.0, 1.0, 0.0 } : Vec3 { 1.0, 0.0, 0.0 };
    const Vec3 u = normalized (cross (dir, up));
    // dir and u are unit vectors and at right angles, so v is a unit vector too; u and v span the
    // ring plane.
    const Vec3 v = cross (dir, u);

    std::array<Vec3, kRingPoints> ringA, ringB;
    std::vector<juce::Point<float>> outlinePoints;
    outlinePoints.reserve (2 * kRingPoints);
    for (int j = 0; j < kRingPoints; ++j)
    {
        const double phi = kTwoPi * j / kRingPoints;
        const Vec3 offset = (v * std::sin (phi) + u * std::cos (phi)) * radius;
        ringA[(size_t) j] = a + offset;
        ringB[(size_t) j] = b + offset;
        outlinePoints.push_back (projectToScreen (proj, ringA[(size_t) j]));
        outlinePoints.push_back (projectToScreen (proj, ringB[(size_t) j]));
    }
    // A cylinder is convex, so the hull of its projected end rings gives its outline.
    const auto outline = convexHullPath (std::move (outlinePoints));
    const auto bounds = outline.getBounds();
    // Skipped only when both sides are under 0.3 px; a long, thin tube is still drawn.
    if (bounds.getWidth() < 0.3f && bounds.getHeight() < 0.3f)
        return;

    // Shading across the tube: the normals facing the camera, ordered by where they land on the
    // screen across the tube's axis.
    const Vec3 mid = (a + b) * 0.5;
    const Vec3 view = normalized (eyeOf (proj) - mid);
    const auto sMid = projectToScreen (proj, mid);
    const auto e = projectToScreen (proj, b) - projectToScreen (proj, a);
    const float eLength = e.getDistanceFromOrigin();
    // A unit screen vector at right angles to the projected axis. When the axis projects shorter
    // than 0.01 px (a tube seen end-on), the x direction is used instead.
    const auto across = eLength > 0.01f ? juce::Point<float> (-e.y / eLength, e.x / eLength) : juce::Point<float> (1.0f, 0.0f);

    struct Sample
    {
        float offset;
        juce::Colour colour;
    };
    std::array<Sample, kShadeSamples> samples;
    int count = 0;
    for (int k = 0; k < kShadeSamples; ++k)
    {
        const double psi = kTwoPi * k / kShadeSamples;
        const Vec3 normal = v * std::sin (psi) + u * std::cos (psi);
        // Only normals facing the eye count, which is about half of the 48.
        if (dot (normal, view) <= 0.0)
            continue;
        const auto d = projectToScreen (proj, mid + normal * radius) - sMid;
        // offset is the signed screen distance, along `across`, of the surface point from the
        // projected middle.
        samples[(size_t) count++] = { d.x * across.x + d.y * across.y, glowing (shadeColour (m, view, normal), ctx.glow) };
    }
    std::sort (samples.begin(), samples.begin() + count, [] (const Sample& x, const Sample& y) { return x.offset < y.offset; });

    // A gradient needs a spread over 0.05 px; otherwise the tube gets one flat colour, shaded as
    // if the normal faced the eye.
    if (count >= 2 && samples[(size_t) count - 1].offset - samples[0].offset > 0.05f)
    {
        const float lo = samples[0].offset, span = samples[(size_t) count - 1].offset - lo;
        juce::ColourGradient gradient (samples[0].colour, sMid + across * lo, samples[(size_t) count - 1].colour,
                                       sMid + across * (lo + span), false);
        for (int k = 1; k < count - 1; ++k)
            gradient.addColour ((samples[(size_t) k].offset - lo) / span, samples[(size_t) k].colour);
        g.setGradientFill (gradient);
    }
    else
    {
        g.setColour (glowing (shadeColour (m, view, view), ctx.glow));
    }
    g.fillPath (outline);

    if (texture != nullptr)
    {
        // The tile is anchored at the graphics origin, not at the tube, so the pattern stays put
        // as the tube moves.
        g.setTiledImageFill (*texture, 0, 0, 0.6f);
        g.fillPath (outline);
    }

    if ((caps & kCapFirst) != 0)
        drawTubeCap (ctx, g, ringA, a, dir * -1.0, m);
    if ((caps & kCapSecond) != 0)
        drawTubeCap (ctx, g, ringB, b, dir, m);
}

void drawTubeCap (const TubeContext& ctx, juce::Graphics& g, const std::array<Vec3, 24>& ring, const Vec3& centre,
                  const Vec3& normal, const Material& m)
{
    const Vec3 toEye = eyeOf (ctx.projection) - centre;
    // toEye dotted with the outward normal: a cap facing away is culled.
    if (dot (toEye, normal) <= 0.0)
        return;
    auto cap = projectedPolyline (ctx.projection, ring.data(), ring.size());
    cap.closeSubPath();
    g.setColour (glowing (shadeColour (m, normalized (toEye), normal), ctx.glow));
    g.fillPath (cap);
}

void drawShadowStrip (const TubeContext& ctx, juce::Graphics& g, const Vec3& a, const Vec3& b, double widthA, double widthB,
                      float alphaA, float alphaB)
{
    static constexpr double kLayers[] = { 0.8, 1.4, 2.1, 2.9, 3.8 };
    const auto& proj = ctx.projection;
    const Vec3 dir = normalized (b - a);
    // dir turned a quarter turn about the vertical axis. Its length is that of dir's horizontal
    // part, which is 1 for a strip lying flat on the floor.
    const Vec3 side { -dir.z, 0.0, dir.x };
    const auto sa = projectToScreen (proj, a), sb = projectToScreen (proj, b);
    // Each of the five layers carries a fifth of the alpha, and they overlap toward the centre.
    // With alpha 0.5, each layer has 0.1, and the centre reaches 1 - 0.9^5, about 0.41.
    const auto colourA = juce::Colours::black.withAlpha (alphaA / 5.0f), colourB = juce::Colours::black.withAlpha (alphaB / 5.0f);
    if (sa.getDistanceFrom (sb) > 1.0e-3f)
        g.setGradientFill (juce::ColourGradient (colourA, sa, colourB, sb, false));
    else
        g.setColour (colourA); // a strip seen end-on has no direction to fade along

    // Half-widths run from 0.8 to 3.8 times the width, so the outer edge is the faintest.
    for (const double k : kLayers)
    {
        juce::Path quad;
        quad.startNewSubPath (projectToScreen (proj, a + side * (k * widthA)));
        quad.lineTo (projectToScreen (proj, b + side * (k * widthB)));
        quad.lineTo (projectToScreen (proj, b - side * (k * widthB)));
        quad.lineTo (projectToScreen (proj, a - side * (k * widthA)));
        quad.closeSubPath();
        g.fillPath (quad);
    }
}

std::vector<Vec3> roundedPolyline (const std::vector<Vec3>& pts)
{
    if (pts.size() < 3)
        return pts;
    std::vector<Vec3> out;
    out.reserve (pts.size() * 7);
    out.push_back (pts.front());
    for (size_t i = 1; i + 1 < pts.size(); ++i)
    {
        const Vec3& corner = pts[i];
        const Vec3 toPrev = pts[i - 1] - corner, toNext = pts[i + 1] - corner;
        // Radius at most 0.02 m and at most half of each adjacent segment, so the curves of
        // neighbouring corners cannot overlap.
        const double rho = std::min ({ 0.02, length (toPrev) * 0.5, length (toNext) * 0.5 });
        const Vec3 a = normalized (toPrev) * rho, n = normalized (toNext) * rho;
        // A cubic Bezier from p0 to p3, with both control points 0.45 of the way toward the
        // corner.
        const Vec3 p0 = corner + a, c1 = corner + a * 0.45, c2 = corner + n * 0.45, p3 = corner + n;
        out.push_back (p0);
        // Six points plus p0 make seven per corner, which matches the reserve.
        for (int k = 1; k <= 6; ++k)
        {
            const double t = k / 6.0, s = 1.0 - t;
            out.push_back (p0 * (s * s * s) + c1 * (3.0 * s * s * t) + c2 * (3.0 * s * t * t) + p3 * (t * t * t));
        }
    }
    out.push_back (pts.back());
    return out;
}

void drawCable (const TubeContext& ctx, juce::Graphics& g, const std::vector<Vec3>& points, bool roundCorners, double pxPerMetre)
{
    if (points.size() < 2)
        return;
    // Without rounding, the points are used as given.
    const auto pts = roundCorners ? roundedPolyline (points) : points;
    const auto cable = projectedPolyline (ctx.projection, pts.data(), pts.size());
    // The cable is 0.0065 m wide in pixels, at least 1 px: at 400 px/m that is 2.6 px.
    const float w = (float) std::max (pxPerMetre * 0.0065, 1.0);
    g.setColour (juce::Colour (0xFF0B0C0E));
    g.strokePath (cable, juce::PathStrokeType (w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    // The highlight is 35% of the width, shifted up and left by a fraction of the width.
    g.strokePath (cable, juce::PathStrokeType (0.35f * w, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  juce::AffineTransform::translation (-0.2f * w, -0.25f * w));
}

juce::Image makeGrilleImage()
{
    // Starts transparent; then alternate cells get a faint white or a dark black.
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            image.setPixelAt (col, row, (row + col) % 2 == 1 ? juce::Colours::white.withAlpha (0.06f)
                                                              : juce::Colours::black.withAlpha (0.42f));
    return image;
}

const juce::Image& grilleImage()
{
    // A function-local static is built on the first call, and C++ initialises it once even if
    // several threads call at the same time.
    static const juce::Image image = makeGrilleImage();
    return image;
}
} // namespace qv::room::ui
