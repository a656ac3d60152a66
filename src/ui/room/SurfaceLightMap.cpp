/*
 * Evaluates the room's light point by point and fills the light map. makeLightContext gathers the
 * room, camera and look into one LightContext and tables each lamp row's jittered positions once.
 * surfaceLightValue reconstructs the hit point from a ray and a depth, sums the three lamp rows,
 * the per-face base, band, pool and spot terms and the key light, and scales the sum by edge
 * darkening; encodeLight then turns it into a veil or glow pixel. buildLightMap casts one ray per
 * cell and records the nearest face and its light, then a second pass recomputes each face's own
 * light in the cells bordering it.
 */
#include "ui/room/SurfaceLightMap.h"

#include "ui/room/RowBands.h"

#include <algorithm>
#include <cmath>

namespace qv::room::ui
{
namespace
{
// xorshift of a 32-bit value, wrapping.
std::uint32_t shuffle (std::uint32_t h) noexcept
{
    // Three shift-and-xor steps, each invertible, so zero stays zero and any other input stays
    // nonzero.
    h ^= h << 13;
    h ^= h >> 17;
    return h ^ (h << 5);
}

double unitOf (std::uint32_t h) noexcept
{
    // One of 10007 evenly spaced steps in [0, 1); it never reaches 1.
    return (double) (h % 10007u) / 10007.0;
}

double edge (double amount, double distance, double scale) noexcept
{
    // Factor 1 - amount at distance 0, rising towards 1 away from a wall; e.g. amount 0.3, scale
    // 0.9 at 0.9 m gives 1 - 0.3 / e, about 0.89.
    return 1.0 - amount * std::exp (-distance / scale);
}

double square (double x) noexcept
{
    return x * x;
}

const Vec3 kNormals[5] = { { 0.0, 1.0, 0.0 }, { 0.0, -1.0, 0.0 }, { 1.0, 0.0, 0.0 }, { -1.0, 0.0, 0.0 }, { 0.0, 0.0, -1.0 } };

// The depth distance at which the ray (k, o, 1) meets a face's plane; 0 or less when it never does.
double planeDistance (int face, double k, double o, const LightContext& c) noexcept
{
    switch (face)
    {
        // The floor is eyeHeight below the eye, so only a falling ray reaches it; e.g. eye 1.2 and
        // o -0.4 meet it at depth 3.
        case 0: return o < 0.0 ? -c.eyeHeight / o : 0.0;
        case 1: return o > 0.0 ? (c.height - c.eyeHeight) / o : 0.0;
        case 2: return k < 0.0 ? -c.halfWidth / k : 0.0;
        case 3: return k > 0.0 ? c.halfWidth / k : 0.0;
        // The ray's depth component is 1, so the back wall is always at the camera distance plus
        // the room depth.
        default: return c.cameraDistance + c.depth;
    }
}

// Where lamp i of a row sits along it, and how bright it is: a fixed jitter and intensity per lamp.
void placeLamp (int rowId, double rowOrigin, double spacing, int i, double& position, double& intensity) noexcept
{
    // Same row and index always give the same lamp. The jitter moves the cell centre by less than
    // 0.225 spacing either way; intensity lies in [0.72, 1.22). E.g. origin 0, spacing 2, i 1 with
    // jitter 0.5 sits at 3.
    const std::uint32_t h = (std::uint32_t) (i + 31 * rowId) * 73856093u;
    const double jitter = unitOf (shuffle (h ^ 2751184084u));
    intensity = 0.72 + 0.5 * unitOf (shuffle (h ^ 2770533747u));
    position = rowOrigin + (i + 0.5) * spacing + (jitter - 0.5) * 0.45 * spacing;
}

LampRowTable makeLampTable (int rowId, double rowOrigin, double spacing, int count) noexcept
{
    LampRowTable table;
    // Oversized rows keep count 0, which lampRowLight never matches, so their lamps are placed per
    // point.
    if (count > kMaxTabledLamps)
        return table;
    table.count = count;
    for (int i = 0; i < count; ++i)
        placeLamp (rowId, rowOrigin, spacing, i, table.position[(size_t) i], table.intensity[(size_t) i]);
    return table;
}
} // namespace

// Hashes the four corners of the integer cell holding (a, b) and blends them with the smoothstep
// 3f^2 - 2f^3 along each axis, so value and slope are continuous across cells and the result stays
// within the corner values; e.g. fx 0.5 gives sx 0.5.
float valueNoise (double a, double b, int layer) noexcept
{
    // Negative cells go through a signed integer before the unsigned, wrapping arithmetic.
    const auto ix = (std::int32_t) std::floor (a), iy = (std::int32_t) std::floor (b);
    const auto fx = (float) (a - ix), fy = (float) (b - iy);
    // x1 and y1 are the neighbouring cells' hash terms, since (ix + 1) * C equals ix * C + C under
    // wrapping.
    const std::uint32_t x0 = (std::uint32_t) ix * 73856093u - (std::uint32_t) layer * 1130469199u, x1 = x0 + 73856093u;
    const std::uint32_t y0 = (std::uint32_t) iy * 19349663u + 2654435769u, y1 = y0 + 19349663u;
    const auto v = [] (std::uint32_t x, std::uint32_t y) { return (float) (shuffle (x ^ y) % 10007u) / 10007.0f; };
    const float sx = (3.0f - 2.0f * fx) * fx * fx, sy = (3.0f - 2.0f * fy) * fy * fy;
    const float top = v (x0, y0) + (v (x1, y0) - v (x0, y0)) * sx;
    const float bottom = v (x0, y1) + (v (x1, y1) - v (x0, y1)) * sx;
    return top + (bottom - top) * sy;
}

LightContext makeLightContext (const RoomSize& room, const Projection& p, const SurfaceLook& look) noexcept
{
    LightContext c;
    c.halfWidth = room.width / 2;
    c.depth = room.depth;
    c.height = room.height;
    // The room's front is at z 0, so cameraDistance is how far the eye sits in front of it.
    c.eyeHeight = p.cy;
    c.cameraDistance = -p.cz;
    // Lamp rows sit 22 % of the smaller floor side in from the walls, at most 0.45 m; e.g. 1.5 x 4
    // m gives 0.33.
    c.inset = std::min (0.22 * std::min (room.width, room.depth), 0.45);
    c.lampHeight = room.height - 0.03;
    // Halves round away from zero: a 6.5 m wide room has three lamps in its back row.
    c.lampColumns = std::max (1L, std::lround (room.width / 2.6));
    c.lampRows = std::max (1L, std::lround (room.depth / 2.6));
    // Each row's length shared evenly; e.g. 6.5 m over 3 lamps gives about 2.17 m.
    c.columnSpacing = room.width / c.lampColumns;
    c.rowSpacing = room.depth / c.lampRows;
    c.coneCos = std::cos (1.4835298641951802);
    c.tint = { 1.0f, 0.86f, 0.64f };
    c.keyLight = normalized ({ -0.5, 0.8, -0.35 });
    c.weights = look.lightWeights;
    // The back row runs along x from the left wall, the side rows along z from the front. The ids
    // match those surfaceLightValue passes, so tabled lamps land exactly where placeLamp would put
    // them.
    c.lampTables = { makeLampTable (1, -c.halfWidth, c.columnSpacing, c.lampColumns), makeLampTable (2, 0.0, c.rowSpacing, c.lampRows),
                     makeLampTable (3, 0.0, c.rowSpacing, c.lampRows) };
    return c;
}

namespace
{
void lampRowLight (int rowId, double rowOrigin, double spacing, int count, double along, const Vec3& lampFixed,
                   const Vec3& hit, const Vec3& normal, double coneCos, double& accumulator, const LampRowTable* table) noexcept
{
    // Nominal cell of the point's coordinate along the row, clamped to the row's ends; e.g. origin
    // 0, spacing 2, along 5.1 gives g 2, so lamps 1 to 3 count.
    const int g = std::clamp ((int) std::floor ((along - rowOrigin) / spacing), 0, count - 1);
    for (int i = std::max (g - 1, 0); i <= std::min (g + 1, count - 1); ++i)
    {
        double position = 0.0, intensity = 0.0;
        // The table serves only when its count matches this row; an untabled row (count 0) places
        // each lamp here.
        if (table != nullptr && table->count == count)
        {
            position = table->position[(size_t) i];
            intensity = table->intensity[(size_t) i];
        }
        else
        {
            placeLamp (rowId, rowOrigin, spacing, i, position, intensity);
        }
        Vec3 lamp = lampFixed;
        (rowId == 1 ? lamp.x : lamp.z) = position;

        const Vec3 v = lamp - hit;
        const double r = length (v);
        // A point on the lamp itself would divide by zero.
        if (r < 1.0e-6)
            continue;
        const double c = v.y / r; // sine of the lamp's elevation seen from the point
        // The negated test also drops NaN; only lamps high enough above the point, inside the
        // cone, add light.
        if (! (c > coneCos))
            continue;
        // 0 at the cone's rim, 1 straight overhead; smoothstepped below.
        const double beta = std::clamp ((c - coneCos) / (1.0 - coneCos), 0.0, 1.0);
        const double lambert = dot (v, normal) / r;
        if (! (lambert > 0.0))
            continue;
        // The 0.35 bounds the light right under a lamp; e.g. beta 1, lambert 1, r 1 and intensity
        // 1 add 1 / 1.35, about 0.74.
        accumulator += (3.0 - 2.0 * beta) * beta * beta * lambert / (r * r + 0.35) * intensity;
    }
}
} // namespace

void lampRowLight (int rowId, double rowOrigin, double spacing, int count, double along, const Vec3& lampFixed,
                   const Vec3& hit, const Vec3& normal, double coneCos, double& accumulator) noexcept
{
    // No tables: every lamp is placed on each call.
    lampRowLight (rowId, rowOrigin, spacing, count, along, lampFixed, hit, normal, coneCos, accumulator, nullptr);
}

double surfaceLightValue (double k, double o, int face, double t, const LightContext& c) noexcept
{
    // z counts from the room's front, so the back wall is at z = depth; dl, dr, db and dc are the
    // distances to the left, right and back walls and the ceiling.
    const double x = k * t, y = c.eyeHeight + o * t, z = t - c.cameraDistance;
    const double w = 2.0 * c.halfWidth, d = c.depth, h = c.height;
    const double dl = c.halfWidth + x, dr = c.halfWidth - x, db = d - z, dc = h - y;
    const Vec3 hit { x, y, z };
    const Vec3& normal = kNormals[face];
    const double e = c.inset;

    double lamps = 0.0;
    lampRowLight (1, -c.halfWidth, c.columnSpacing, c.lampColumns, x, { 0.0, c.lampHeight, d - e }, hit, normal, c.coneCos, lamps,
                  &c.lampTables[0]);
    lampRowLight (2, 0.0, c.rowSpacing, c.lampRows, z, { -c.halfWidth + e, c.lampHeight, 0.0 }, hit, normal, c.coneCos, lamps,
                  &c.lampTables[1]);
    lampRowLight (3, 0.0, c.rowSpacing, c.lampRows, z, { c.halfWidth - e, c.lampHeight, 0.0 }, hit, normal, c.coneCos, lamps,
                  &c.lampTables[2]);
    if (face >= 2)
        lamps *= 0.82 + 0.36 * valueNoise ((face == 4 ? x : z) / 1.4, y / 3.0, face);

    double darkening = 1.0, base = 0.0, band = 0.0, pool = 0.0, spot = 0.0;
    switch (face)
    {
        case 0:
            // Each face multiplies broad edge terms with tight ones (scale 0.1 or 0.12) that
            // crease the corners.
            darkening = edge (0.3, dr, 0.9) * edge (0.3, dl, 0.9) * edge (0.28, db, 0.8) * edge (0.32, std::min (dl, dr), 0.12)
                        * edge (0.32, db, 0.12);
            base = 0.14;
            // A floor pool centred 8 % of the width right of centre and 55 % of the way back, less
            // a dip near the front.
            pool = 0.62 * std::exp (-2.6 * (square ((x - 0.08 * w) / (0.5 * w)) + square ((z - 0.55 * d) / (0.5 * d))))
                   - 0.16 * std::exp (-z / 1.4);
            break;
        case 1:
        {
            darkening = edge (0.35, dr, 0.6) * edge (0.35, dl, 0.6) * edge (0.3, 2.0 * db, 1.0) * edge (0.3, std::min (dl, dr), 0.1)
                        * edge (0.3, db, 0.1);
            const double nearest = std::min ({ dl, dr, db });
            base = (0.7 + 0.6 * valueNoise (x / 1.6, z / 1.6, 9)) * 0.2 * std::exp (-nearest / 0.9) + 0.27
                   + 0.26 * std::exp (-db / 1.6) + 0.05 * (valueNoise (x / 2.5, z / 2.5, 11) - 0.5);
            // q is the distance from the nearest lamp row's line, so at q 0 the ceiling band adds
            // 0.06.
            const double q = std::min (std::min (dl, dr) - e, db - e);
            band = 0.06 * std::exp (-q * q / 0.35);
            spot = 0.1 * std::exp (-square ((x - 0.25 * w) / (0.35 * w)) - square ((z - 0.8 * d) / (0.35 * d)));
            break;
        }
        case 2:
        case 3:
            darkening = edge (0.3, 2.0 * y, 1.0) * edge (0.3, dc, 0.55) * edge (0.3, db, 0.6) * edge (0.32, y, 0.1) * edge (0.3, db, 0.1);
            base = 0.31;
            // The left wall takes a flat -0.06; the right wall a spot centred 32 % back and 74 %
            // up.
            spot = face == 2 ? -0.06
                             : 0.34 * std::exp (-square ((z - 0.32 * d) / (0.34 * d)) - square ((y - 0.74 * h) / (0.34 * h)));
            break;
        default:
            darkening = edge (0.36, dr, 0.7) * edge (0.36, dl, 0.7) * edge (0.4, y, 0.6) * edge (0.3, dc, 0.55)
                        * edge (0.34, std::min (dl, dr), 0.12) * edge (0.38, y, 0.12);
            base = 0.3;
            spot = 0.3 * std::exp (-square ((x - 0.2 * w) / (0.3 * w)) - square ((y - 0.78 * h) / (0.32 * h)));
            break;
    }

    // Lambert against the fixed key direction; the floor keeps only 70 % of it.
    double key = 0.58 * std::max (0.0, dot (normal, c.keyLight));
    if (face == 0)
        key *= 0.7;
    // Only the left wall takes the look's lift weight.
    const double lift = face == 2 ? c.weights[4] : 0.0;
    const auto& wt = c.weights;
    // Weights: 0 lamps, 1 base, 2 spots, 3 floor pool; band and key are unweighted, and darkening
    // scales the whole sum, lamps included.
    return (0.55 * wt[0] * lamps + wt[1] * base + band + wt[3] * pool + wt[2] * spot + key + lift) * darkening;
}

juce::PixelARGB encodeLight (double light, const std::array<float, 3>& tint) noexcept
{
    // NaN or infinite light becomes neutral, a fully transparent pixel.
    if (! std::isfinite (light))
        light = 1.0;
    juce::PixelARGB pixel;
    if (light <= 1.0)
    {
        // Alpha is 96 % of the shortfall; e.g. light 0.5 gives lround(122.4) = 122, light 1 gives
        // 0.
        const auto alpha = std::clamp (std::lround ((1.0 - light) * 0.96 * 255.0), 0L, 255L);
        pixel.setARGB ((juce::uint8) alpha, 0, 0, 0);
    }
    else
    {
        // Glow strength is half the excess, capped at 0.28, and premultiplied; e.g. light 1.2
        // gives m 0.1 and alpha 26.
        const double m = std::min ((light - 1.0) * 0.5, 0.28);
        const auto byte = [m] (double component) { return (juce::uint8) std::lround (component * m * 255.0); };
        pixel.setARGB (byte (1.0), byte (tint[0]), byte (tint[1]), byte (tint[2]));
    }
    return pixel;
}

juce::PixelARGB surfaceLight (double k, double o, int face, double t, const LightContext& c) noexcept
{
    return encodeLight (surfaceLightValue (k, o, face, t, c), c.tint);
}

FirstHit firstFaceAlong (double k, double o, const LightContext& c) noexcept
{
    // Starts at the back wall and takes each plane the ray reaches sooner; a tie keeps the earlier
    // face. E.g. eye 1.2, o -0.2 and back wall at 8: the floor at 6 wins.
    FirstHit hit { 4, c.cameraDistance + c.depth };
    if (o < 0.0 && -c.eyeHeight / o < hit.distance)
        hit = { 0, -c.eyeHeight / o };
    if (o > 0.0 && (c.height - c.eyeHeight) / o < hit.distance)
        hit = { 1, (c.height - c.eyeHeight) / o };
    if (k < 0.0 && -c.halfWidth / k < hit.distance)
        hit = { 2, -c.halfWidth / k };
    if (k > 0.0 && c.halfWidth / k < hit.distance)
        hit = { 3, c.halfWidth / k };
    return hit;
}

void buildLightMap (LightMap& map, const RoomSize& room, const Projection& p, float viewW, float viewH, const SurfaceLook& look)
{
    // One cell per 5 logical pixels plus one, so the last cell's centre lies past the view's edge;
    // e.g. 800 wide gives 161 cells.
    const int nx = (int) std::ceil (viewW / (float) kLightCellPx) + 1, ny = (int) std::ceil (viewH / (float) kLightCellPx) + 1;
    // Reallocated only on a size change; otherwise every pixel is overwritten below.
    if (! map.image.isValid() || map.image.getWidth() != nx || map.image.getHeight() != ny)
        map.image = juce::Image (juce::Image::ARGB, nx, ny, true, juce::SoftwareImageType());
    map.width = nx;
    map.height = ny;
    ++map.version;

    const auto c = makeLightContext (room, p, look);
    const auto cells = (size_t) nx * (size_t) ny;
    // Every cell starts as back wall, and every face buffer starts transparent.
    map.faces.assign (cells, 4);
    for (auto& buffer : map.faceLight)
        buffer.assign (cells, juce::PixelARGB());

    const auto rayK = [&p] (int j) { return ((j + 0.5) * kLightCellPx - p.ox) / p.focal; };
    // Screen y grows downwards, so the vertical slope is negated to point up.
    const auto rayO = [&p] (int i) { return -((i + 0.5) * kLightCellPx - p.oy) / p.focal; };

    {
        // The bitmap access lasts only for the first pass; the seam pass touches just the vectors.
        const juce::Image::BitmapData pixels (map.image, juce::Image::BitmapData::writeOnly);
        forEachRowBand (0, ny, [&] (int rowBegin, int rowEnd) {
            for (int i = rowBegin; i < rowEnd; ++i)
                for (int j = 0; j < nx; ++j)
                {
                    const double k = rayK (j), o = rayO (i);
                    const auto hit = firstFaceAlong (k, o, c);
                    const auto value = surfaceLight (k, o, hit.face, hit.distance, c);
                    const auto index = (size_t) i * (size_t) nx + (size_t) j;
                    *reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (j, i)) = value;
                    map.faces[index] = (std::uint8_t) hit.face;
                    // Every face buffer first takes the seen face's light, so cells away from any
                    // border hold that value.
                    for (auto& buffer : map.faceLight)
                        buffer[index] = value;
                }
        });
    }

    // Seams: every face's buffer gets its own light one cell beyond the cells that see it.
    forEachRowBand (0, ny, [&] (int rowBegin, int rowEnd) {
        for (int i = rowBegin; i < rowEnd; ++i)
            for (int j = 0; j < nx; ++j)
            {
                const auto index = (size_t) i * (size_t) nx + (size_t) j;
                // Bits of the faces in the cell's 3 x 3 neighbourhood, without its own; a cell
                // inside one face is skipped.
                unsigned seen = 0;
                for (int ii = std::max (0, i - 1); ii <= std::min (ny - 1, i + 1); ++ii)
                    for (int jj = std::max (0, j - 1); jj <= std::min (nx - 1, j + 1); ++jj)
                        seen |= 1u << map.faces[(size_t) ii * (size_t) nx + (size_t) jj];
                seen &= ~(1u << map.faces[index]);
                if (seen == 0)
                    continue;
                const double k = rayK (j), o = rayO (i);
                for (int face = 0; face < 5; ++face)
                    if ((seen & (1u << face)) != 0)
                    {
                        // The neighbouring face's light on its own plane, extended past its
                        // visible border; if the ray never meets that plane, the first pass's
                        // value stays.
                        const double distance = planeDistance (face, k, o, c);
                        if (distance > 0.0)
                            map.faceLight[(size_t) face][index] = surfaceLight (k, o, face, distance, c);
                    }
            }
    });
}
} // namespace qv::room::ui
