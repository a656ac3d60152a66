// The room view's drawing primitives: hull paths, floor footprints, the shading rule, the shaded
// box's culling, the static images, the backdrop cache and the length text.

#include "ui/room/RoomDrawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace qv::room::ui;

Projection defaultProjection()
{
    return makeProjection (fitCamera ({ 6, 7, 3 }, 1048, 394, 1.0), 1048, 1.0);
}

TEST (RoomDrawing, ConvexHullDropsInnerAndCollinearPoints)
{
    EXPECT_TRUE (convexHullPath ({ { 0, 0 }, { 5, 5 } }).isEmpty());

    // Three collinear points: a closed path through the two ends only.
    const auto line = convexHullPath ({ { 0, 0 }, { 2, 2 }, { 1, 1 } });
    EXPECT_EQ (line.getBounds(), juce::Rectangle<float> (0, 0, 2, 2));
    EXPECT_FALSE (line.contains (1.0f, 0.5f));

    const auto square = convexHullPath ({ { 0, 0 }, { 10, 0 }, { 5, 5 }, { 10, 10 }, { 0, 10 }, { 5, 0 } });
    EXPECT_EQ (square.getBounds(), juce::Rectangle<float> (0, 0, 10, 10));
    EXPECT_TRUE (square.contains (9.0f, 9.0f));
    int lines = 0;
    for (juce::Path::Iterator it (square); it.next();)
        lines += it.elementType == juce::Path::Iterator::lineTo ? 1 : 0;
    EXPECT_EQ (lines, 3); // four corners: the midpoint (5, 0) and the inner (5, 5) are gone
}

TEST (RoomDrawing, FloorFootprintStopsAtTheOpenSideAndIsAtLeastTwoPixelsHigh)
{
    const auto p = defaultProjection();
    const auto r = floorFootprint (p, 0.5, 3.0, 0.2);
    const auto c = projectPoint (p, { 0.5, 0, 3.0 });
    EXPECT_NEAR (r.getCentreX(), c.x, 1e-3);
    EXPECT_NEAR (r.getY(), projectPoint (p, { 0.5, 0, 3.2 }).y, 1e-3);
    EXPECT_NEAR (r.getBottom(), projectPoint (p, { 0.5, 0, 2.8 }).y, 1e-3);

    // Near the open side the near edge is taken at Z = 0.
    const auto front = floorFootprint (p, 0.0, 0.05, 0.2);
    EXPECT_NEAR (front.getBottom(), projectPoint (p, { 0.0, 0, 0.0 }).y, 1e-3);
    // At eye height a floor disc is seen edge-on: still 2 px high.
    const auto edgeOn = floorFootprint (makeProjection ({ 6.5, 0.0, 150.0 }, 1048, 1.0), 0.0, 3.0, 0.2);
    EXPECT_FLOAT_EQ (edgeOn.getHeight(), 2.0f);
}

TEST (RoomDrawing, ShadingLightsTheFacesTurnedToTheKeyLight)
{
    const Material grey { 0.5f, 0.5f, 0.5f, 0.2f, 0.7f, 0.0f, 0.0f };
    const Vec3 towardViewer { 0, 0, -1 };
    const auto lit = shadeColour (grey, towardViewer, normalized ({ -0.5, 0.8, -0.35 }));
    const auto away = shadeColour (grey, towardViewer, normalized ({ 0.5, -0.8, 0.35 }));
    EXPECT_GT (lit.getBrightness(), away.getBrightness() + 0.2f); // 0.45 against 0.22
    EXPECT_EQ (lit.getAlpha(), 255);
    // Faces turned down catch the warm bounce: more red than blue.
    EXPECT_GT (away.getRed(), away.getBlue());
    EXPECT_NEAR (keyLight().x * keyLight().x + keyLight().y * keyLight().y + keyLight().z * keyLight().z, 1.0, 1e-12);
}

TEST (RoomDrawing, AShadedBoxDrawsOnlyTheFacesTurnedToTheCamera)
{
    // A box straight ahead of the camera: its front face covers its middle, its back face is culled.
    const auto p = defaultProjection();
    const Material white { 1, 1, 1, 1, 0, 0, 0 };
    juce::Image image (juce::Image::ARGB, 1048, 394, true);
    {
        juce::Graphics g (image);
        drawShadedBox (g, p, { -0.5, 1.6, 3.0 }, { 0.5, 2.6, 4.0 }, white, 0.0f);
    }
    const auto mid = projectPoint (p, { 0.0, 2.1, 3.0 });
    EXPECT_EQ (image.getPixelAt ((int) mid.x, (int) mid.y).getAlpha(), 255);
    // The box seen exactly edge-on from the camera's side plane: its side face at X = 0 is skipped,
    // so nothing is drawn left of the box's front face.
    juce::Image side (juce::Image::ARGB, 1048, 394, true);
    {
        juce::Graphics g (side);
        drawShadedBox (g, p, { 0.0, 0.5, 3.0 }, { 1.0, 1.5, 4.0 }, white, 0.0f);
    }
    const auto edge = projectPoint (p, { 0.0, 1.0, 3.5 });
    EXPECT_EQ (side.getPixelAt ((int) edge.x - 2, (int) edge.y).getAlpha(), 0);
}

TEST (RoomDrawing, StaticImagesFollowTheirRecipes)
{
    const auto& grain = grainImage();
    EXPECT_EQ (grain.getWidth(), 128);
    EXPECT_EQ (&grain, &grainImage()); // built once
    // Pixel (0, 0): h = 2751184084 ^ 221568279, then the xorshift steps.
    std::uint32_t h = 2751184084u ^ 221568279u;
    std::uint32_t t = h ^ (h << 13);
    t ^= t >> 17;
    const double v = (double) ((t ^ (t << 5)) % 10007u) / 10007.0 - 0.5;
    EXPECT_NEAR (grain.getPixelAt (0, 0).getFloatAlpha(), 2.0 * 0.014 * std::abs (v), 1.0 / 255.0);
    EXPECT_EQ (grain.getPixelAt (0, 0).getRed(), v < 0 ? 0 : 255);

    const auto& blob = shadowBlobImage();
    EXPECT_EQ (blob.getWidth(), 96);
    EXPECT_GE (blob.getPixelAt (48, 48).getAlpha(), 245);
    EXPECT_EQ (blob.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_GT (blob.getPixelAt (48, 30).getAlpha(), blob.getPixelAt (48, 10).getAlpha());
}

TEST (RoomDrawing, TheBackdropIsRenderedOncePerSizeAndScale)
{
    BackdropCache cache;
    const auto* first = cache.get (1048, 394, 1.0f).getPixelData();
    EXPECT_EQ (cache.get (1048, 394, 1.0f).getPixelData(), first);
    const auto& scaled = cache.get (1048, 394, 1.5f);
    EXPECT_EQ (scaled.getWidth(), 1572);
    EXPECT_EQ (scaled.getHeight(), 591);
    EXPECT_EQ (cache.get (800, 394, 1.5f).getWidth(), 1200);
    // Dark at the corners, clear in the middle.
    const auto& image = cache.get (1048, 394, 1.0f);
    EXPECT_GT (image.getPixelAt (2, 2).getAlpha(), 80);
    EXPECT_LT (image.getPixelAt (524, 177).getAlpha(), 12);
}

TEST (RoomDrawing, LengthsInTheViewsUnits)
{
    EXPECT_EQ (formatLength (3.5, 2, qv::room::locale::Units::metric), "3.50 m");
    EXPECT_EQ (formatLength (3.5, 1, qv::room::locale::Units::metric), "3.5 m");
    EXPECT_EQ (formatLength (3.0, 2, qv::room::locale::Units::imperial), formatLength (3.0, 0, qv::room::locale::Units::imperial));
    EXPECT_EQ (formatLength (0.2, 1, qv::room::locale::Units::imperial), juce::String (juce::CharPointer_UTF8 ("0\xe2\x80\xb2 8\xe2\x80\xb3")));
}
} // namespace
