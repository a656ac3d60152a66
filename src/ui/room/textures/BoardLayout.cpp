#include "ui/room/textures/BoardLayout.h"

#include "ui/room/textures/TextureNoise.h"

#include <algorithm>
#include <cmath>

namespace qv::room::ui
{
std::vector<float> randomPartition (float length, float shortest, float longest, int seed)
{
    std::vector<float> pieces;
    float total = 0.0f;

    for (int k = 0; total < length; ++k)
    {
        pieces.push_back (shortest + (longest - shortest) * hashUnit (k, seed, 3));
        total += pieces.back();
    }

    // A last piece that overshoots by more than half of itself is dropped; the rest stretch to fit.
    if (total - length > 0.5f * pieces.back() && pieces.size() >= 2)
    {
        total -= pieces.back();
        pieces.pop_back();
    }

    std::vector<float> bounds { 0.0f };
    bounds.reserve (pieces.size() + 1);
    for (const float piece : pieces)
        bounds.push_back (bounds.back() + length * piece / total);
    bounds.back() = length;
    return bounds;
}

BoardGrain boardGrain (const BoardPiece& piece, float positionM, float tileLengthM) noexcept
{
    // About one grain cell per 0.3 m, a whole number of them along the tile.
    const int cells = std::max (1, static_cast<int> (std::lround (tileLengthM / 0.3f)));
    const int quarterCells = std::max (1, cells / 4);
    const int halfCells = std::max (1, cells / 2);
    const float t = positionM / (tileLengthM / static_cast<float> (cells));

    const float wobble = 2.5f * piece.wobbleM * lineNoise (0.25f * t, quarterCells, piece.seed + 5, 2)
                         + piece.wobbleM * lineNoise (t, cells, piece.seed, 3);
    const float brightness = 1.0f + 0.05f * lineNoise (0.5f * t, halfCells, piece.seed + 17, 2);
    return { wobble, brightness };
}
} // namespace qv::room::ui
