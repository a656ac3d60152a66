/*
 * Shared drawing helpers of the room view: a fixed key light and a colour model for shaded parts,
 * projection of points, lines and boxes through a Projection, a convex hull, floor shadows, the
 * height handle, length text and two procedurally built images. The grain and shadow images are
 * each built once per process on first use. BackdropCache renders the vignette-and-grain backdrop
 * for a size and scale; it keeps its own last image and shares recent ones with other caches
 * through a process-wide list of two.
 */
#include "ui/room/RoomDrawing.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qv::room::ui
{
const Vec3& keyLight() noexcept
{
    // Built once on first call; it points toward the light, which is up, left and toward the
    // camera in view coordinates.
    static const Vec3 light = normalized ({ -0.5, 0.8, -0.35 });
    return light;
}

juce::Colour shadeColour (const Material& m, const Vec3& v, const Vec3& n) noexcept
{
    const Vec3& l = keyLight();
    // Half vector between light and view; the powers below assume n and v of unit length, as
    // drawShadedBox passes them.
    const double s = std::max (0.0, dot (n, normalized (l + v)));
    // A tight lobe (power 64) and a broad one (power 10), each weighted by the material. Example:
    // s = 0.9 gives 0.9^64 ≈ 0.0012 but 0.9^10 ≈ 0.35.
    const double spec = std::pow (s, 64.0) * m.spec64 + std::pow (s, 10.0) * m.spec10;
    const double bounce = std::max (0.0, -n.y) * 0.1; // warm light from below on faces turned down
    const double diffuse = std::max (0.0, dot (n, l)) * m.diffuse + m.ambient;
    const auto channel = [] (double c) { return (float) std::clamp (c, 0.0, 1.0); };
    // The bounce is tinted by scaling green by 0.8 and blue by 0.62, the highlight fades slightly
    // in green and blue, and each channel is clamped to 0..1.
    return juce::Colour::fromFloatRGBA (channel (m.red * bounce * 3.0 + m.red * diffuse + spec),
                                        channel (m.green * bounce * 0.8 * 3.0 + m.green * diffuse + spec * 0.97),
                                        channel (m.blue * bounce * 0.62 * 3.0 + m.blue * diffuse + spec * 0.92), 1.0f);
}

juce::Point<float> projectToScreen (const Projection& proj, const Vec3& v) noexcept
{
    const auto p = projectPoint (proj, v);
    return { (float) p.x, (float) p.y };
}

juce::Path projectedPolyline (const Projection& proj, const Vec3* points, size_t count)
{
    juce::Path path;
    // count 0 yields an empty path; otherwise the first point starts the only sub-path.
    for (size_t i = 0; i < count; ++i)
    {
        const auto p = projectToScreen (proj, points[i]);
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    return path;
}

void addProjectedLine (juce::Path& path, const Projection& proj, const Vec3& a, const Vec3& b)
{
    // Each call adds a separate sub-path, so many lines can share one path and one stroke.
    const auto pa = projectPoint (proj, a), pb = projectPoint (proj, b);
    path.startNewSubPath ((float) pa.x, (float) pa.y);
    path.lineTo ((float) pb.x, (float) pb.y);
}

void drawShadedBox (juce::Graphics& g, const Projection& proj, const Vec3& a, const Vec3& b, const Material& m, float glow)
{
    // Corner k takes x, y and z from b where bits 0, 1 and 2 are set and from a otherwise, so each
    // face normal points outward only when b exceeds a on every axis.
    const auto corner = [&] (int k) {
        return Vec3 { (k & 1) != 0 ? b.x : a.x, (k & 2) != 0 ? b.y : a.y, (k & 4) != 0 ? b.z : a.z };
    };
    struct BoxFace
    {
        int c[4];
        Vec3 normal;
    };
    // Order: top, bottom, front (toward -Z), back, left, right; each quad lists the corners of the
    // face with that outward normal.
    static constexpr BoxFace faces[] = { { { 2, 3, 7, 6 }, { 0, 1, 0 } },  { { 0, 1, 5, 4 }, { 0, -1, 0 } },
                                         { { 0, 1, 3, 2 }, { 0, 0, -1 } }, { { 4, 5, 7, 6 }, { 0, 0, 1 } },
                                         { { 0, 2, 6, 4 }, { -1, 0, 0 } }, { { 1, 3, 7, 5 }, { 1, 0, 0 } } };
    const Vec3 eye { proj.cx, proj.cy, proj.cz };
    for (const auto& f : faces)
    {
        Vec3 centre {};
        for (int k : f.c)
            centre = centre + corner (k) * 0.25;
        const Vec3 view = normalized (eye - centre);
        // The back faces of a convex box never overlap its front faces on screen, so culling them
        // is enough and the faces need no depth sort.
        if (dot (f.normal, view) <= 0.0)
            continue; // turned away (or seen exactly edge-on)
        juce::Path path;
        for (int i = 0; i < 4; ++i)
        {
            const auto p = projectPoint (proj, corner (f.c[i]));
            if (i == 0)
                path.startNewSubPath ((float) p.x, (float) p.y);
            else
                path.lineTo ((float) p.x, (float) p.y);
        }
        path.closeSubPath();
        auto colour = shadeColour (m, view, f.normal);
        // glow 0..1 blends the shaded colour toward white; 0 leaves it as shaded.
        if (glow > 0.0f)
            colour = colour.interpolatedWith (juce::Colours::white, glow);
        g.setColour (colour);
        g.fillPath (path);
    }
    juce::Path edge;
    // A thin highlight along the top edge at a.z, which is the edge nearest the camera when a.z <
    // b.z, since the camera stands at negative view Z.
    addProjectedLine (edge, proj, { b.x, b.y, a.z }, { a.x, b.y, a.z });
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.strokePath (edge, juce::PathStrokeType (0.8f));
}

// Monotone-chain hull: the points are sorted by x then y, and a lower and then an upper chain are
// built, each dropping any point that does not make a strict left turn (cross ≤ 0), so collinear
// points are left out. The vector is taken by value and sorted in place.
juce::Path convexHullPath (std::vector<juce::Point<float>> pts)
{
    juce::Path path;
    // Fewer than three points give an empty path.
    if (pts.size() < 3)
        return path;
    std::sort (pts.begin(), pts.end(), [] (auto a, auto b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    const auto cross = [] (juce::Point<float> o, juce::Point<float> a, juce::Point<float> b) {
        return (double) (a.x - o.x) * (b.y - o.y) - (double) (a.y - o.y) * (b.x - o.x);
    };
    // The two chains together hold at most 2n points, so the writes below stay inside the vector.
    std::vector<juce::Point<float>> hull (2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) // lower hull
    {
        while (k >= 2 && cross (hull[k - 2], hull[k - 1], pts[i]) <= 0.0)
            --k;
        hull[k++] = pts[i];
    }
    // t = k + 1 keeps the finished lower chain from being popped while the upper one is built.
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) // upper hull
    {
        while (k >= t && cross (hull[k - 2], hull[k - 1], pts[i - 1]) <= 0.0)
            --k;
        hull[k++] = pts[i - 1];
    }
    hull.resize (k - 1); // the last point repeats the first
    path.startNewSubPath (hull[0]);
    for (size_t i = 1; i < hull.size(); ++i)
        path.lineTo (hull[i]);
    path.closeSubPath();
    return path;
}

juce::Rectangle<float> floorFootprint (const Projection& proj, double x, double z, double r)
{
    // The footprint spans twice the projected x offset of the disc's edge; the far and near points
    // give its top and bottom, since farther floor points sit higher on screen.
    const auto c = projectPoint (proj, { x, 0.0, z });
    const auto e = projectPoint (proj, { x + r, 0.0, z });
    const auto far = projectPoint (proj, { x, 0.0, z + r });
    // The near point is clamped to Z ≥ 0 so it stays behind the front opening.
    const auto near = projectPoint (proj, { x, 0.0, std::max (z - r, 0.0) });
    const double half = std::abs (e.x - c.x);
    // The height is held at 2 px or more so a flat, distant footprint still draws.
    return { (float) (c.x - half), (float) far.y, (float) (2.0 * half), (float) std::max (near.y - far.y, 2.0) };
}

void drawFloorShadow (juce::Graphics& g, const Projection& proj, double x, double z, double r, float opacity)
{
    const auto rect = floorFootprint (proj, x, z, r);
    // Footprints under a pixel wide are skipped.
    if (rect.getWidth() < 1.0f)
        return;
    const auto& blob = shadowBlobImage();
    g.setOpacity (opacity);
    // The blob is stretched separately in x and y, so its circle fills the footprint as an
    // ellipse.
    g.drawImageTransformed (blob, juce::AffineTransform::scale (rect.getWidth() / (float) blob.getWidth(),
                                                                rect.getHeight() / (float) blob.getHeight())
                                      .translated (rect.getX(), rect.getY()));
    // Opacity is reset to 1, not to any value the caller had set before.
    g.setOpacity (1.0f);
}

juce::Path quadPath (const ProjectedQuad& q)
{
    juce::Path p;
    p.startNewSubPath ((float) q[0].x, (float) q[0].y);
    for (size_t i = 1; i < 4; ++i)
        p.lineTo ((float) q[i].x, (float) q[i].y);
    p.closeSubPath();
    return p;
}

void drawHeightHandle (juce::Graphics& g, juce::Colour accent, juce::Colour text, juce::Point<float> c)
{
    // An 18 px disc with an up-and-down arrow, centred on c.
    const auto disc = juce::Rectangle<float> (18.0f, 18.0f).withCentre (c);
    g.setColour (juce::Colour (0xD9060708));
    g.fillEllipse (disc);
    g.setColour (accent);
    g.drawEllipse (disc, 1.2f);
    juce::Path arrow;
    arrow.startNewSubPath (c.x, c.y - 5.0f);
    arrow.lineTo (c.x, c.y + 5.0f);
    arrow.startNewSubPath (c.x - 3.0f, c.y - 2.5f);
    arrow.lineTo (c.x, c.y - 5.5f);
    arrow.lineTo (c.x + 3.0f, c.y - 2.5f);
    arrow.startNewSubPath (c.x - 3.0f, c.y + 2.5f);
    arrow.lineTo (c.x, c.y + 5.5f);
    arrow.lineTo (c.x + 3.0f, c.y + 2.5f);
    g.setColour (text);
    g.strokePath (arrow, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::String formatLength (double metres, int decimals, locale::Units units)
{
    // decimals applies only to metres.
    if (units == locale::Units::imperial)
        return locale::formatFeetInches (metres);
    return juce::String (metres, decimals) + " m";
}

juce::Image makeGrainImage()
{
    juce::Image image (juce::Image::ARGB, 128, 128, true);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j)
        {
            // Each pixel's value comes from a fixed integer hash of its row and column followed by
            // three xorshift steps, so the pattern is the same on every run without a random
            // generator.
            const std::uint32_t h = (2751184084u + 251545619u * (std::uint32_t) i) ^ (221568279u + 516992651u * (std::uint32_t) j);
            std::uint32_t t = h ^ (h << 13);
            t = t ^ (t >> 17);
            const double v = (double) ((t ^ (t << 5)) % 10007u) / 10007.0 - 0.5;
            const auto base = v < 0.0 ? juce::Colours::black : juce::Colours::white;
            // v lies in [-0.5, 0.5): negative values darken and positive ones lighten, with alpha
            // at most 2 × 0.014 × 0.5 = 0.014; i is the row and j the column.
            data.setPixelColour (j, i, base.withAlpha ((float) (2.0 * 0.014 * std::abs (v))));
        }
    return image;
}

juce::Image makeShadowBlobImage()
{
    constexpr int n = 96;
    juce::Image image (juce::Image::ARGB, n, n, true);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
        {
            // u and v run over pixel centres from just above -1 to just below 1.
            const double u = (col + 0.5) / n * 2.0 - 1.0, v = (row + 0.5) / n * 2.0 - 1.0;
            const double r = std::sqrt (u * u + v * v);
            // Example: r = 0.5 gives 0.5^1.6 × 0.8 ≈ 0.26; the alpha nears 1 at the centre and is
            // 0 on and outside the unit circle.
            const double a = r < 1.0 ? std::clamp (std::pow (1.0 - r, 1.6) * (0.6 + 0.4 * (1.0 - r)), 0.0, 1.0) : 0.0;
            data.setPixelColour (col, row, juce::Colours::black.withAlpha ((float) a));
        }
    return image;
}

const juce::Image& grainImage()
{
    // A static local: built on the first call, then the same image is returned each time.
    static const juce::Image image = makeGrainImage();
    return image;
}

const juce::Image& shadowBlobImage()
{
    static const juce::Image image = makeShadowBlobImage();
    return image;
}

namespace
{
// The last backdrops rendered in the process, newest first: an editor opened again at a size seen
// before (or a second instance) takes the pixels instead of rendering them. Never written after
// rendering, so views share them. [message]
struct SharedBackdrop
{
    float width, height, scale;
    juce::Image image;
};
std::vector<SharedBackdrop>& sharedBackdrops()
{
    static std::vector<SharedBackdrop> recent;
    return recent;
}
constexpr size_t kSharedBackdrops = 2;
} // namespace

const juce::Image& BackdropCache::get (float width, float height, float scale)
{
    // Keys are compared exactly as floats, so any change of size or scale misses.
    if (image.isValid() && keyWidth == width && keyHeight == height && keyScale == scale)
        return image;

    auto& recent = sharedBackdrops();
    const auto same = std::find_if (recent.begin(), recent.end(),
                                    [&] (const SharedBackdrop& b) { return b.width == width && b.height == height && b.scale == scale; });
    if (same != recent.end())
    {
        // Copying a juce::Image shares its pixel data rather than duplicating it.
        image = same->image;
        // Moves the hit to the front, so the least recently used entry is the one dropped later.
        std::rotate (recent.begin(), same, same + 1);
        keyWidth = width;
        keyHeight = height;
        keyScale = scale;
        return image;
    }

    // The pixel size is the logical size times the display scale, at least 1 × 1. Example: 800 ×
    // 600 at scale 2 renders 1600 × 1200.
    const int pw = std::max (1, (int) std::lround (width * scale));
    const int ph = std::max (1, (int) std::lround (height * scale));
    image = juce::Image (juce::Image::ARGB, pw, ph, true);
    {
        juce::Graphics g (image);
        // The transform lets the drawing below use logical coordinates; the max with 1 matches the
        // 1-pixel floor for tiny sizes.
        g.addTransform (juce::AffineTransform::scale ((float) pw / std::max (width, 1.0f), (float) ph / std::max (height, 1.0f)));
        const auto area = juce::Rectangle<float> (0.0f, 0.0f, width, height);
        const float radius = 0.62f * std::max (width, height);
        // A radial gradient from clear at (w/2, 0.45 h) to 42% black at radius 0.62 × max(w, h),
        // darkening the corners.
        juce::ColourGradient vignette (juce::Colours::transparentBlack, width * 0.5f, height * 0.45f,
                                       juce::Colours::black.withAlpha (0.42f), width * 0.5f + radius, height * 0.45f, true);
        g.setGradientFill (vignette);
        g.fillRect (area);
        // The grain is tiled at logical scale on top of the vignette.
        g.setTiledImageFill (grainImage(), 0, 0, 1.0f);
        g.fillRect (area);
    }
    keyWidth = width;
    keyHeight = height;
    keyScale = scale;
    // The new backdrop goes first, and the oldest is dropped once the list holds more than two.
    recent.insert (recent.begin(), { width, height, scale, image });
    if (recent.size() > kSharedBackdrops)
        recent.pop_back();
    return image;
}
} // namespace qv::room::ui
