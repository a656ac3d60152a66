/*
 * Each recipe allocates a TextureCanvas the size of one tile, builds NoiseLayerSamplers sized to
 * that same tile so the noise repeats with it, and fills every pixel through a formula that mixes
 * noise, a per-pixel hash grain and a geometric pattern into a brightness factor around 1 that
 * scales a base colour. Finishing then adds the halved levels, and only the plaster floor passes a
 * JointLayout so its seams are redrawn into them.
 */
#include "ui/room/textures/TextureNoise.h"
#include "ui/room/textures/TextureRecipes.h"

#include <algorithm>
#include <cmath>

// Plain finishes: mottled plaster and dark treated walls, a plaster floor of four slabs, a treated
// floor of ribbed carpet tiles, and the woven fabric of the acoustic panels.
namespace qv::room::ui
{
namespace
{
constexpr float kTwoPi = 6.28318530717958647692f;
} // namespace

// Noise values lie in [-1, 1] and hash minus 0.5 in [-0.5, 0.5), so the factor stays within 1 ±
// (broadAmount + 1.3 fineAmount); for the plaster wall that is about 0.947 to 1.053.
SurfaceTexture makeMottledTexture (TextureColour colour, int seed, float broadAmount, float fineAmount)
{
    // 2.4 m at 320 px/m gives a 768 x 768 level 0.
    TextureCanvas canvas (2.4, 2.4, 320.0);
    NoiseLayerSampler broad { NoiseLayer::make (2.4f, 2.4f, 0.7f, seed, 4) };
    NoiseLayerSampler fine { NoiseLayer::make (2.4f, 2.4f, 0.012f, seed + 1, 2) };

    canvas.fill ([&] (int x, int y, float u, float v)
    {
        const float value = 1.0f + broadAmount * broad (u, v)
                            + fineAmount * (fine (u, v) + 0.6f * (hashUnit (x, y, seed + 2) - 0.5f));
        return colour * value;
    });

    return canvas.finish();
}

SurfaceTexture makePlasterWallTexture() { return makeMottledTexture ({ 0.8f, 0.775f, 0.735f }, 211, 0.03f, 0.018f); }

SurfaceTexture makeTreatedWallTexture() { return makeMottledTexture ({ 0.33f, 0.305f, 0.28f }, 251, 0.035f, 0.02f); }

SurfaceTexture makePlasterFloorTexture()
{
    TextureCanvas canvas (3.2, 3.2, 240.0);
    NoiseLayerSampler broad { NoiseLayer::make (3.2f, 3.2f, 0.8f, 201, 4) };
    NoiseLayerSampler medium { NoiseLayer::make (3.2f, 3.2f, 0.18f, 202, 3) };
    NoiseLayerSampler streaks { NoiseLayer::make (3.2f, 3.2f, 0.05f, 203, 2) };

    canvas.fill ([&] (int x, int y, float u, float v) -> TextureColour
    {
        // Sampling the streaks at 0.15 u stretches them about 6.7 times along x.
        const float n1 = broad (u, v), n2 = medium (u, v), n3 = streaks (0.15f * u, v);
        float value = 1.0f + 0.1f * n1 + 0.045f * n2 + 0.02f * n3 + 0.05f * (hashUnit (x, y, 204) - 0.5f);

        // About 1.2 % of pixels (hash above 0.988) are darkened by 20 % and the next 1 % are
        // brightened by 10 %.
        const float speckle = hashUnit (x, y, 205);
        if (speckle > 0.988f)
            value *= 0.8f;
        else if (speckle > 0.978f)
            value *= 1.1f;

        // The seam cross where the four slabs of the tile meet.
        value *= 1.0f - 0.45f * std::exp (-std::min (std::abs (u - 1.6f), std::abs (v - 1.6f)) / 0.0016f);
        // The broad noise shifts red up and blue down together, so large patches drift warmer or
        // cooler.
        return { (0.52f + 0.012f * n1) * value, 0.505f * value, (0.48f - 0.012f * n1) * value };
    });

    // One full joint at x = 1.6 m, with a strip joint at y = 1.6 m on each side of it, rebuilds
    // the seam cross in the smaller levels. The levels run 240, 120, 60, 30, 15 and 7.5 px/m, and
    // even at 7.5 px/m 3.2 m spans 24 pixels, so the fade is 1 at every level.
    JointLayout joints;
    joints.fullJoints = { 1.6f };
    joints.stripJoints = { { 1.6f }, { 1.6f } };
    joints.fullStrength = 0.3f;
    joints.stripStrength = 0.3f;
    joints.fadeLength = 3.2f;
    return canvas.finish (&joints);
}

SurfaceTexture makeTreatedFloorTexture()
{
    TextureCanvas canvas (2.0, 2.0, 320.0);
    NoiseLayerSampler fibre { NoiseLayer::make (2.0f, 2.0f, 0.02f, 241, 2) };
    NoiseLayerSampler wear { NoiseLayer::make (2.0f, 2.0f, 0.5f, 242, 3) };

    canvas.fill ([&] (int x, int y, float u, float v)
    {
        // 0.5 m tiles whose ribs alternate direction like a chessboard.
        const bool odd = (static_cast<int> (std::floor (2.0f * u)) + static_cast<int> (std::floor (2.0f * v))) % 2 != 0;
        // s is the coordinate the ribs run across: along u in odd cells, along v in even ones.
        // Each rib is 4.2 mm wide.
        const float s = odd ? u : v;
        const float wave = 0.5f + 0.5f * std::sin (kTwoPi * s / 0.0042f);
        const auto rib = static_cast<int> (std::floor (s / 0.0042f));
        // The tone hashes the rib index with the pixel coordinate along the rib.
        const float tone = hashUnit (odd ? y : x, rib, 243);
        // The two cell colours differ in brightness by 3.6 %, which makes the chessboard visible.
        const float base = odd ? 0.982f : 1.018f;

        // d is the distance to the nearest 0.5 m grid line in either direction. At d = 0 the seam
        // darkens by 18 %.
        const float d = std::min (std::abs (u - 0.5f * std::round (2.0f * u)), std::abs (v - 0.5f * std::round (2.0f * v)));
        const float seam = 1.0f - 0.18f * std::exp (-d / 0.0015f);

        const float value = (base + 0.1f * (wave - 0.5f) + 0.1f * (tone - 0.5f) + 0.06f * fibre (u, v) + 0.04f * wear (u, v)
                             + 0.08f * (hashUnit (x, y, 244) - 0.5f))
                            * seam;
        return TextureColour { 0.33f, 0.30f, 0.27f } * value;
    });

    return canvas.finish();
}

SurfaceTexture makePanelFabricTexture()
{
    TextureCanvas canvas (1.0, 1.0, 400.0);
    NoiseLayerSampler slub { NoiseLayer::make (1.0f, 1.0f, 0.04f, 261, 2) };
    NoiseLayerSampler cloud { NoiseLayer::make (1.0f, 1.0f, 0.25f, 262, 3) };

    canvas.fill ([&] (int x, int y, float u, float v)
    {
        // A 6 mm weave; the slub noise is stretched along the weft (it does not tile along x).
        const float wu = 0.5f + 0.5f * std::sin (kTwoPi * u / 0.006f);
        const float wv = 0.5f + 0.5f * std::sin (kTwoPi * v / 0.006f);
        const float n1 = slub.atCells (0.3f * u * slub.layer.cellsPerMetreX, 3.0f * v * slub.layer.cellsPerMetreY);
        // wu·wv lies in [0, 1] and averages 0.25 over the weave, so subtracting 0.25 centres the
        // weave term on zero.
        const float value = 1.0f + 0.12f * (wu * wv - 0.25f) + 0.09f * n1 + 0.05f * cloud (u, v)
                            + 0.18f * (hashUnit (x, y, 263) - 0.5f);
        return TextureColour { 0.27f, 0.24f, 0.21f } * value;
    });

    return canvas.finish();
}
} // namespace qv::room::ui
