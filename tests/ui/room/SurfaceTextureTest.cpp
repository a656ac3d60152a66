/*
 * Tests how a surface texture gains its smaller levels and how joints are drawn on a level, plus
 * the joint lists of the two timber recipes. The helpers build a one-level SurfaceTexture from a
 * flat grey image. addTextureLevels then appends halved levels, each with its own
 * pixels-per-metre. drawJoints darkens a level from a JointLayout: full joints are vertical lines
 * over the whole height that split the width into strips, and strip joints are horizontal lines
 * inside a single strip.
 */
#include "ui/room/textures/SurfaceTexture.h"
#include "ui/room/textures/TextureRecipes.h"

#include <gtest/gtest.h>

namespace qv::room::ui
{
namespace
{
// An opaque ARGB image of a single grey level, held in software memory so the tests can read and
// set its pixels directly.
juce::Image greyImage (int width, int height, juce::uint8 level)
{
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), juce::Colour (level, level, level));
    return image;
}

// Leaves exactly one level and one density, the state addTextureLevels is given here.
SurfaceTexture textureOf (juce::Image level0, double widthM, double pixelsPerMetre)
{
    SurfaceTexture texture;
    texture.widthM = widthM;
    // Keeps the image's aspect ratio, e.g. 100 x 50 pixels over 1.0 m gives 0.5 m.
    texture.heightM = widthM * level0.getHeight() / level0.getWidth();
    texture.levels.push_back (level0);
    texture.pixelsPerMetre.push_back (pixelsPerMetre);
    return texture;
}

// The cases show the rule: a halved level is added while the current level has an even width and
// height and is wider than 24 pixels.
TEST (SurfaceTexture, LevelsHalveUntilOddOrNarrow)
{
    struct Case
    {
        int width, height;
        std::vector<int> widths;
    };
    // 720 x 480 stops at 45 x 30, because 45 is odd.
    const Case cases[] = {
        { 384, 1152, { 384, 192, 96, 48, 24 } },      // stops at a width of 24
        { 480, 960, { 480, 240, 120, 60, 30, 15 } },  // stops at an odd width
        { 720, 480, { 720, 360, 180, 90, 45 } },
        { 100, 50, { 100, 50 } },                     // 50 x 25: odd height
        { 24, 24, { 24 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        auto texture = textureOf (greyImage (c.width, c.height, 100), 1.0, 400.0);
        addTextureLevels (texture, nullptr);

        ASSERT_EQ (texture.levels.size(), c.widths.size());
        ASSERT_EQ (texture.pixelsPerMetre.size(), c.widths.size());
        for (size_t i = 0; i < c.widths.size(); ++i)
        {
            EXPECT_EQ (texture.levels[i].getWidth(), c.widths[i]);
            // Height scales by the same ratio as width, e.g. 480 x 45 / 720 = 30 for the last
            // level of 720 x 480.
            EXPECT_EQ (texture.levels[i].getHeight(), c.height * c.widths[i] / c.width);
            // Density halves with each level, e.g. 400 x 48 / 384 = 50 px/m for the fourth level
            // of 384 x 1152.
            EXPECT_DOUBLE_EQ (texture.pixelsPerMetre[i], 400.0 * c.widths[i] / c.width);
        }
    }
}

TEST (SurfaceTexture, LevelPixelIsTheRoundedMeanOfFour)
{
    auto level0 = greyImage (50, 50, 0); // one further level of 25 x 25
    // The top-left 2 x 2 block: reds 10, 11, 11, 11 (sum 43, mean 10.75 -> 11), greens 0, 0, 0, 2
    // (0.5 -> (2 + 2) / 4 = 1), blues 255 each.
    level0.setPixelAt (0, 0, juce::Colour (10, 0, 255));
    level0.setPixelAt (1, 0, juce::Colour (11, 0, 255));
    level0.setPixelAt (0, 1, juce::Colour (11, 0, 255));
    level0.setPixelAt (1, 1, juce::Colour (11, 2, 255));

    auto texture = textureOf (level0, 1.0, 50.0);
    addTextureLevels (texture, nullptr);
    // Asserted first, so that levels[1] below is never read out of range.
    ASSERT_EQ (texture.levels.size(), 2u);
    const auto pixel = texture.levels[1].getPixelAt (0, 0);
    EXPECT_EQ (pixel.getRed(), 11);
    EXPECT_EQ (pixel.getGreen(), 1);
    EXPECT_EQ (pixel.getBlue(), 255);
    // Alpha stays 255 because all four source pixels are opaque.
    EXPECT_EQ (pixel.getAlpha(), 255);
}

TEST (SurfaceTexture, JointsFadeInWithResolution)
{
    JointLayout joints;
    joints.fullJoints = { 0.5f };
    joints.fullStrength = 0.5f;
    joints.fadeLength = 0.1f;

    // 0.1 m spans 2 pixels at 20 px/m (nothing), 4 at 40 (half), 6 at 60 (full).
    struct Case
    {
        double pixelsPerMetre;
        int darkened;
    };
    // At 40 px/m half of fullStrength 0.5 applies, so 200 x (1 - 0.25) = 150. At 160 px/m the
    // strength stays capped at full, giving 100.
    const Case cases[] = { { 20.0, 200 }, { 40.0, 150 }, { 60.0, 100 }, { 160.0, 100 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.pixelsPerMetre << " px/m");
        // The image is as wide as the density, so the tile is 1 m wide and the joint at 0.5 m
        // falls in column size / 2, e.g. column 20 at 40 px/m.
        const int size = (int) c.pixelsPerMetre;
        auto level = greyImage (size, 8, 200);
        drawJoints (level, c.pixelsPerMetre, joints, 1.0);
        const int column = size / 2;
        for (int y = 0; y < 8; ++y)
            EXPECT_EQ (level.getPixelAt (column, y).getRed(), c.darkened);
        // The joint is one pixel wide: the column beside it keeps the original grey.
        EXPECT_EQ (level.getPixelAt (column - 1, 3).getRed(), 200);
        // Darkening changes only the colour; the pixel stays opaque.
        EXPECT_EQ (level.getPixelAt (column, 3).getAlpha(), 255);
    }
}

TEST (SurfaceTexture, StripJointsCrossOnlyTheirStripAndEmphasisIsStronger)
{
    JointLayout joints;
    joints.fullJoints = { 0.25f, 0.5f };
    // One list per strip between the full joints (0 to 0.25, 0.25 to 0.5 and 0.5 to 1 m); the
    // middle strip has no joints.
    joints.stripJoints = { { 0.125f }, {}, { 0.75f } };
    joints.fullStrength = 0.25f;
    joints.stripStrength = 0.5f;
    joints.emphasised = { 1 };
    // 1 m spans 64 pixels here, far beyond the 6 pixels at which the previous test already reached
    // full strength.
    joints.fadeLength = 1.0f;

    auto level = greyImage (64, 64, 100); // 64 px/m on a 1 m tile
    drawJoints (level, 64.0, joints, 1.0);

    EXPECT_EQ (level.getPixelAt (16, 5).getRed(), 75); // 100 x (1 - 0.25)
    EXPECT_EQ (level.getPixelAt (32, 5).getRed(), 60); // emphasised: 100 x (1 - 0.4)

    // Strip 0 spans columns 0 to 15 at row 8; strip 2 spans columns 32 to 63 at row 48.
    EXPECT_EQ (level.getPixelAt (0, 8).getRed(), 50);
    EXPECT_EQ (level.getPixelAt (15, 8).getRed(), 50);
    // Column 17 lies in strip 1, which has no joints, so strip 0's joint ends before it.
    EXPECT_EQ (level.getPixelAt (17, 8).getRed(), 100);
    EXPECT_EQ (level.getPixelAt (33, 48).getRed(), 50);
    EXPECT_EQ (level.getPixelAt (63, 48).getRed(), 50);
    EXPECT_EQ (level.getPixelAt (31, 48).getRed(), 100);
    // Where a full joint crosses a strip joint, the two darkenings multiply instead of adding.
    EXPECT_EQ (level.getPixelAt (32, 48).getRed(), 30); // both joints: 100 x 0.6 x 0.5
}

TEST (SurfaceTexture, TimberFloorBoardsAndButtJoints)
{
    const auto joints = timberFloorJoints();
    ASSERT_EQ (joints.fullJoints.size(), 9u);
    ASSERT_EQ (joints.stripJoints.size(), 10u);
    for (size_t k = 0; k < 10; ++k)
    {
        // Boards 0, 3, 6 and 9 carry three butt joints; every other board carries two.
        const bool threePieces = k == 0 || k == 3 || k == 6 || k == 9;
        EXPECT_EQ (joints.stripJoints[k].size(), threePieces ? 3u : 2u) << "board " << k;
        EXPECT_TRUE (std::is_sorted (joints.stripJoints[k].begin(), joints.stripJoints[k].end()));
        for (const float joint : joints.stripJoints[k])
        {
            EXPECT_GE (joint, 0.0f);
            // Joint positions stay below 3.6 m, the length of the timber floor tile.
            EXPECT_LT (joint, 3.6f);
        }
    }
    EXPECT_TRUE (joints.emphasised.empty());
}

TEST (SurfaceTexture, TimberWallPlanksEndAtEmphasisedJoints)
{
    const auto joints = timberWallJoints();
    // The 29 full joints split the width into 30 planks. The listed indices pick the joints drawn
    // with the stronger, emphasised darkening.
    EXPECT_EQ (joints.fullJoints.size(), 29u); // 30 strips
    EXPECT_TRUE (joints.stripJoints.empty());
    EXPECT_EQ (joints.emphasised, (std::vector<int> { 2, 6, 11, 18, 22, 27 }));
}
} // namespace
} // namespace qv::room::ui
