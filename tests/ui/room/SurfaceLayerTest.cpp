// The room view's surface layer on a real processor: plain faces until a look's textures exist, the
// size of the rendered image, when it renders and when the light map is rebuilt, the light laid over
// the ceiling colour, and the panels' cross-fade.

#include "support/RoomViewFixture.h"

#include "plugin/ParameterIds.h"
#include "ui/room/RoomDrawing.h"
#include "ui/room/SurfaceLayer.h"

namespace
{
using namespace qv::room::ui;
using qv::test::RoomViewFixture;
namespace ids = qv::room::ids;

// Extends the room view fixture with the view's surface layer, a helper that makes a look's
// textures ready at once, and the view's projection at scale 1, from which the tests predict
// pixels.
struct SurfaceLayerView : RoomViewFixture
{
    SurfaceLayer& layer() { return view->getSurfaceLayer(); }

    // Builds a look's textures here (the view's own background build may still be running) and lets
    // the view notice them, as its message-thread update would.
    void showTextures (int surface)
    {
        // The order matters: the look is selected, its textures are built on this thread, the
        // layer's readiness is refreshed, and only then does the tick run, so the view finds
        // finished textures for the look it shows.
        bridge.setParameterValue (ids::kSurfaces, (float) surface);
        prepareSurfaceTextures (surface);
        layer().refreshTextureReadiness();
        view->tick();
    }

    // The view's width at scale 1 maps view pixels to ray slopes, as the layer does when it
    // renders at scale 1.
    Projection projection() const { return makeProjection (view->getCamera(), view->getWidth(), 1.0); }
};

TEST_F (SurfaceLayerView, ASixHundredByFourHundredViewAtScaleTwoRendersTwelveHundredByEightHundred)
{
    showTextures (0);
    view->setSize (600, 400);
    paint (2.0f);
    // At scale 2 the layer image is twice each view dimension: 600 by 400 becomes 1200 by 800.
    EXPECT_EQ (layer().getSurfaceImage().getWidth(), 1200);
    EXPECT_EQ (layer().getSurfaceImage().getHeight(), 800);
    // The light map does not follow the scale: it stays at 121 by 81 cells for this view, one cell
    // per 5 view pixels plus one in each direction.
    EXPECT_EQ (layer().getLightMap().width, 121);
    EXPECT_EQ (layer().getLightMap().height, 81);
}

TEST_F (SurfaceLayerView, ARepaintRendersOnlyWhenItsKeyChangesAndAScaleChangeKeepsTheLightMap)
{
    showTextures (0);
    paint();
    const int renders = layer().getRenderCount(), builds = layer().getLightMapVersion();
    EXPECT_GE (renders, 1);
    paint();
    view->mouseMove (event ({ 5.0f, 5.0f }));
    paint();
    // Repeated paints and a mouse move change nothing the layer keys on, so neither the render
    // count nor the light map version moves.
    EXPECT_EQ (layer().getRenderCount(), renders);
    EXPECT_EQ (layer().getLightMapVersion(), builds);

    paint (1.5f);
    // Scale 1.5 is a new key: one more render, but the same light map, and the image is 1048 × 1.5
    // = 1572 px wide.
    EXPECT_EQ (layer().getRenderCount(), renders + 1);
    EXPECT_EQ (layer().getLightMapVersion(), builds);
    EXPECT_EQ (layer().getSurfaceImage().getWidth(), 1572);

    // A room edit renders both again; so does another look.
    automate (ids::kRoomWidthM, 8.0f);
    // A room edit raises the light map version; the render count after it is the base for the look
    // change below.
    EXPECT_GT (layer().getLightMapVersion(), builds);
    const int afterEdit = layer().getRenderCount();
    showTextures (2);
    paint();
    // Switching to look 2 costs exactly one render on the next paint.
    EXPECT_EQ (layer().getRenderCount(), afterEdit + 1);
}

TEST_F (SurfaceLayerView, ACeilingPixelIsItsLightLaidOverTheLooksCeilingColour)
{
    // Each look is paired with the ceiling colour that its lit ceiling pixels are expected to be
    // laid over.
    for (const auto& [surface, ceiling] : { std::pair { 3, 0xff544d46u }, std::pair { 0, 0xffa86c3eu } })
    {
        SCOPED_TRACE (surface);
        showTextures (surface);
        paint();
        const auto& map = layer().getLightMap();
        const auto& image = layer().getSurfaceImage();
        const auto room = view->getPreview().size();
        const auto p = projection();
        // The light context is rebuilt from the same room, projection and look, so surfaceLight
        // gives the value the layer used for each cell.
        const auto context = makeLightContext (room, p, surfaceLookFor (surface));
        const auto opening = view->getFaces()[kFaceFront];
        const juce::Colour under (ceiling);
        ASSERT_TRUE (layer().hasBackdrop());
        BackdropCache backdrops;
        // A fresh cache supplies the backdrop for the view's size at scale 1, and its pixels are
        // blended into each expected colour below.
        const auto backdrop = backdrops.get ((float) view->getWidth(), (float) view->getHeight(), 1.0f);

        // Pixel (5j + 2, 5i + 2) at scale 1 is cell (j, i) exactly: no interpolation.
        int checked = 0, worst = 0;
        // Border cells are skipped, and j stops two short of the width because the neighbour test
        // reaches one column further right than left.
        for (int i = 1; i + 1 < map.height; ++i)
            for (int j = 1; j + 2 < map.width; ++j)
            {
                const int x = 5 * j + 2, y = 5 * i + 2;
                // Cells outside the front face's opening, or within 2 px of its left, right or top
                // edge, are skipped.
                if (x < opening[0].x + 2 || x > opening[1].x - 2 || y < opening[2].y + 2)
                    continue;
                // Only cells whose 3 by 4 neighbourhood is all ceiling are checked, which keeps
                // each test pixel away from any border between faces.
                bool allCeiling = true;
                for (int di = -1; di <= 1; ++di)
                    for (int dj = -1; dj <= 2; ++dj)
                        allCeiling = allCeiling && map.faces[(size_t) ((i + di) * map.width + j + dj)] == kFaceCeiling;
                if (! allCeiling)
                    continue;
                // The pixel centre becomes the ray's slopes, k across and o upward (y is flipped),
                // and the ray meets the ceiling at distance (room.height − cy) / o.
                const double k = (x + 0.5 - p.ox) / p.focal, o = -(y + 0.5 - p.oy) / p.focal;
                const auto light = surfaceLight (k, o, kFaceCeiling, (room.height - p.cy) / o, context);
                const auto over = [&light] (int lit, int colour) {
                    // Lays the light over the opaque ceiling colour: lit + colour × (255 − alpha)
                    // / 255, rounded and capped at 255; for example, lit 20, alpha 100 and colour
                    // 200 give 20 + 121.57 + 0.5, which floors to 142.
                    return std::min (255, (int) std::floor (lit + colour * (255.0 - light.getAlpha()) / 255.0 + 0.5));
                };
                // The view's layer holds the backdrop blended over the lit surface.
                juce::PixelARGB expected (255, (juce::uint8) over (light.getRed(), under.getRed()),
                                          (juce::uint8) over (light.getGreen(), under.getGreen()),
                                          (juce::uint8) over (light.getBlue(), under.getBlue()));
                expected.blend (backdrop.getPixelAt (x, y).getPixelARGB());
                const auto pixel = image.getPixelAt (x, y);
                worst = std::max ({ worst, std::abs (pixel.getRed() - expected.getRed()),
                                    std::abs (pixel.getGreen() - expected.getGreen()),
                                    std::abs (pixel.getBlue() - expected.getBlue()) });
                EXPECT_EQ (pixel.getAlpha(), 255);
                ++checked;
            }
        // More than 50 interior ceiling cells must be checked, each within 1 per channel, so
        // rounding is the only difference allowed.
        EXPECT_GT (checked, 50);
        EXPECT_LE (worst, 1);
    }
}

TEST_F (SurfaceLayerView, TheLayerIsTexturedLitAndClearedJustOutsideTheOpening)
{
    showTextures (0);
    paint();
    const auto& image = layer().getSurfaceImage();
    const auto opening = view->getFaces()[kFaceFront];
    // The opening's corners are widened to whole pixels: floor on the left and top, ceil on the
    // right and bottom.
    const int left = (int) std::floor (opening[0].x), right = (int) std::ceil (opening[1].x);
    const int top = (int) std::floor (opening[2].y), bottom = (int) std::ceil (opening[0].y);
    // This guards that there is room left of the opening to test a pixel.
    ASSERT_GT (left, 4);
    EXPECT_EQ (image.getPixelAt (left - 2, (top + bottom) / 2).getAlpha(), 0);
    // Just outside the opening, 2 px to the left and 3 px above, the layer is fully transparent.
    EXPECT_EQ (image.getPixelAt ((left + right) / 2, top - 3).getAlpha(), 0);

    // The floor near the front shows boards: many different colours along one row.
    std::set<juce::uint32> colours;
    for (int x = left + 20; x < right - 20; ++x)
        colours.insert (image.getPixelAt (x, bottom - 6).getARGB());
    // A row 6 px above the opening's bottom, taken 20 px in from each side, must hold more than 40
    // distinct colours.
    EXPECT_GT (colours.size(), 40u);
    // A 7 px grid over the opening's interior must be fully opaque.
    for (int y = top + 1; y < bottom - 1; y += 7)
        for (int x = left + 1; x < right - 1; x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
}

TEST_F (SurfaceLayerView, APanelCountChangeCrossFadesFor150MsAndNotUnderReducedMotion)
{
    showTextures (3);
    automate (ids::kRoomWidthM, 5.9f);
    // At 5.9 m the back wall carries 3 panels, and automate lets that layout settle without a
    // fade.
    EXPECT_EQ (layer().getPanelLayout().walls[0].count, 3);

    bridge.setParameterValue (ids::kRoomWidthM, 6.1f);
    view->tick();
    paint();
    // Setting 6.1 m and ticking gives 4 panels; after the paint the fade starts at 0 and the
    // previous arrangement is kept for the cross-fade.
    EXPECT_EQ (layer().getPanelLayout().walls[0].count, 4);
    EXPECT_EQ (layer().getPanelLayout().fades[0], 0.0);
    EXPECT_NE (layer().getPanelLayout().walls[0].current.previous, nullptr);
    int renders = layer().getRenderCount();
    for (double ms : { 50.0, 100.0 })
    {
        timeMs += 50.0;
        paint();
        // Each 50 ms step raises the fade by a third of its 150 ms: 50/150, then 100/150.
        EXPECT_NEAR (layer().getPanelLayout().fades[0], ms / 150.0, 1e-9);
        EXPECT_EQ (layer().getRenderCount(), ++renders); // every frame of the fade renders
    }
    advance (60.0);
    // After 60 ms more, 160 ms in all, the fade is clamped at 1.
    EXPECT_EQ (layer().getPanelLayout().fades[0], 1.0);
    advance (200.0);
    renders = layer().getRenderCount();
    paint();
    // Once the fade has settled and time has passed, a paint renders nothing new.
    EXPECT_EQ (layer().getRenderCount(), renders); // settled: the cache holds

    view->setReducedMotion (true);
    automate (ids::kRoomWidthM, 7.6f);
    EXPECT_EQ (layer().getPanelLayout().walls[0].count, 5);
    // Under reduced motion, a change to 7.6 m gives 5 panels with the fade already at 1.
    EXPECT_EQ (layer().getPanelLayout().fades[0], 1.0);
}

TEST_F (SurfaceLayerView, UntilALooksTexturesExistTheViewPaintsPlainFacesAndRendersNothing)
{
    // Texture readiness for a look outlasts a single test in the process, so this check only holds
    // when no earlier test built look 1.
    if (surfaceTexturesReady (1))
        GTEST_SKIP() << "plaster was built earlier in this process";
    bridge.setParameterValue (ids::kSurfaces, 1.0f);
    view->tick();
    // A layer made outside the view shows the readiness rule without the view's own background
    // build.
    SurfaceLayer layerWithoutBuild;
    EXPECT_FALSE (layerWithoutBuild.isShowingTextures (1));
    paint();
    EXPECT_FALSE (layer().isShowingTextures (1));
    EXPECT_EQ (layer().getRenderCount(), 0);

    prepareSurfaceTextures (1);
    EXPECT_TRUE (layerWithoutBuild.refreshTextureReadiness());
    // refreshTextureReadiness returns true only on the call that first sees the built textures.
    EXPECT_FALSE (layerWithoutBuild.refreshTextureReadiness()); // noticed once
    layer().refreshTextureReadiness();
    paint();
    EXPECT_EQ (layer().getRenderCount(), 1);
}

// A view opened again on the same room and size takes the closed view's finished layer: the same
// picture, nothing rendered; another room renders as usual.
TEST_F (SurfaceLayerView, AViewOpenedAgainTakesTheClosedViewsLayer)
{
    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        showTextures (3);
        const auto before = paint (scale);
        ASSERT_GT (layer().getRenderCount(), 0);

        // The old view is closed by replacing it; the new one gets the same clock and size, so its
        // room and size match the closed view's.
        view = std::make_unique<RoomView> (bridge);
        view->setClock ([this] { return timeMs; });
        view->setSize (1048, 394);
        layer().refreshTextureReadiness();
        const auto again = paint (scale);
        // The new view's layer was handed over: nothing rendered, and below, every pixel equals
        // the picture painted before.
        EXPECT_EQ (layer().getRenderCount(), 0);
        ASSERT_TRUE (layer().isShowingTextures (3));
        int differing = 0;
        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                differing += before.getPixelAt (x, y) != again.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);

        // Only one view takes it; a wider room renders.
        view = std::make_unique<RoomView> (bridge);
        view->setClock ([this] { return timeMs; });
        view->setSize (1048, 394);
        layer().refreshTextureReadiness();
        paint (scale);
        // The view just closed was the one that took the layer, so it hands it on again; only the
        // room edit that follows makes this view render.
        EXPECT_EQ (layer().getRenderCount(), 0); // handed over again by the view just closed
        bridge.setParameterValue (ids::kRoomWidthM, bridge.getParameterValue (ids::kRoomWidthM) + 1.0f);
        view->tick();
        paint (scale);
        EXPECT_EQ (layer().getRenderCount(), 1);
    }
}

// The backdrop blended into the layer gives the pixels the renderer gives drawing it over the layer.
TEST (SurfaceLayerBackdrop, BlendedInItGivesThePixelsOfDrawingItOver)
{
    const RoomSize room { 6.0, 7.0, 3.0 };
    for (const int surface : { 0, 3 })
        for (const double scale : { 1.0, 1.5 })
        {
            SCOPED_TRACE (surface);
            SCOPED_TRACE (scale);
            prepareSurfaceTextures (surface);
            // The frame is fitted to the same view size the fixture views use, for each look and
            // scale.
            auto frame = SurfaceLayer::Frame::fitted (room, 1048.0f, 394.0f, scale, surface);
            frame.nowMs = 1.0e6;
            bool repaint = false;

            SurfaceLayer plain, blended;
            ASSERT_TRUE (plain.update (frame, repaint));
            // A layer updated without a backdrop holds none; the same frame with a backdrop from
            // the cache blends it in.
            EXPECT_FALSE (plain.hasBackdrop());
            BackdropCache backdrops;
            frame.backdrop = backdrops.get (frame.viewWidth, frame.viewHeight, (float) scale);
            ASSERT_TRUE (blended.update (frame, repaint));
            ASSERT_TRUE (blended.hasBackdrop());

            // Drawn over the plain layer, inside the rendered area, as the view did before.
            auto drawn = plain.getSurfaceImage().createCopy();
            {
                juce::Graphics g (drawn);
                // The reference draws the backdrop over a copy of the plain layer with
                // juce::Graphics.
                g.drawImageAt (frame.backdrop, 0, 0);
            }
            const auto& mine = blended.getSurfaceImage();
            ASSERT_EQ (mine.getWidth(), drawn.getWidth());
            int opaque = 0;
            // Every third pixel where the plain layer is opaque must match exactly, and there must
            // be more than 10000 such samples.
            for (int y = 0; y < mine.getHeight(); y += 3)
                for (int x = 0; x < mine.getWidth(); x += 3)
                    if (plain.getSurfaceImage().getPixelAt (x, y).getAlpha() == 255)
                    {
                        ++opaque;
                        ASSERT_EQ (mine.getPixelAt (x, y).getARGB(), drawn.getPixelAt (x, y).getARGB()) << x << ", " << y;
                    }
            EXPECT_GT (opaque, 10000);

            // Another backdrop (another size) renders the layer again, without it.
            const auto renders = blended.getRenderCount();
            // A backdrop for a view 2 px wider no longer fits the frame, so the layer renders
            // again without it and matches the plain layer.
            frame.backdrop = backdrops.get (frame.viewWidth + 2.0f, frame.viewHeight, (float) scale);
            ASSERT_TRUE (blended.update (frame, repaint));
            EXPECT_EQ (blended.getRenderCount(), renders + 1);
            EXPECT_FALSE (blended.hasBackdrop());
            EXPECT_EQ (blended.getSurfaceImage().getPixelAt (mine.getWidth() / 2, mine.getHeight() - 10).getARGB(),
                       plain.getSurfaceImage().getPixelAt (mine.getWidth() / 2, mine.getHeight() - 10).getARGB());
        }
}
} // namespace
