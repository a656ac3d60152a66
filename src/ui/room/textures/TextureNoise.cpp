#include "ui/room/textures/TextureNoise.h"

#include <algorithm>
#include <cmath>

namespace qv::room::ui
{
std::uint32_t latticeHash (int x, int y, int z) noexcept
{
    const auto ux = static_cast<std::uint32_t> (x);
    const auto uy = static_cast<std::uint32_t> (y);
    const auto uz = static_cast<std::uint32_t> (z);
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
    return static_cast<float> (latticeHash (x, y, z) % 100003u) / 100003.0f;
}

namespace
{
// The lattice cell of x through a signed integer (so negative x wraps correctly) and the smoothstep
// weight of x inside it.
struct CellPosition
{
    int index;
    float weight;
};

CellPosition cellOf (float x) noexcept
{
    const auto index = static_cast<int> (std::floor (x));
    const float f = x - static_cast<float> (index);
    return { index, f * f * (3.0f - 2.0f * f) };
}
} // namespace

float tileNoise (float x, float y, int periodX, int periodY, int seed, int octaves) noexcept
{
    float sum = 0.0f, norm = 0.0f, amplitude = 1.0f;

    for (int k = 0; k < octaves; ++k)
    {
        const auto cx = cellOf (x);
        const auto cy = cellOf (y);
        const int x0 = wrapIndex (cx.index, periodX), x1 = wrapIndex (cx.index + 1, periodX);
        const int y0 = wrapIndex (cy.index, periodY), y1 = wrapIndex (cy.index + 1, periodY);
        const int z = 917 * seed + 131 * k + 7;

        const float c00 = hashUnit (x0, y0, z), c10 = hashUnit (x1, y0, z);
        const float c01 = hashUnit (x0, y1, z), c11 = hashUnit (x1, y1, z);
        const float top = c00 + (c10 - c00) * cx.weight;
        const float bottom = c01 + (c11 - c01) * cx.weight;
        const float value = top + (bottom - top) * cy.weight;

        sum += amplitude * (2.0f * value - 1.0f);
        norm += amplitude;
        amplitude *= 0.5f;
        x *= 2.0f;
        y *= 2.0f;
        periodX *= 2;
        periodY *= 2;
    }

    return sum / norm;
}

float lineNoise (float x, int period, int seed, int octaves) noexcept
{
    float sum = 0.0f, norm = 0.0f, amplitude = 1.0f;

    for (int k = 0; k < octaves; ++k)
    {
        const auto c = cellOf (x);
        const float a = hashUnit (wrapIndex (c.index, period), 7 * seed + k, 11);
        const float b = hashUnit (wrapIndex (c.index + 1, period), 7 * seed + k, 11);
        const float value = a + (b - a) * c.weight;

        sum += amplitude * (2.0f * value - 1.0f);
        norm += amplitude;
        amplitude *= 0.5f;
        x *= 2.0f;
        period *= 2;
    }

    return sum / norm;
}

NoiseLayer NoiseLayer::make (float tileWidthM, float tileHeightM, float cellM, int layerSeed, int layerOctaves) noexcept
{
    NoiseLayer layer;
    layer.periodX = std::max (1, static_cast<int> (std::lround (tileWidthM / cellM)));
    layer.periodY = std::max (1, static_cast<int> (std::lround (tileHeightM / cellM)));
    layer.cellsPerMetreX = static_cast<float> (layer.periodX) / tileWidthM;
    layer.cellsPerMetreY = static_cast<float> (layer.periodY) / tileHeightM;
    layer.seed = layerSeed;
    layer.octaves = layerOctaves;
    return layer;
}
} // namespace qv::room::ui
