#pragma once

#include <array>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>

// Deterministic hash and periodic value noise that every procedural surface texture is made from.
// All arithmetic is 32-bit unsigned (wrapping) for the hash and single-precision float for the
// noise, so the textures come out the same on every build; keep these files free of fast-math.
// Every function is pure and may run on any thread; a sampler object belongs to one thread.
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

namespace noise_detail
{
constexpr int kMaxOctaves = 8;

// The lattice cell of x, through a signed integer so that negative x wraps correctly, and the
// smoothstep weight of x inside it.
struct CellPosition
{
    int index;
    float weight;
};

inline CellPosition cellOf (float x) noexcept
{
    const auto index = static_cast<int> (std::floor (x));
    const float f = x - static_cast<float> (index);
    return { index, f * f * (3.0f - 2.0f * f) };
}

// Lattice values at the four corners of a 2-D cell, or the two ends of a 1-D cell (c10 and the
// rest unused).
struct Corners
{
    float c00, c10, c01, c11;
};

// The octave sum shared by the plain functions and the samplers, which only differ in where the
// corner values come from: cornersAt (octave, cell x, cell y) -> Corners.
template <typename CornersAt>
float sumTileOctaves (float x, float y, int octaves, CornersAt&& cornersAt) noexcept
{
    float sum = 0.0f, norm = 0.0f, amplitude = 1.0f;
    for (int k = 0; k < octaves; ++k)
    {
        const auto cx = cellOf (x);
        const auto cy = cellOf (y);
        const Corners c = cornersAt (k, cx.index, cy.index);
        const float top = c.c00 + (c.c10 - c.c00) * cx.weight;
        const float bottom = c.c01 + (c.c11 - c.c01) * cx.weight;
        const float value = top + (bottom - top) * cy.weight;

        sum += amplitude * (2.0f * value - 1.0f);
        norm += amplitude;
        amplitude *= 0.5f;
        x *= 2.0f;
        y *= 2.0f;
    }
    return sum / norm;
}

template <typename CornersAt>
float sumLineOctaves (float x, int octaves, CornersAt&& cornersAt) noexcept
{
    float sum = 0.0f, norm = 0.0f, amplitude = 1.0f;
    for (int k = 0; k < octaves; ++k)
    {
        const auto c = cellOf (x);
        const Corners ends = cornersAt (k, c.index);
        const float value = ends.c00 + (ends.c10 - ends.c00) * c.weight;

        sum += amplitude * (2.0f * value - 1.0f);
        norm += amplitude;
        amplitude *= 0.5f;
        x *= 2.0f;
    }
    return sum / norm;
}

// Corner values of tileNoise for octave k (the period doubles with each octave).
Corners tileCorners (int k, int cellX, int cellY, int periodX, int periodY, int seed) noexcept;
Corners lineEnds (int k, int cell, int period, int seed) noexcept;

// The corners of cell (cellX, cellY) given those of (cellX - 1, cellY): half the hashing.
Corners nextTileCorners (Corners previous, int k, int cellX, int cellY, int periodX, int periodY, int seed) noexcept;
Corners nextLineEnds (Corners previous, int k, int cell, int period, int seed) noexcept;
} // namespace noise_detail

// tileNoise with fixed periods, seed and octaves that remembers the last cell of each octave: a
// texture's pixels mostly fall into the cell of their neighbour, so most corner hashes are skipped.
// The values are exactly tileNoise's.
class TileNoiseSampler
{
public:
    TileNoiseSampler (int periodX, int periodY, int seed, int octaves) noexcept
        : periodX (periodX), periodY (periodY), seed (seed), octaves (octaves)
    {
        assert (octaves <= noise_detail::kMaxOctaves);
    }

    float operator() (float x, float y) noexcept
    {
        return noise_detail::sumTileOctaves (x, y, octaves, [this] (int k, int cellX, int cellY)
        {
            auto& last = cache[(size_t) k];
            if (cellY != last.cellY || (cellX != last.cellX && cellX != last.cellX + 1))
                last = { cellX, cellY, noise_detail::tileCorners (k, cellX, cellY, periodX, periodY, seed) };
            else if (cellX != last.cellX) // the next cell along x shares an edge with the last one
                last = { cellX, cellY, noise_detail::nextTileCorners (last.corners, k, cellX, cellY, periodX, periodY, seed) };
            return last.corners;
        });
    }

private:
    struct Cell
    {
        int cellX = INT_MIN, cellY = INT_MIN;
        noise_detail::Corners corners {};
    };

    int periodX, periodY, seed, octaves;
    std::array<Cell, noise_detail::kMaxOctaves> cache {};
};

// lineNoise with a fixed period, seed and octaves that remembers the last cell of each octave.
class LineNoiseSampler
{
public:
    LineNoiseSampler (int period, int seed, int octaves) noexcept : period (period), seed (seed), octaves (octaves)
    {
        assert (octaves <= noise_detail::kMaxOctaves);
    }

    float operator() (float x) noexcept
    {
        return noise_detail::sumLineOctaves (x, octaves, [this] (int k, int cell)
        {
            auto& last = cache[(size_t) k];
            if (cell == last.cell + 1)
                last = { cell, noise_detail::nextLineEnds (last.ends, k, cell, period, seed) };
            else if (cell != last.cell)
                last = { cell, noise_detail::lineEnds (k, cell, period, seed) };
            return last.ends;
        });
    }

private:
    struct Cell
    {
        int cell = INT_MIN;
        noise_detail::Corners ends {};
    };

    int period, seed, octaves;
    std::array<Cell, noise_detail::kMaxOctaves> cache {};
};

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

// A noise layer evaluated pixel after pixel on one thread, through a caching sampler.
class NoiseLayerSampler
{
public:
    explicit NoiseLayerSampler (const NoiseLayer& noiseLayer) noexcept
        : layer (noiseLayer), cells (noiseLayer.periodX, noiseLayer.periodY, noiseLayer.seed, noiseLayer.octaves)
    {
    }

    // The layer at a point in metres: the same value as NoiseLayer's.
    float operator() (float u, float v) noexcept { return cells (u * layer.cellsPerMetreX, v * layer.cellsPerMetreY); }

    // The layer's noise at a point in cells, for recipes that shift or stretch it.
    float atCells (float x, float y) noexcept { return cells (x, y); }

    const NoiseLayer layer;

private:
    TileNoiseSampler cells;
};
} // namespace qv::room::ui
