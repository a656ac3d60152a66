/*
 * Renders the room's floor, ceiling and walls into one cached image at physical pixel scale. draw
 * calls update, which returns false while the chosen material's textures are not ready and
 * otherwise advances the panel layout. It rebuilds the light map only when the 11-value geometry
 * key changes. It re-renders the image when the 14-value key, the backdrop or the backdrop area
 * changes. A destroyed layer's results wait in a static slot for a new layer with matching keys.
 * renderSurfaceImage shades rows in bands on the RowBands pool: side walls, then a middle segment
 * of floor, ceiling or back wall, each texel lit from the interpolated light map, then the
 * backdrop over them.
 */
#include "ui/room/SurfaceLayer.h"

#include "plugin/ParameterIds.h"
#include "ui/RoomBridge.h"
#include "ui/room/RoomDrawing.h"
#include "ui/room/RowBands.h"
#include "ui/room/textures/SurfaceTextures.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace qv::room::ui
{
namespace
{
// One row of the light map blended between its two nearest cell rows: A, R, G, B per cell.
using LightRow = std::vector<float>;

// The light, interpolated between cells ci and ci + 1, laid over an opaque colour; the result is
// stored whole as an opaque ARGB word (JUCE's pixel layout on this little-endian platform).
inline void composite (std::uint32_t& out, const float* cell, float cf, Rgb colour) noexcept
{
    // Light is interpolated across from cell ci (cell[0..3]) to ci + 1 (cell[4..7]): alphas of 100
    // and 200 at cf = 0.25 give 125.
    float light[4];
    for (int ch = 0; ch < 4; ++ch)
        light[ch] = cell[ch] + (cell[ch + 4] - cell[ch]) * cf;
    // The light's alpha acts as coverage: 255 hides the texel colour and 0 keeps it whole. For
    // example, alpha 51, lit red 20 and texel red 200 give keep = 0.8, and 20 + 160 + 0.5
    // truncates to 180.
    const float keep = (255.0f - light[0]) / 255.0f;
    // Both terms are non-negative: truncation after adding a half rounds to nearest.
    const auto mix = [keep] (float lit, int under) {
        const auto v = (std::uint32_t) (lit + (float) under * keep + 0.5f);
        return v < 255u ? v : 255u;
    };
    // Alpha is forced to 0xff: the surfaces are opaque wherever they are drawn.
    out = 0xff000000u | mix (light[1], colour.red) << 16 | mix (light[2], colour.green) << 8 | mix (light[3], colour.blue);
}

Rgb rgbOf (std::uint32_t argb) noexcept
{
    return { (int) ((argb >> 16) & 0xff), (int) ((argb >> 8) & 0xff), (int) (argb & 0xff) };
}

Rgb blend (Rgb old, Rgb now, double fade) noexcept
{
    // fade 0 gives the old colour and 1 the new one: 100 to 200 at fade 0.3 gives 130.
    const auto mix = [fade] (int a, int b) { return (int) std::lround (a + (b - a) * fade); };
    return { mix (old.red, now.red), mix (old.green, now.green), mix (old.blue, now.blue) };
}
} // namespace

// Builds a frame from the room size alone: the camera is fitted to the view, and the opening is
// the projected front face. The time, motion and backdrop fields keep their defaults.
SurfaceLayer::Frame SurfaceLayer::Frame::fitted (const RoomSize& room, float viewWidth, float viewHeight, double pixelScale, int surface)
{
    Frame frame;
    frame.room = room;
    frame.projection = makeProjection (fitCamera (room, viewWidth, viewHeight, 1.0), viewWidth, 1.0);
    frame.opening = projectRoomFaces (frame.projection, room)[kFaceFront];
    frame.viewWidth = viewWidth;
    frame.viewHeight = viewHeight;
    frame.pixelScale = pixelScale;
    frame.surface = surface;
    return frame;
}

SurfaceLayer::SurfaceLayer (juce::Component& view, RoomBridge& bridge)
{
    // Readiness is checked before the warmup starts, so materials whose textures are already built
    // show at once.
    refreshTextureReadiness();
    // The current surface parameter, clamped like the index, chooses which material's textures the
    // warmup builds first.
    const int first = std::clamp ((int) std::lround (bridge.getParameterValue (ids::kSurfaces)), 0, 3);
    // The view repaints only when a material has newly become ready, not on every callback.
    warmup = std::make_unique<SurfaceTextureWarmup> (first, [this, &view] {
        if (refreshTextureReadiness())
            view.repaint();
    });
}

SurfaceLayer::SurfaceLayer()
{
    // This layer has no warmup, so it only uses materials whose textures are already built.
    refreshTextureReadiness();
}

namespace
{
// The finished layer of the last view that closed: a view opened again on the same room, size and
// look takes it instead of building the light map and rendering. [message]
struct HandedOver
{
    LightMap lightMap;
    std::array<double, 11> lightMapKey {};
    juce::Image surfaceImage, backdrop;
    juce::Rectangle<int> backdropArea;
    std::array<double, 14> surfaceKey {};
};
std::optional<HandedOver>& handedOver()
{
    // There is a single slot: each destroyed layer with a valid image and light map overwrites
    // whatever was there before.
    static std::optional<HandedOver> layer;
    return layer;
}
} // namespace

SurfaceLayer::~SurfaceLayer()
{
    // The warmup and its callback, which captures this, are gone before any member is moved out.
    warmup.reset(); // joined before anything is handed over
    // Only a complete layer is handed over. The light map is moved, while the images are
    // juce::Image handles that share their pixels.
    if (surfaceImage.isValid() && lightMap.isValid())
        handedOver() = HandedOver { std::move (lightMap), lightMapKey, surfaceImage, backdropInImage, backdropAreaInImage, surfaceKey };
}

bool SurfaceLayer::refreshTextureReadiness()
{
    bool changed = false;
    // A material's flag only ever turns on. The result is true only if at least one material
    // became ready during this call.
    for (int s = 0; s < 4; ++s)
        if (! shown[(size_t) s] && surfaceTexturesReady (s))
            shown[(size_t) s] = changed = true;
    return changed;
}

bool SurfaceLayer::draw (juce::Graphics& g, const Frame& frame, bool& repaintSoon)
{
    // A false result makes the caller paint flat fills instead.
    if (! update (frame, repaintSoon))
        return false;
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The image is in physical pixels and is scaled back by 1/pixelScale: at scale 2, an image
    // 1600 pixels wide covers 800 logical pixels. Low resampling is set for this near 1:1 copy,
    // and medium is restored afterwards.
    g.drawImageTransformed (surfaceImage, juce::AffineTransform::scale ((float) (1.0 / frame.pixelScale)), false);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    return true;
}

bool SurfaceLayer::update (const Frame& frame, bool& repaintSoon)
{
    const int surface = std::clamp (frame.surface, 0, 3);
    // While the material's textures are not ready, nothing is drawn and no cache is touched.
    if (! shown[(size_t) surface])
        return false;

    const auto& look = surfaceLookFor (surface);
    // A fade of 1.0 means no cross-fade; only a look with panels changes it.
    std::array<double, 2> fades { 1.0, 1.0 };
    const PanelSet* backWall = nullptr;
    const PanelSet* sideWalls = nullptr;
    if (look.hasPanels)
    {
        // updatePanelLayout returns true while its animation runs, so the caller schedules another
        // frame.
        if (updatePanelLayout (panels, frame.room.width, frame.room.depth, frame.nowMs, frame.reducedMotion))
            repaintSoon = true;
        fades = panels.fades;
        backWall = &panels.walls[0].current;
        sideWalls = &panels.walls[1].current;
    }

    const auto& p = frame.projection;
    // The light key leaves out the pixel scale and the fades. A change of scale or a panel fade
    // therefore re-renders the image but keeps the light map.
    const std::array<double, 11> newLightKey { frame.room.width, frame.room.depth, frame.room.height, p.cy, p.cz, p.ox, p.oy,
                                               p.focal, frame.viewWidth, frame.viewHeight, (double) surface };
    const std::array<double, 14> newSurfaceKey { frame.room.width, frame.room.depth, frame.room.height, p.cy, p.cz,
                                                 p.ox, p.oy, p.focal, frame.viewWidth, frame.viewHeight, frame.pixelScale,
                                                 (double) surface, fades[0], fades[1] };
    // Adoption happens only on a layer that has no image yet, which means on its first update.
    if (auto& previous = handedOver(); ! surfaceImage.isValid() && previous.has_value() && previous->lightMapKey == newLightKey
                                       && previous->surfaceKey == newSurfaceKey && previous->backdrop == frame.backdrop
                                       && previous->backdropArea == frame.backdropArea)
    {
        // The layer keeps its own light-map version across the move, not the version of the
        // handed-over map.
        const int version = lightMap.version;
        lightMap = std::move (previous->lightMap);
        lightMap.version = version;
        lightMapKey = newLightKey;
        surfaceImage = previous->surfaceImage;
        surfaceKey = newSurfaceKey;
        backdropInImage = previous->backdrop;
        backdropAreaInImage = previous->backdropArea;
        // The slot is emptied, so a finished layer is taken at most once.
        previous.reset();
        return true;
    }

    bool lightMapRebuilt = false;
    if (! lightMap.isValid() || newLightKey != lightMapKey)
    {
        buildLightMap (lightMap, frame.room, p, frame.viewWidth, frame.viewHeight, look);
        lightMapKey = newLightKey;
        lightMapRebuilt = true;
    }

    if (lightMapRebuilt || ! surfaceImage.isValid() || newSurfaceKey != surfaceKey || frame.backdrop != backdropInImage
        || frame.backdropArea != backdropAreaInImage)
    {
        renderSurfaceImage (frame, look, backWall, sideWalls, fades);
        surfaceKey = newSurfaceKey;
    }
    return true;
}

void SurfaceLayer::renderSurfaceImage (const Frame& frame, const SurfaceLook& look, const PanelSet* backWall,
                                       const PanelSet* sideWalls, const std::array<double, 2>& fades)
{
    const auto& p = frame.projection;
    const auto& room = frame.room;
    const double L = frame.pixelScale, f = p.focal, fl = f * L;

    const int iw = std::max (1, (int) std::ceil (frame.viewWidth * L)), ih = std::max (1, (int) std::ceil (frame.viewHeight * L));
    if (! surfaceImage.isValid() || surfaceImage.getWidth() != iw || surfaceImage.getHeight() != ih)
        surfaceImage = juce::Image (juce::Image::ARGB, iw, ih, true);
    ++renderCount;
    // Opaque surfaces and then the backdrop over them, blended per pixel as the renderer would: one
    // image to draw instead of two. A backdrop of another size would have been stretched: not here.
    const bool withBackdrop = frame.backdrop.isValid() && frame.backdrop.getWidth() == iw && frame.backdrop.getHeight() == ih
                              && frame.backdrop.getFormat() == juce::Image::ARGB;
    backdropInImage = withBackdrop ? frame.backdrop : juce::Image();
    backdropAreaInImage = frame.backdropArea;
    // An empty area means the whole image; either way the area is clipped to the image.
    const auto blendArea = (frame.backdropArea.isEmpty() ? juce::Rectangle<int> (iw, ih) : frame.backdropArea)
                               .getIntersection ({ 0, 0, iw, ih });
    std::optional<juce::Image::BitmapData> backdropPixels;
    if (withBackdrop)
        backdropPixels.emplace (frame.backdrop, juce::Image::BitmapData::readOnly);

    jassert (surfaceTexturesReady (frame.surface)); // never wait for a build here
    TexelReader floorTexels (look.floorTexture()), wallTexels (look.wallTexture()), fabricTexels (panelFabricTexture());
    const auto& wallTexture = wallTexels.texture();

    const auto bounds = quadPath (frame.opening).getBounds();
    // Only the front opening's pixel bounds, scaled and clamped to the image, are rendered.
    const int x0 = std::clamp ((int) std::floor (L * bounds.getX()), 0, iw), x1 = std::clamp ((int) std::ceil (L * bounds.getRight()), 0, iw);
    const int y0 = std::clamp ((int) std::floor (L * bounds.getY()), 0, ih), y1 = std::clamp ((int) std::ceil (L * bounds.getBottom()), 0, ih);
    // An opening that is off the image, or an empty light map, leaves the image untouched apart
    // from the border clearing.
    if (x0 >= x1 || y0 >= y1 || lightMap.width < 1 || lightMap.height < 1)
        return;

    // Light-map column of every image column, and its weight toward the next cell.
    const int w1 = lightMap.width, h1 = lightMap.height;
    std::vector<int> cellOf ((size_t) (x1 - x0));
    std::vector<float> cellWeight ((size_t) (x1 - x0));
    for (int x = x0; x < x1; ++x)
    {
        // sx is the light-map column at the pixel's centre. ci is clamped to w1 − 2 so that ci + 1
        // exists, and the weight is clamped to 0..1 so that columns past the last cell hold its
        // value. With w1 == 1, ci is 0 and the neighbour is copied from the same cell.
        const double sx = (x + 0.5) / L / kLightCellPx - 0.5;
        const int ci = std::clamp ((int) std::floor (sx), 0, std::max (0, w1 - 2));
        cellOf[(size_t) (x - x0)] = ci;
        cellWeight[(size_t) (x - x0)] = (float) std::clamp (sx - ci, 0.0, 1.0);
    }
    const int lastCell = w1 - 1;

    // The wall level at depth distance d: the number of thresholds below d (the coarsest level that
    // still has more than 0.85 texels per screen pixel).
    std::vector<double> wallThresholds;
    for (size_t i = 1; i < wallTexture.pixelsPerMetre.size(); ++i)
        wallThresholds.push_back (0.85 * fl / wallTexture.pixelsPerMetre[i]);
    const auto wallLevelAt = [&wallThresholds] (double d) {
        int level = 0;
        for (const double threshold : wallThresholds)
            level += threshold < d ? 1 : 0;
        return level;
    };
    // Side walls: a column's ray meets the wall plane at one depth distance whatever the row, so its
    // distance, level and texel column are found once per column.
    struct SideColumn
    {
        double distance = 0.0;
        int level = 0, texelColumn = 0;
    };
    std::vector<SideColumn> sideColumnsPlain;
    const bool withPanelsLook = look.hasPanels && backWall != nullptr && sideWalls != nullptr;
    if (! withPanelsLook)
    {
        sideColumnsPlain.resize ((size_t) (x1 - x0));
        for (int x = x0; x < x1; ++x)
        {
            auto& sc = sideColumnsPlain[(size_t) (x - x0)];
            // c is the column ray's horizontal slope per metre of depth. Its floor of 1e-12 makes
            // a centre column reach the side wall only at a huge distance instead of dividing by
            // zero. The texel column comes from the hit's depth, p.cz plus the distance.
            const double c = std::max (std::abs (((x + 0.5) / L - p.ox) / f), 1.0e-12);
            sc.distance = (room.width / 2) / c;
            sc.level = wallLevelAt (sc.distance);
            const auto& level = wallTexels.level (sc.level);
            sc.texelColumn = wrapTexel (floorToInt ((p.cz + sc.distance) * level.pixelsPerMetre), level.width);
        }
    }
    const double backDistance = room.depth - p.cz;
    // The back wall lies at a single distance, so one level serves the whole wall.
    const int backLevel = levelWithAtLeast (wallTexture, 0.85 * fl / backDistance);

    const bool withPanels = withPanelsLook;
    std::vector<PanelColumn> backColumns, sideColumns, oldBackColumns, oldSideColumns;
    PanelShading shading;
    if (withPanels)
    {
        const auto& fabric = fabricTexels.texture();
        backColumns = buildPanelColumns (*backWall, true, p, room, L, x0, x1, fabric, wallTexture);
        sideColumns = buildPanelColumns (*sideWalls, false, p, room, L, x0, x1, fabric, wallTexture);
        // Columns for the previous arrangement are built only while that wall's fade runs and a
        // previous set exists. Otherwise oldColumns stays empty and panelPixel skips the blend.
        if (fades[0] < 1.0 && backWall->previous != nullptr)
            oldBackColumns = buildPanelColumns (*backWall->previous, true, p, room, L, x0, x1, fabric, wallTexture);
        if (fades[1] < 1.0 && sideWalls->previous != nullptr)
            oldSideColumns = buildPanelColumns (*sideWalls->previous, false, p, room, L, x0, x1, fabric, wallTexture);
        shading = { panelHeights (room.height), p.cy, room.width / 2, &look, &fabricTexels, &wallTexels };
    }

    // A panelled wall pixel, cross-faded with the previous arrangement while a fade runs.
    const auto panelPixel = [&] (int wallKind, int column, const RowPlanes& planes) {
        const bool back = wallKind == 0;
        const auto& set = back ? *backWall : *sideWalls;
        const auto& columns = back ? backColumns : sideColumns;
        const auto& oldColumns = back ? oldBackColumns : oldSideColumns;
        const auto now = shadePanelWall (columns[(size_t) column], set, planes, shading);
        if (oldColumns.empty())
            return now;
        const auto old = shadePanelWall (oldColumns[(size_t) column], *set.previous, planes, shading);
        // Each wall blends by its own fade: fades[0] for the back wall, fades[1] for the side
        // walls.
        return blend (old, now, fades[(size_t) wallKind]);
    };

    const auto ceiling = rgbOf (look.ceilingColour);
    // The bands below read the levels at once: every level is opened before they start.
    for (auto* reader : { &floorTexels, &wallTexels, &fabricTexels })
        for (int i = 0; i < reader->levelCount(); ++i)
            reader->level (i);

    // One read-write view covers the whole image; each band writes only its own rows through it.
    const juce::Image::BitmapData out (surfaceImage, juce::Image::BitmapData::readWrite);
    forEachRowBand (y0, y1, [&] (int bandBegin, int bandEnd) {
        // Each band has its own scratch rows. The 4 extra floats give the neighbour cell ci + 1
        // room inside the buffer when the light map is one cell wide.
        std::array<LightRow, 3> lightRows;
        for (auto& row : lightRows)
            row.assign ((size_t) w1 * 4 + 4, 0.0f);
        for (int y = bandBegin; y < bandEnd; ++y)
        {
            const double yl = (y + 0.5) / L;
            // t is the vertical slope of the row's ray. The floor is hit at cy/|t| when t < 0 and
            // the ceiling at (height − cy)/t when t > 0; rows too close to horizontal keep 1e30,
            // so the back wall wins.
            const double t = (p.oy - yl) / f;
            double floorCeiling = 1.0e30;
            if (t < -1.0e-12)
                floorCeiling = -p.cy / t;
            else if (t > 1.0e-12)
                floorCeiling = (room.height - p.cy) / t;

            // The middle of the row: floor (0), ceiling (1) or back wall (4).
            int middleFace = 4;
            double dist = backDistance;
            // The nearer surface fills the middle. For example, cy = 1.2 and t = −0.3 hit the
            // floor at 4 m, in front of a back wall at 6 m.
            if (backDistance > floorCeiling)
            {
                middleFace = t < 0.0 ? 0 : 1;
                dist = floorCeiling;
            }

            // half is the half-width on screen of the middle surface at that distance. xl is the
            // first pixel whose centre lies inside it and xr is one past the last, so the columns
            // outside them belong to the side walls.
            const double half = (room.width / 2) / dist * f;
            const int xl = std::clamp ((int) std::ceil ((p.ox - half) * L - 0.5), x0, x1);
            const int xr = std::clamp ((int) std::floor ((p.ox + half) * L - 0.5) + 1, x0, x1);

            // The light map's rows around this one, blended per cell over each segment's columns.
            const double sy = yl / kLightCellPx - 0.5;
            // r1 is clamped to the last row, so the bottom rows blend a row with itself.
            const int r0 = std::clamp ((int) std::floor (sy), 0, h1 - 1), r1 = std::min (r0 + 1, h1 - 1);
            const auto fy = (float) std::clamp (sy - r0, 0.0, 1.0);
            const int segStart[3] = { x0, xl, xr }, segEnd[3] = { xl, xr, x1 }, segFace[3] = { 2, middleFace, 3 };
            for (int s = 0; s < 3; ++s)
            {
                if (segStart[s] >= segEnd[s])
                    continue;
                const auto& buffer = lightMap.faceLight[(size_t) segFace[s]];
                // Only the cells a segment uses are interpolated, plus one more for ci + 1 of its
                // last column, clamped to the last cell.
                const int from = cellOf[(size_t) (segStart[s] - x0)], to = std::min (cellOf[(size_t) (segEnd[s] - 1 - x0)] + 1, lastCell);
                auto* row = lightRows[(size_t) s].data();
                for (int c = from; c <= to; ++c)
                {
                    const auto& a = buffer[(size_t) r0 * (size_t) w1 + (size_t) c];
                    const auto& b = buffer[(size_t) r1 * (size_t) w1 + (size_t) c];
                    const float av[4] = { (float) a.getAlpha(), (float) a.getRed(), (float) a.getGreen(), (float) a.getBlue() };
                    const float bv[4] = { (float) b.getAlpha(), (float) b.getRed(), (float) b.getGreen(), (float) b.getBlue() };
                    for (int ch = 0; ch < 4; ++ch)
                        row[c * 4 + ch] = av[ch] + (bv[ch] - av[ch]) * fy;
                }
                if (w1 == 1) // a single cell: its neighbour is itself
                    for (int ch = 0; ch < 4; ++ch)
                        row[4 + ch] = row[ch];
            }

            // Each row is handled as 32-bit words because composite writes whole ARGB words.
            auto* line = reinterpret_cast<std::uint32_t*> (out.getLinePointer (y));
            const auto lightAt = [&] (int s, int x, Rgb colour) {
                const auto i = (size_t) (x - x0);
                composite (line[x], lightRows[(size_t) s].data() + cellOf[i] * 4, cellWeight[i], colour);
            };
            const auto planes = withPanels ? rowPlanes (t, shading.heights, p.cy) : RowPlanes {};

            // Side walls.
            for (const int s : { 0, 2 })
                for (int x = segStart[s]; x < segEnd[s]; ++x)
                {
                    Rgb colour;
                    if (withPanels)
                    {
                        colour = panelPixel (1, x - x0, planes);
                    }
                    else
                    {
                        const auto& sc = sideColumnsPlain[(size_t) (x - x0)];
                        const auto& level = wallTexels.level (sc.level);
                        // The texel row comes from the hit's height, cy + t·distance, negated, so
                        // higher points map to lower row indices.
                        colour = level.at (sc.texelColumn,
                                           wrapTexel (floorToInt (-(p.cy + t * sc.distance) * level.pixelsPerMetre), level.height));
                    }
                    lightAt (s, x, colour);
                }

            // The middle: incremental texel stepping along the row.
            if (xl < xr)
            {
                if (middleFace == 1)
                {
                    for (int x = xl; x < xr; ++x)
                        lightAt (1, x, ceiling);
                }
                else if (middleFace == 4 && withPanels)
                {
                    for (int x = xl; x < xr; ++x)
                        lightAt (1, x, panelPixel (0, x - x0, planes));
                }
                else
                {
                    const bool floor = middleFace == 0;
                    auto& reader = floor ? floorTexels : wallTexels;
                    // The floor picks its level per row from that row's distance, while the back
                    // wall uses the one level found before the bands.
                    const int levelIndex = floor ? levelWithAtLeast (reader.texture(), 0.85 * fl / dist) : backLevel;
                    const auto& level = reader.level (levelIndex);
                    const double ppm = level.pixelsPerMetre, width = level.width;
                    const int textureRow = floor ? wrapTexel (floorToInt ((p.cz + dist) * ppm), level.height)
                                                 : wrapTexel (floorToInt (-(p.cy + t * dist) * ppm), level.height);
                    // u starts at the texel column of the first middle pixel and is wrapped into
                    // [0, width); the floor-based wrap also handles negative u. step is the number
                    // of texels per physical pixel at this distance.
                    double u = ((xl + 0.5) / L - p.ox) / f * dist * ppm;
                    u -= std::floor (u / width) * width;
                    const double step = ppm * dist / fl;
                    for (int x = xl; x < xr; ++x)
                    {
                        // The min catches u landing exactly on width through rounding, and the max
                        // keeps the column from going below zero.
                        const int column = std::min ((int) u, level.width - 1);
                        lightAt (1, x, level.at (std::max (column, 0), textureRow));
                        u += step;
                        if (u >= width)
                            u = std::fmod (u, width);
                    }
                }
            }

            // The backdrop is blended only on rows inside the blend area and on columns where the
            // opening and the area overlap.
            if (backdropPixels.has_value() && y >= blendArea.getY() && y < blendArea.getBottom())
            {
                auto* pixels = reinterpret_cast<juce::PixelARGB*> (line);
                const auto* over = reinterpret_cast<const juce::PixelARGB*> (backdropPixels->getLinePointer (y));
                for (int x = std::max (x0, blendArea.getX()); x < std::min (x1, blendArea.getRight()); ++x)
                    pixels[x].blend (over[x]);
            }
        }
    });

    // A reused image has no stale pixels just outside the area.
    const juce::PixelARGB clear (0, 0, 0, 0);
    // Pixels in a 4-pixel border around the rendered rectangle are cleared, so a reused image
    // shows nothing from an earlier frame just outside the opening.
    for (int y = std::max (0, y0 - 4); y < std::min (ih, y1 + 4); ++y)
    {
        auto* line = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
        for (int x = std::max (0, x0 - 4); x < std::min (iw, x1 + 4); ++x)
            if (y < y0 || y >= y1 || x < x0 || x >= x1)
                line[x] = clear;
    }
}
} // namespace qv::room::ui
