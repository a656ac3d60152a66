/*
 * Tests the deterministic noise and board layouts behind the textures. latticeHash and hashUnit
 * map integer lattice points to fixed values. tileNoise and lineNoise repeat over integer periods.
 * NoiseLayer::make fits whole cells across a tile. The samplers must give bit-for-bit the same
 * results as the plain calls. randomPartition splits a width into seeded pieces within given
 * bounds, and boardGrain repeats along the tile length.
 */
#include "ui/room/textures/BoardLayout.h"
#include "ui/room/textures/TextureNoise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::room::ui
{
namespace
{
TEST (TextureNoise, LatticeHashKnownValues)
{
    // Fixed outputs pin the hash bit for bit, so any change to its arithmetic fails here.
    EXPECT_EQ (latticeHash (0, 0, 0), 323715086u);
    EXPECT_EQ (latticeHash (1, 0, 0), 1472254128u);
    EXPECT_EQ (latticeHash (0, 1, 0), 3127354730u);
    EXPECT_EQ (latticeHash (0, 0, 1), 2322866365u);
    EXPECT_NEAR (hashUnit (0, 0, 0), 0.053748f, 1e-6f);
}

// Negative coordinates must be converted by unsigned wrap-around, so the test rebuilds the hash of
// (-1, 0, 0) by hand.
TEST (TextureNoise, NegativeLatticePointsWrapAsTwosComplement)
{
    // -1 multiplies as 0xffffffff: the hash of (-1, 0, 0) uses -73856093 mod 2^32.
    std::uint32_t h = (0u - 73856093u) ^ 2654435769u;
    // These are the mixing steps latticeHash is required to apply, in this order; the expected
    // value comes from them rather than from a stored number.
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    h *= 739982445u;
    h ^= h >> 12;
    EXPECT_EQ (latticeHash (-1, 0, 0), h);

    // With y = -7x both coordinates take both signs, and hashUnit must stay in [0, 1).
    for (int x = -40; x < 40; ++x)
    {
        const float unit = hashUnit (x, -7 * x, 3);
        EXPECT_GE (unit, 0.0f);
        EXPECT_LT (unit, 1.0f);
    }
}

TEST (TextureNoise, TileNoiseRepeatsOverItsPeriods)
{
    struct Case
    {
        int periodX, periodY, seed, octaves;
    };
    // The cases run from a one-cell period up to 300 x 200, with one to four octaves.
    const Case cases[] = { { 3, 3, 211, 4 }, { 17, 18, 202, 3 }, { 1, 5, 7, 1 }, { 300, 200, 222, 2 } };
    // Every coordinate is a multiple of 1/8, so adding a whole period is exact in float.
    const float points[][2] = { { 0.375f, 0.625f }, { 2.25f, 0.125f }, { -1.5f, -2.75f }, { 0.0f, 0.0f }, { -0.25f, 1.5f } };

    for (const auto& c : cases)
    {
        for (const auto& p : points)
        {
            SCOPED_TRACE (testing::Message() << "period " << c.periodX << " x " << c.periodY << " at " << p[0] << ", " << p[1]);
            const float here = tileNoise (p[0], p[1], c.periodX, c.periodY, c.seed, c.octaves);
            EXPECT_GE (here, -1.0f);
            EXPECT_LE (here, 1.0f);
            // Points on the binary grid keep every octave's fraction exact, so the repeat is exact.
            EXPECT_EQ (tileNoise (p[0] + (float) c.periodX, p[1], c.periodX, c.periodY, c.seed, c.octaves), here);
            EXPECT_EQ (tileNoise (p[0], p[1] + (float) c.periodY, c.periodX, c.periodY, c.seed, c.octaves), here);
            EXPECT_EQ (tileNoise (p[0] - (float) c.periodX, p[1] - (float) c.periodY, c.periodX, c.periodY, c.seed, c.octaves), here);
        }
    }
}

TEST (TextureNoise, TileNoiseIsContinuousAndVaries)
{
    float lo = 1.0f, hi = -1.0f;
    // Steps of 0.01 cover x from 0 to 3.99, almost one full period of 4.
    for (int i = 0; i < 400; ++i)
    {
        const float x = 0.01f * (float) i;
        const float a = tileNoise (x, 0.37f, 4, 4, 9, 3);
        const float b = tileNoise (x + 0.001f, 0.37f, 4, 4, 9, 3);
        // A step of 0.001 may change the value by less than 0.05, so the noise has no jumps.
        EXPECT_LT (std::abs (a - b), 0.05f) << "at " << x;
        lo = std::min (lo, a);
        hi = std::max (hi, a);
    }
    // The range reached must exceed 0.3, so a flat or nearly constant output fails.
    EXPECT_GT (hi - lo, 0.3f);
}

TEST (TextureNoise, LineNoiseRepeatsOverItsPeriod)
{
    const int periods[] = { 1, 3, 12, 1 << 20 };
    const float points[] = { 0.0f, 0.375f, 5.5f, -3.25f, 11.875f };
    for (const int period : periods)
    {
        for (const float x : points)
        {
            SCOPED_TRACE (testing::Message() << "period " << period << " at " << x);
            const float here = lineNoise (x, period, 5, 3);
            EXPECT_GE (here, -1.0f);
            EXPECT_LE (here, 1.0f);
            // For the period of 2^20 only the [-1, 1] range is checked, not the repeat.
            if (period < 1000)
                EXPECT_EQ (lineNoise (x + (float) period, period, 5, 3), here);
        }
    }
}

TEST (TextureNoise, NoiseLayerFitsWholeCellsToTheTile)
{
    // 2.4 / 0.7 is about 3.43, which becomes 3 whole cells. Each cell is stretched to 0.8 m, so
    // cellsPerMetreX is 3 / 2.4 = 1.25.
    const auto layer = NoiseLayer::make (2.4f, 2.4f, 0.7f, 211, 4);
    EXPECT_EQ (layer.periodX, 3);
    EXPECT_EQ (layer.periodY, 3);
    EXPECT_FLOAT_EQ (layer.cellsPerMetreX, 1.25f);

    // 1.8 / 0.006 = 300 and 1.2 / 0.006 = 200 cells, one count per axis.
    const auto stretched = NoiseLayer::make (1.8f, 1.2f, 0.006f, 222, 2);
    EXPECT_EQ (stretched.periodX, 300);
    EXPECT_EQ (stretched.periodY, 200);

    // 1.0 / 5.0 = 0.2 cells is raised to one, so the period is never zero.
    const auto coarse = NoiseLayer::make (1.0f, 1.0f, 5.0f, 1, 1); // cells larger than the tile
    EXPECT_EQ (coarse.periodX, 1);
    EXPECT_EQ (coarse.periodY, 1);

    // The layer tiles with the texture: one tile width further is the same value, within rounding.
    for (const float u : { 0.1f, 0.9f, 2.2f })
        EXPECT_NEAR (layer (u + 2.4f, 0.5f), layer (u, 0.5f), 1e-4f);
}

TEST (TextureNoise, SamplersGiveExactlyThePlainValues)
{
    // Runs of nearby points (cache hits), jumps and negative cells (cache misses).
    TileNoiseSampler tile (17, 5, 203, 4);
    LineNoiseSampler line (12, 109, 3);
    for (int i = 0; i < 2000; ++i)
    {
        // Each run of 700 steps of 0.013 starts at -2.0 and is then shifted by 31.7, e.g. i = 700
        // gives x = 29.7. This forces cache misses between runs and negative cells at the start of
        // each run.
        const float x = 0.013f * (float) (i % 700) - 2.0f + (float) (i / 700) * 31.7f;
        // y falls by 0.004 per step and crosses zero at i = 175, moving into negative cells.
        const float y = 0.7f - 0.004f * (float) i;
        // ASSERT stops at the first mismatch instead of reporting up to 2000 of them.
        ASSERT_EQ (tile (x, y), tileNoise (x, y, 17, 5, 203, 4)) << x << ", " << y;
        ASSERT_EQ (line (x), lineNoise (x, 12, 109, 3)) << x;
    }

    const auto layer = NoiseLayer::make (1.8f, 1.2f, 0.006f, 222, 2);
    NoiseLayerSampler sampler (layer);
    for (int i = 0; i < 500; ++i)
    {
        const float u = 0.0025f * (float) i, v = 1.1f - 0.001f * (float) i;
        ASSERT_EQ (sampler (u, v), layer (u, v));
    }
}

TEST (BoardLayout, RandomPartitionOfTheTimberFloor)
{
    // Seed 41 with pieces of 0.10 to 0.14 m across 1.2 m pins nine inner boundaries to within 2e-4
    // m.
    const auto bounds = randomPartition (1.2f, 0.10f, 0.14f, 41);
    const float inner[] = { 0.1289f, 0.2461f, 0.3634f, 0.4678f, 0.5972f, 0.7250f, 0.8496f, 0.9772f, 1.0978f };

    // 11 boundaries bound 10 boards; the ends are exactly 0 and the full width.
    ASSERT_EQ (bounds.size(), 11u); // 10 boards
    EXPECT_EQ (bounds.front(), 0.0f);
    EXPECT_EQ (bounds.back(), 1.2f);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_NEAR (bounds[i + 1], inner[i], 2e-4f) << "boundary " << i + 1;
}

TEST (BoardLayout, RandomPartitionOfTheTimberWall)
{
    const auto bounds = randomPartition (1.2f, 0.03f, 0.05f, 53);
    // 31 boundaries bound 30 strips with pieces of 0.03 to 0.05 m.
    ASSERT_EQ (bounds.size(), 31u); // 30 strips
    EXPECT_EQ (bounds.back(), 1.2f);
    for (size_t i = 1; i < bounds.size(); ++i)
    {
        // Stretched by at most the half piece that may be dropped or kept.
        const float width = bounds[i] - bounds[i - 1];
        EXPECT_GT (width, 0.03f * 0.97f);
        EXPECT_LT (width, 0.05f * 1.03f);
    }
}

TEST (BoardLayout, RandomPartitionKeepsASinglePiece)
{
    // One piece that overshoots by more than half of itself is still kept: it is the only one.
    const auto bounds = randomPartition (0.1f, 1.0f, 1.0f, 1);
    ASSERT_EQ (bounds.size(), 2u);
    EXPECT_EQ (bounds[0], 0.0f);
    EXPECT_EQ (bounds[1], 0.1f);
}

TEST (BoardLayout, BoardGrainRepeatsAlongTheTile)
{
    // The piece's wobbleM is 0.006 m; the bounds below are scaled from it.
    const BoardPiece piece { 0.006f, 137 };
    for (const float tile : { 3.6f, 2.4f })
    {
        for (const float d : { 0.0f, 0.45f, 1.3f })
        {
            SCOPED_TRACE (testing::Message() << "tile " << tile << " at " << d);
            const auto here = boardGrain (piece, d, tile);
            // The grain one tile length further along must match, so boards repeat seamlessly at
            // the tile edge.
            const auto later = boardGrain (piece, d + tile, tile);
            EXPECT_NEAR (later.wobbleM, here.wobbleM, 1e-6f);
            EXPECT_NEAR (later.brightness, here.brightness, 1e-5f);
            // Wobble stays within 3.5 times the piece's wobbleM, and brightness stays within 0.05
            // of 1.
            EXPECT_LE (std::abs (here.wobbleM), 3.5f * piece.wobbleM);
            EXPECT_NEAR (here.brightness, 1.0f, 0.05f);
        }
    }
}
} // namespace
} // namespace qv::room::ui
