#include "ui/room/textures/TextureNoise.h"
#include "ui/room/textures/TextureRecipes.h"

#include <algorithm>
#include <array>
#include <cmath>

// Masonry: a floor of 0.6 x 0.3 m stone blocks and a wall of 0.225 x 0.075 m bricks, both in half
// bond. A pixel exactly on a block edge belongs to the block (the joint test is strictly below 0).
namespace qv::room::ui
{
namespace
{
constexpr std::array<TextureColour, 5> kBlockColours { {
    { 0.5f, 0.41f, 0.32f },
    { 0.49f, 0.40f, 0.315f },
    { 0.51f, 0.42f, 0.33f },
    { 0.495f, 0.405f, 0.32f },
    { 0.505f, 0.415f, 0.325f },
} };

constexpr std::array<TextureColour, 6> kBrickColours { {
    { 0.6f, 0.32f, 0.2f },
    { 0.58f, 0.305f, 0.19f },
    { 0.62f, 0.335f, 0.21f },
    { 0.585f, 0.31f, 0.195f },
    { 0.61f, 0.33f, 0.205f },
    { 0.595f, 0.325f, 0.21f },
} };

// Where a point falls in a half-bond pattern of units unitW x courseH on a tile tileW wide: odd
// courses are shifted by half a unit.
struct BondPosition
{
    int course, unit;
    float tx, ty; // position inside the unit (m)
};

BondPosition halfBond (float u, float v, float unitW, float courseH, float tileW) noexcept
{
    const auto course = static_cast<int> (std::floor (v / courseH));
    const float ty = v - courseH * static_cast<float> (course);
    float shifted = u + (course % 2 != 0 ? 0.5f * unitW : 0.0f);
    if (shifted >= tileW)
        shifted -= tileW;
    const auto unit = static_cast<int> (std::floor (shifted / unitW));
    return { course, unit, shifted - unitW * static_cast<float> (unit), ty };
}
} // namespace

SurfaceTexture makeMasonryFloorTexture()
{
    TextureCanvas canvas (2.4, 2.4, 320.0);
    NoiseLayerSampler stone { NoiseLayer::make (2.4f, 2.4f, 0.12f, 231, 3) };
    NoiseLayerSampler fine { NoiseLayer::make (2.4f, 2.4f, 0.01f, 232, 2) };
    NoiseLayerSampler cracks { NoiseLayer::make (2.4f, 2.4f, 0.25f, 233, 4) };

    canvas.fill ([&] (int x, int y, float u, float v) -> TextureColour
    {
        const auto [course, block, tx, ty] = halfBond (u, v, 0.6f, 0.3f, 2.4f);
        const float m = std::min ({ ty - 0.003f, 0.297f - ty, tx - 0.003f, 0.597f - tx });

        if (m < 0.0f)
        {
            const float k = 0.82f + 0.08f * (hashUnit (x, y, 234) - 0.5f);
            return { k * 0.36f, k * 0.33f, k * 0.29f };
        }

        // Each block samples the stone noise at its own offset, so neighbours do not continue.
        const int id = 55 * course + 5 * block + 1;
        const float n1 = stone.atCells ((static_cast<float> (id) + u) * stone.layer.cellsPerMetreX, v * stone.layer.cellsPerMetreY);
        const float crack = std::exp (-std::abs (cracks (0.37f * static_cast<float> (id) + u, v)) / 0.03f);
        const float n3 = fine (u, v);
        float value = 1.0f + 0.09f * n1 + 0.04f * n3 + 0.05f * (hashUnit (x, y, 236) - 0.5f);
        value *= 0.96f + 0.07f * hashUnit (id, 2, 235);
        value *= 1.0f - 0.1f * crack * hashUnit (id, 3, 235);
        value *= 1.0f - 0.22f * std::exp (-m / 0.0018f);
        return kBlockColours[(size_t) std::floor (hashUnit (id, 1, 235) * 4.999f)] * value;
    });

    return canvas.finish();
}

SurfaceTexture makeMasonryWallTexture()
{
    TextureCanvas canvas (1.8, 1.2, 400.0);
    NoiseLayerSampler clay { NoiseLayer::make (1.8f, 1.2f, 0.03f, 221, 3) };
    NoiseLayerSampler fine { NoiseLayer::make (1.8f, 1.2f, 0.006f, 222, 2) };
    NoiseLayerSampler edges { NoiseLayer::make (1.8f, 1.2f, 0.02f, 223, 2) };
    NoiseLayerSampler mortar { NoiseLayer::make (1.8f, 1.2f, 0.01f, 224, 2) };

    canvas.fill ([&] (int x, int y, float u, float v) -> TextureColour
    {
        const auto [course, brick, tx, ty] = halfBond (u, v, 0.225f, 0.075f, 1.8f);

        // Distances to the four brick edges, made wavy so the joints are not ruled lines.
        const float wave = 0.0009f * edges (u, v);
        const float d0 = ty - 0.005f + wave, d1 = 0.07f - ty + wave;
        const float d2 = tx - 0.005f - wave, d3 = 0.22f - tx - wave;
        const float m = std::min ({ d0, d1, d2, d3 });

        if (m < 0.0f)
        {
            const float e = ty < 0.0375f ? ty + 0.005f : ty - 0.07f;
            const float base = 0.7f + 0.08f * mortar (u, v) + 0.06f * (hashUnit (x, y, 225) - 0.5f);
            const bool bedJoint = std::min (0.075f - ty, ty) < 0.0065f;
            const float f = bedJoint ? 1.0f - 0.42f * std::exp (-std::max (e, 0.0f) / 0.0035f) : 0.86f;
            return { f * base * 0.56f, f * base * 0.52f, f * base * 0.46f };
        }

        const int id = 7 * brick + 91 * course + 3;
        const auto colour = kBrickColours[(size_t) std::floor (hashUnit (id, 1, 226) * 5.999f)];
        float k = 0.94f + 0.1f * hashUnit (id, 2, 226);
        const float s = hashUnit (id, 3, 226);
        if (s > 0.7f)
        {
            const float t = s > 0.81f ? tx : 0.225f - tx;
            const float q = std::clamp (1.0f - 2.0f * t / 0.225f, 0.0f, 1.0f);
            k *= 1.0f - 0.12f * q * q * (3.0f - 2.0f * q);
        }
        k *= 1.0f + 0.1f * clay (u, v) + 0.06f * fine (u, v) + 0.08f * (hashUnit (x, y, 227) - 0.5f);
        if (hashUnit (x / 2, y / 2, 228) > 0.993f)
            k *= 0.62f;

        // Relief: the upper edge lit, the lower edge and the ends shaded.
        const float f = 1.0f + 0.16f * std::exp (-d0 / 0.0022f) - 0.3f * std::exp (-d1 / 0.0024f)
                        - 0.12f * std::exp (-std::min (d2, d3) / 0.002f);
        return { colour.red * f * k, colour.green * f * k, colour.blue * f * k };
    });

    return canvas.finish();
}
} // namespace qv::room::ui
