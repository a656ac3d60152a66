#pragma once

#include <vector>

// The layout and grain of wooden boards and strips: how a tile's width is cut into pieces of
// random width, and the slow wobble and brightness change along one piece. Pure, any thread.
namespace qv::room::ui
{
// Cuts `length` into pieces between `shortest` and `longest` long (scaled so they fill it exactly).
// Returns the ascending boundaries from 0 to length: one more than the number of pieces.
std::vector<float> randomPartition (float length, float shortest, float longest, int seed);

// One board or strip as its grain needs it.
struct BoardPiece
{
    float wobbleM = 0.0f; // amplitude of the sideways drift of the grain
    int seed = 0;
};

struct BoardGrain
{
    float wobbleM;    // sideways offset of the grain lines at this point
    float brightness; // slow brightness factor along the piece, about 1
};

// The grain of a piece at `positionM` along it, on a tile `tileLengthM` long; periodic over the tile.
BoardGrain boardGrain (const BoardPiece& piece, float positionM, float tileLengthM) noexcept;
} // namespace qv::room::ui
