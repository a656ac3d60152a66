#pragma once

#include <cstdint>

// Deterministic hash and periodic value noise that every procedural surface texture is made from.
// All arithmetic is 32-bit unsigned (wrapping) for the hash and single-precision float for the
// noise, so the textures come out the same on every build; keep these files free of fast-math.
// Every function is pure and may run on any thread.
namespace qv::room::ui
{
// Hash of an integer lattice point. Negative coordinates are reinterpreted as their 32-bit
// two's-complement pattern.
std::uint32_t latticeHash (int x, int y, int z) noexcept;

// The hash mapped to [0, 1): (hash mod 100003) / 100003.
float hashUnit (int x, int y, int z) noexcept;

// ((i mod n) + n) mod n: the lattice index i wrapped into [0, n).
inline int wrapIndex (int i, int n) noexcept { return ((i % n) + n) % n; }

// Smoothed 2-D value noise in [-1, 1] that repeats every periodX cells along x and periodY along y;
// each further octave has half the amplitude, twice the frequency and twice the period.
float tileNoise (float x, float y, int periodX, int periodY, int seed, int octaves) noexcept;

// The 1-D counterpart of tileNoise, repeating every `period` cells.
float lineNoise (float x, int period, int seed, int octaves) noexcept;

// One periodic noise layer sized to a tile: a whole number of cells fits the tile in each
// direction, so the layer repeats seamlessly with the texture.
struct NoiseLayer
{
    float cellsPerMetreX = 1.0f;
    float cellsPerMetreY = 1.0f;
    int periodX = 1;
    int periodY = 1;
    int seed = 0;
    int octaves = 1;

    // A layer on a tile of tileWidthM x tileHeightM metres with cells of about cellM metres.
    static NoiseLayer make (float tileWidthM, float tileHeightM, float cellM, int seed, int octaves) noexcept;

    // The layer at a point in metres.
    float operator() (float u, float v) const noexcept
    {
        return tileNoise (u * cellsPerMetreX, v * cellsPerMetreY, periodX, periodY, seed, octaves);
    }
};
} // namespace qv::room::ui
