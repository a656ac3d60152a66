/*
 * latticeHash mixes three integers into 32 bits, and hashUnit scales the result into [0, 1). The
 * corner functions wrap lattice indices by a period that doubles with each octave, so every octave
 * repeats over the same tile. The next* variants take the shared edge from the previous cell,
 * which is what the caching samplers use. tileNoise and lineNoise pass these corners to the shared
 * octave sums, and NoiseLayer::make chooses whole-number periods.
 */
#include "ui/room/textures/TextureNoise.h"

#include <algorithm>

namespace qv::room::ui
{
std::uint32_t latticeHash (int x, int y, int z) noexcept
{
    const auto ux = static_cast<std::uint32_t> (x);
    const auto uy = static_cast<std::uint32_t> (y);
    const auto uz = static_cast<std::uint32_t> (z);
    // The odd multipliers and XOR combine the coordinates, then the xorshift steps and the final
    // multiply spread the bits. Unsigned arithmetic makes the wraparound defined.
    std::uint32_t h = (ux * 73856093u) ^ (uy * 19349663u + 2654435769u) ^ (uz * 83492791u);
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    h *= 739982445u;
    h ^= h >> 12;
    return h;
}

float hashUnit (int x, int y, int z) noexcept
{
    // The remainder has 100003 possible values, and the largest gives 100002 / 100003, so the
    // result is always below 1.
    return static_cast<float> (latticeHash (x, y, z) % 100003u) / 100003.0f;
}

namespace noise_detail
{
Corners tileCorners (int k, int cellX, int cellY, int periodX, int periodY, int seed) noexcept
{
    // Octave k samples coordinates scaled by 2^k, so its period is scaled the same way. Period 8
    // at octave 2 is 32 cells, and the layer still repeats once per tile.
    const int px = periodX << k, py = periodY << k;
    const int x0 = wrapIndex (cellX, px), x1 = wrapIndex (cellX + 1, px);
    const int y0 = wrapIndex (cellY, py), y1 = wrapIndex (cellY + 1, py);
    // Mixing the seed and the octave into z gives each layer and each octave its own lattice.
    const int z = 917 * seed + 131 * k + 7;
    return { hashUnit (x0, y0, z), hashUnit (x1, y0, z), hashUnit (x0, y1, z), hashUnit (x1, y1, z) };
}

Corners lineEnds (int k, int cell, int period, int seed) noexcept
{
    const int p = period << k;
    return { hashUnit (wrapIndex (cell, p), 7 * seed + k, 11), hashUnit (wrapIndex (cell + 1, p), 7 * seed + k, 11), 0.0f, 0.0f };
}
Corners nextTileCorners (Corners previous, int k, int cellX, int cellY, int periodX, int periodY, int seed) noexcept
{
    const int px = periodX << k, py = periodY << k;
    const int x1 = wrapIndex (cellX + 1, px);
    const int y0 = wrapIndex (cellY, py), y1 = wrapIndex (cellY + 1, py);
    const int z = 917 * seed + 131 * k + 7;
    // The previous cell's right corners become this cell's left corners, so only two hashes are
    // new.
    return { previous.c10, hashUnit (x1, y0, z), previous.c11, hashUnit (x1, y1, z) };
}

Corners nextLineEnds (Corners previous, int k, int cell, int period, int seed) noexcept
{
    return { previous.c10, hashUnit (wrapIndex (cell + 1, period << k), 7 * seed + k, 11), 0.0f, 0.0f };
}
} // namespace noise_detail

float tileNoise (float x, float y, int periodX, int periodY, int seed, int octaves) noexcept
{
    return noise_detail::sumTileOctaves (x, y, octaves, [=] (int k, int cellX, int cellY)
    { return noise_detail::tileCorners (k, cellX, cellY, periodX, periodY, seed); });
}

float lineNoise (float x, int period, int seed, int octaves) noexcept
{
    return noise_detail::sumLineOctaves (x, octaves, [=] (int k, int cell)
    { return noise_detail::lineEnds (k, cell, period, seed); });
}

NoiseLayer NoiseLayer::make (float tileWidthM, float tileHeightM, float cellM, int layerSeed, int layerOctaves) noexcept
{
    NoiseLayer layer;
    // For example, 2.4 m / 0.7 m rounds to 3 cells, so the real cell is 0.8 m and cellsPerMetreX
    // is 1.25. The minimum of 1 keeps a cell larger than the tile from giving period 0.
    layer.periodX = std::max (1, static_cast<int> (std::lround (tileWidthM / cellM)));
    layer.periodY = std::max (1, static_cast<int> (std::lround (tileHeightM / cellM)));
    layer.cellsPerMetreX = static_cast<float> (layer.periodX) / tileWidthM;
    layer.cellsPerMetreY = static_cast<float> (layer.periodY) / tileHeightM;
    layer.seed = layerSeed;
    layer.octaves = layerOctaves;
    return layer;
}
} // namespace qv::room::ui
