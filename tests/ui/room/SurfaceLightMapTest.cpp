// The room's light: lamp rows, their inset, the encoding of a light value, the size of the map, the
// seam pass and the left-wall lift.

#include "ui/room/SurfaceLightMap.h"

#include <gtest/gtest.h>

namespace
{
using namespace qv::room::ui;

// Fits a camera to the room for the given view, then projects with the same width at scale 1.
Projection cameraFor (const RoomSize& room, double viewW, double viewH)
{
    return makeProjection (fitCamera (room, viewW, viewH, 1.0), viewW, 1.0);
}

TEST (SurfaceLightMap, BackRowLampsRoundHalvesAwayFromZero)
{
    const struct
    {
        double width;
        int lamps;
    } cases[] = { { 2.0, 1 }, { 3.8, 1 }, { 3.9, 2 }, { 6.5, 3 }, { 7.8, 3 }, { 10.0, 4 } };
    // The widths sit on both sides of the rounding edges: 3.8 m gives 1 lamp and 3.9 m gives 2,
    // while 6.5 m and 7.8 m both give 3.
    for (const auto& c : cases)
    {
        const RoomSize room { c.width, 5.2, 3.0 };
        const auto context = makeLightContext (room, cameraFor (room, 1048, 394), surfaceLookFor (0));
        EXPECT_EQ (context.lampColumns, c.lamps) << c.width << " m";
        EXPECT_EQ (context.lampRows, 2);
        // The column spacing is the width divided by the lamp count; for example, 6.5 m over 3
        // lamps gives about 2.17 m.
        EXPECT_DOUBLE_EQ (context.columnSpacing, c.width / c.lamps);
    }
}

TEST (SurfaceLightMap, LampsAreInsetBy22PercentOfTheShorterSideUpTo45Cm)
{
    const Projection p;
    // The inset is 0.22 × 2.0 = 0.44 m; for a 2.05 m side, 0.22 × 2.05 = 0.451 is capped at 0.45.
    EXPECT_NEAR (makeLightContext ({ 2.0, 2.0, 3.0 }, p, surfaceLookFor (0)).inset, 0.44, 1e-12);
    EXPECT_DOUBLE_EQ (makeLightContext ({ 2.05, 9.0, 3.0 }, p, surfaceLookFor (0)).inset, 0.45);
    // A 3 m ceiling puts the lamps at 2.97 m; the default Projection shows that none of these
    // values depend on the camera.
    EXPECT_DOUBLE_EQ (makeLightContext ({ 12.0, 9.0, 3.0 }, p, surfaceLookFor (0)).lampHeight, 2.97);
}

TEST (SurfaceLightMap, NeutralLightIsTransparentAndTheGlowStopsAtAlpha71)
{
    const std::array<float, 3> tint { 1.0f, 0.86f, 0.64f };
    // A light of 1 is neutral and encodes as alpha 0; lower values darken toward opaque, with 0
    // giving 245 and −2 saturating at 255.
    EXPECT_EQ (encodeLight (1.0, tint).getAlpha(), 0);
    EXPECT_EQ (encodeLight (0.0, tint).getAlpha(), 245); // 0.96 of full
    EXPECT_EQ (encodeLight (-2.0, tint).getAlpha(), 255);
    // Values below 1 only darken, so red stays 0.
    EXPECT_EQ (encodeLight (0.5, tint).getRed(), 0);

    // Values above 1 glow in the tint's colour, with alpha capped at 71.
    const auto glow = encodeLight (100.0, tint);
    EXPECT_EQ (glow.getAlpha(), 71);
    EXPECT_EQ (glow.getRed(), 71);
    EXPECT_EQ (glow.getGreen(), 61);
    EXPECT_EQ (glow.getBlue(), 46);
    // m = 0.15 of 255 is 38.25, which encodes as alpha 38.
    EXPECT_EQ (encodeLight (1.3, tint).getAlpha(), 38); // m = 0.15
    // A NaN light encodes as transparent.
    EXPECT_EQ (encodeLight (std::nan (""), tint).getAlpha(), 0);
}

TEST (SurfaceLightMap, PointsLevelWithTheLampsReceiveNothingFromThem)
{
    const Vec3 up { 0.0, 1.0, 0.0 }, back { 0.0, 0.0, -1.0 };
    double light = 0.0;
    // On the back wall at lamp height, and on the ceiling: no lamp is more than 5 degrees above.
    lampRowLight (1, -3.0, 2.0, 3, 0.0, { 0.0, 2.97, 4.55 }, { 0.0, 2.97, 5.0 }, back, std::cos (1.4835298641951802), light);
    lampRowLight (1, -3.0, 2.0, 3, 0.0, { 0.0, 2.97, 4.55 }, { 0.5, 3.0, 2.0 }, { 0.0, -1.0, 0.0 }, std::cos (1.4835298641951802), light);
    EXPECT_EQ (light, 0.0);
    // The floor below them is lit.
    lampRowLight (1, -3.0, 2.0, 3, 0.0, { 0.0, 2.97, 4.55 }, { 0.0, 0.0, 4.0 }, up, std::cos (1.4835298641951802), light);
    EXPECT_GT (light, 0.05);
}

TEST (SurfaceLightMap, ValueNoiseStaysInItsRangeOnBothSidesOfZero)
{
    float lo = 1.0f, hi = 0.0f;
    for (int i = -400; i <= 400; ++i)
    {
        // Sampling along a line through both signs of the coordinates checks the range on the
        // negative side too.
        const float v = valueNoise (i * 0.173, -i * 0.291, 9);
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }
    EXPECT_GE (lo, 0.0f);
    EXPECT_LT (hi, 1.0f);
    // The values stay in [0, 1) and span more than half of that range.
    EXPECT_GT (hi - lo, 0.5f);
    // Continuous across a cell edge, including the negative one.
    EXPECT_NEAR (valueNoise (-1e-9, 0.5, 2), valueNoise (1e-9, 0.5, 2), 1e-6);
    // Changing the third argument changes the value at the same point.
    EXPECT_NE (valueNoise (0.5, 0.5, 2), valueNoise (0.5, 0.5, 3));
}

TEST (SurfaceLightMap, AViewOf1048By394Has211By80CellsAndEveryFaceBufferReachesPastItsBorder)
{
    const RoomSize room { 6.0, 5.0, 3.0 };
    const auto p = cameraFor (room, 1048, 394);
    LightMap map;
    buildLightMap (map, room, p, 1048.0f, 394.0f, surfaceLookFor (0));
    EXPECT_EQ (map.width, 211);
    EXPECT_EQ (map.height, 80);
    EXPECT_EQ (map.image.getWidth(), 211);
    EXPECT_EQ (map.image.getHeight(), 80);
    // Each build increments the version, from 1 for a fresh map, so a rebuild with unchanged
    // inputs still counts.
    EXPECT_EQ (map.version, 1);
    buildLightMap (map, room, p, 1048.0f, 394.0f, surfaceLookFor (0));
    EXPECT_EQ (map.version, 2);

    // Every cell holds the light of the face its ray meets first; along a border the neighbouring
    // face's buffer holds that face's own light at the same cell.
    const auto context = makeLightContext (room, p, surfaceLookFor (0));
    int seams = 0, seen[5] {};
    for (int i = 0; i < map.height; ++i)
        for (int j = 0; j < map.width; ++j)
        {
            // Cells are 5 view pixels wide; the centre (j + 0.5) × 5 becomes ray slopes k and o,
            // with y flipped.
            const double k = ((j + 0.5) * 5 - p.ox) / p.focal, o = -((i + 0.5) * 5 - p.oy) / p.focal;
            const auto index = (size_t) i * (size_t) map.width + (size_t) j;
            const auto hit = firstFaceAlong (k, o, context);
            ASSERT_EQ (map.faces[index], hit.face);
            ++seen[hit.face];
            const auto own = surfaceLight (k, o, hit.face, hit.distance, context);
            ASSERT_EQ (map.faceLight[(size_t) hit.face][index].getNativeARGB(), own.getNativeARGB());
            // The map image keeps the alpha of the light of the face that was hit first.
            ASSERT_EQ (map.image.getPixelAt (j, i).getAlpha(), own.getAlpha());

            // Where a face-4 cell has a face-3 cell to its right, face 3's buffer at this cell
            // holds face 3's own light at distance halfWidth / k, on that wall's plane, even
            // though face 4 was met first.
            if (hit.face == 4 && j + 1 < map.width && map.faces[index + 1] == 3)
            {
                ++seams;
                const double toRightWall = context.halfWidth / k;
                EXPECT_EQ (map.faceLight[3][index].getNativeARGB(), surfaceLight (k, o, 3, toRightWall, context).getNativeARGB());
            }
        }
    // More than 20 seams and more than 100 cells per face make sure the loop checked every face
    // and the seam pass.
    EXPECT_GT (seams, 20);
    for (int f = 0; f < 5; ++f)
        EXPECT_GT (seen[f], 100) << "face " << f;
}

TEST (SurfaceLightMap, NoLookGlowsAboveAlpha71AndOnlyMasonryLiftsTheLeftWall)
{
    int glowing = 0;
    // Three room sizes, one of them very large and one very small, are each combined with all four
    // looks.
    for (const RoomSize room : { RoomSize { 6.0, 5.0, 3.0 }, RoomSize { 30.0, 40.0, 12.0 }, RoomSize { 2.0, 2.0, 2.0 } })
        for (int look = 0; look < 4; ++look)
        {
            LightMap map;
            buildLightMap (map, room, cameraFor (room, 1048, 394), 1048.0f, 394.0f, surfaceLookFor (look));
            for (const auto& buffer : map.faceLight)
                for (const auto& pixel : buffer)
                    if (pixel.getRed() > 0)
                    {
                        ++glowing;
                        ASSERT_LE (pixel.getAlpha(), 71);
                    }
        }
    // More than 100 glowing pixels show that the alpha bound was actually tested.
    EXPECT_GT (glowing, 100); // the bound is reached, not vacuous

    const RoomSize room { 6.0, 5.0, 3.0 };
    const auto p = cameraFor (room, 1048, 394);
    auto lifted = makeLightContext (room, p, surfaceLookFor (2));
    auto plain = lifted;
    plain.weights[4] = 0.0;
    EXPECT_DOUBLE_EQ (lifted.weights[4], 0.12);
    // Zeroing weight 4 lowers the light on face 2 at k = −0.3, a point on the left half of the
    // view.
    EXPECT_GT (surfaceLightValue (-0.3, 0.0, 2, 9.0, lifted), surfaceLightValue (-0.3, 0.0, 2, 9.0, plain));
    for (const int face : { 0, 1, 3, 4 })
        EXPECT_EQ (surfaceLightValue (0.05, -0.05, face, 9.0, lifted), surfaceLightValue (0.05, -0.05, face, 9.0, plain));
    // Looks 0, 1 and 3 carry no weight 4, so only look 2 lifts that face.
    for (const int look : { 0, 1, 3 })
        EXPECT_EQ (surfaceLookFor (look).lightWeights[4], 0.0);
}
} // namespace

namespace
{
using namespace qv::room::ui;

// The lamps placed once per room light every point exactly as lamps placed at each point do.
TEST (SurfaceLightMapLamps, TabledLampsLightEveryPointExactlyAsLampsPlacedPerPoint)
{
    for (const RoomSize room : { RoomSize { 6.0, 7.0, 3.0 }, RoomSize { 18.5, 27.0, 6.0 }, RoomSize { 2.0, 2.1, 2.2 } })
    {
        const auto tabled = makeLightContext (room, cameraFor (room, 1048, 394), surfaceLookFor (3));
        // The tables hold one entry per lamp column and one per lamp row.
        ASSERT_EQ (tabled.lampTables[0].count, tabled.lampColumns);
        ASSERT_EQ (tabled.lampTables[1].count, tabled.lampRows);
        auto perPoint = tabled;
        // Clearing the tables makes each point place its lamps itself, and the test requires
        // exactly equal values both ways.
        perPoint.lampTables = {};
        int faces = 0;
        for (double k = -0.9; k <= 0.9; k += 0.013)
            for (double o = -0.5; o <= 0.5; o += 0.017)
            {
                const auto hit = firstFaceAlong (k, o, tabled);
                faces |= 1 << hit.face;
                ASSERT_EQ (surfaceLightValue (k, o, hit.face, hit.distance, tabled),
                           surfaceLightValue (k, o, hit.face, hit.distance, perPoint))
                    << k << ", " << o;
            }
        // Faces 0 to 4 each set one bit, so 0x1f means the scan reached all five faces.
        EXPECT_EQ (faces, 0x1f); // every face was lit
    }
}
} // namespace
