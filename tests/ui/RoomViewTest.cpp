// The room view on a real processor with an injected clock: preset transitions and what may not
// animate, the hint's fade, the pictures it paints (bypassed, held, hover and drag tints) and an
// empty view.

#include "support/RoomViewFixture.h"

#include "plugin/ParameterIds.h"
#include "ui/PaletteProvider.h"
#include "ui/room/SurfaceChip.h"

namespace
{
using namespace qv::room::ui;
using qv::test::RoomViewFixture;
namespace ids = qv::room::ids;

using RoomViewState = RoomViewFixture;
using RoomViewPicture = RoomViewFixture;

// Reads the room as drawn, which lags getPreview while a transition runs.
double shownWidth (const RoomView& v)
{
    return v.getShownPreview().params.widthM;
}

// The faces a camera fitted to `room` gives in the test's view.
ProjectedFaces facesFittedTo (const RoomSize& room)
{
    return projectRoomFaces (makeProjection (fitCamera (room, 1048, 394, 1.0), 1048, 1.0), room);
}

// Compares all 6 faces x 4 corners of the projected faces to 1e-9, reporting the face and corner
// on failure.
void expectSameFaces (const ProjectedFaces& a, const ProjectedFaces& b)
{
    for (size_t f = 0; f < 6; ++f)
        for (size_t k = 0; k < 4; ++k)
        {
            EXPECT_NEAR (a[f][k].x, b[f][k].x, 1e-9) << "face " << f << " corner " << k;
            EXPECT_NEAR (a[f][k].y, b[f][k].y, 1e-9) << "face " << f << " corner " << k;
        }
}

TEST_F (RoomViewState, APresetLoadEasesTheDrawnRoomAndItsHitFacesOver150Ms)
{
    const double from = shownWidth (*view);
    ASSERT_DOUBLE_EQ (from, 6.0);
    bridge.loadFactoryPreset (3); // Live Room: 11 x 9 x 4.2 m
    view->tick();
    ASSERT_TRUE (view->isTransitionActive());
    EXPECT_DOUBLE_EQ (view->getPreview().params.widthM, 11.0); // record A is the final room at once
    EXPECT_DOUBLE_EQ (shownWidth (*view), from);

    advance (75.0);
    const double to = 11.0;
    EXPECT_NEAR (shownWidth (*view), from + 0.875 * (to - from), 1e-9);
    EXPECT_NEAR (view->getShownPreview().params.heightM, 3.0 + 0.875 * (4.2 - 3.0), 1e-6);
    // The camera and the faces the hit test reads follow the room that is drawn.
    expectSameFaces (view->getFaces(), facesFittedTo (view->getShownPreview().size()));

    advance (74.0);
    EXPECT_TRUE (view->isTransitionActive());
    advance (1.0);
    EXPECT_FALSE (view->isTransitionActive());
    EXPECT_DOUBLE_EQ (shownWidth (*view), 11.0);
    expectSameFaces (view->getFaces(), facesFittedTo (view->getPreview().size()));
}

// The second load starts from the 10.375 m on screen, not from 11 m. After 75 ms the width is
// 10.375 + 0.875 × 3.625 ≈ 13.55 m, and after 150 ms it is 14 m.
TEST_F (RoomViewState, ASecondLoadMidTransitionStartsFromTheRoomShown)
{
    bridge.loadFactoryPreset (3); // 11 m wide
    view->tick();
    advance (75.0);
    const double shown = shownWidth (*view);
    EXPECT_NEAR (shown, 6.0 + 0.875 * 5.0, 1e-9);

    bridge.loadFactoryPreset (5); // Small Hall: 14 m wide
    view->tick();
    ASSERT_TRUE (view->isTransitionActive());
    EXPECT_NEAR (shownWidth (*view), shown, 1e-9);
    advance (75.0);
    EXPECT_NEAR (shownWidth (*view), shown + 0.875 * (14.0 - shown), 1e-9);
    advance (75.0);
    EXPECT_DOUBLE_EQ (shownWidth (*view), 14.0);
}

// Clearing the view's own clock makes it follow the ManualClock created here, so only this clock's
// advances move the transition.
TEST_F (RoomViewState, WithoutAClockOfItsOwnTheViewReadsTheEditorsClock)
{
    qv::room::ui::ManualClock clock (5000.0);
    view->setClock ({});
    paint();
    bridge.loadFactoryPreset (3);
    view->tick();
    clock.advanceBy (75.0);
    view->tick();
    EXPECT_NEAR (shownWidth (*view), 6.0 + 0.875 * 5.0, 1e-9);
    clock.advanceBy (75.0);
    view->tick();
    EXPECT_FALSE (view->isTransitionActive());
}

// A gesture edit sets the width to 12 so that undo and redo have a step to move between.
TEST_F (RoomViewState, ReducedMotionAndEditsUndoRedoAutomationShowTheNewRoomAtTheNextTick)
{
    // Automation, undo and redo never animate.
    automate (ids::kRoomWidthM, 9.0f);
    EXPECT_FALSE (view->isTransitionActive());
    EXPECT_DOUBLE_EQ (shownWidth (*view), 9.0);
    {
        const GestureScope scope (bridge, { ids::kRoomWidthM });
        bridge.setParameterValue (ids::kRoomWidthM, 12.0f);
    }
    view->tick();
    EXPECT_FALSE (view->isTransitionActive());
    EXPECT_DOUBLE_EQ (shownWidth (*view), 12.0);
    bridge.undo();
    view->tick();
    EXPECT_FALSE (view->isTransitionActive());
    EXPECT_DOUBLE_EQ (shownWidth (*view), 9.0);
    bridge.redo();
    view->tick();
    EXPECT_FALSE (view->isTransitionActive());
    EXPECT_DOUBLE_EQ (shownWidth (*view), 12.0);

    // Under reduced motion a preset load shows at once too, and the camera snaps to the new fit.
    view->setReducedMotion (true);
    // Small Hall is 14 x 20 x 8 m, the room the faces are checked against after the paint.
    bridge.loadFactoryPreset (5);
    view->tick();
    EXPECT_FALSE (view->isTransitionActive());
    EXPECT_DOUBLE_EQ (shownWidth (*view), 14.0);
    paint();
    expectSameFaces (view->getFaces(), facesFittedTo ({ 14.0, 20.0, 8.0 }));
}

// Automating a 6 m height settles the camera at its farther fit straight away. A host change back
// to 3 m then eases the camera: the paint starts the easing, half-way it is 87.5% of the way back,
// and at 150 ms it is at the old distance.
TEST_F (RoomViewState, AfterARoomChangeTheCameraEasesToTheNewFitIn150Ms)
{
    const auto before = view->getCamera();
    automate (ids::kRoomHeightM, 6.0f); // a taller room needs a farther camera
    const auto target = fitCamera ({ 6.0, 7.0, 6.0 }, 1048, 394, 1.0);
    ASSERT_GT (target.distance, before.distance);
    EXPECT_DOUBLE_EQ (view->getCamera().distance, target.distance); // settled by automate

    auto* p = bridge.getParameter (ids::kRoomHeightM);
    p->setValueNotifyingHost (p->convertTo0to1 (3.0f));
    view->tick();
    paint(); // the easing starts here
    advance (75.0);
    EXPECT_NEAR (view->getCamera().distance, target.distance + 0.875 * (before.distance - target.distance), 1e-9);
    advance (75.0);
    EXPECT_DOUBLE_EQ (view->getCamera().distance, before.distance);
}

// The hint stays fully visible until the first edit. Then it fades by 1/20 per tick: 19 ticks
// leave 1 - 19/20 = 0.05 and the 20th leaves 0. The reload checks that hint_seen is read back from
// the stored preferences.
TEST_F (RoomViewState, TheHintFadesOverTwentyTicksAfterTheFirstEdit)
{
    EXPECT_FLOAT_EQ (view->getHintAlpha(), 1.0f);
    view->tick();
    EXPECT_FLOAT_EQ (view->getHintAlpha(), 1.0f); // nothing edited yet

    auto* chip = view->getSurfaceChip (2);
    ASSERT_NE (chip, nullptr);
    chip->mouseUp (qv::test::mouseEventAt (*chip, chip->getLocalBounds().getCentre().toFloat()));
    EXPECT_FLOAT_EQ (value (ids::kSurfaces), 2.0f);
    EXPECT_TRUE (sandbox.prefs().getHintSeen());
    sandbox.prefs().reload();
    EXPECT_TRUE (sandbox.prefs().getHintSeen()) << "hint_seen is stored in the file";

    for (int i = 0; i < 19; ++i)
        view->tick();
    EXPECT_GT (view->getHintAlpha(), 0.0f);
    EXPECT_NEAR (view->getHintAlpha(), 0.05f, 1e-5f);
    view->tick();
    EXPECT_EQ (view->getHintAlpha(), 0.0f);
}

// With reduced motion, the first edit removes the hint at the next tick, and a view built after
// hint_seen is set starts with it hidden.
TEST_F (RoomViewState, UnderReducedMotionTheHintGoesAtTheNextTickAndASeenHintNeverShows)
{
    view->setReducedMotion (true);
    press (onFace (kFaceBack, 0.1f, 0.9f));
    release (onFace (kFaceBack, 0.1f, 0.9f));
    view->tick();
    EXPECT_EQ (view->getHintAlpha(), 0.0f);

    RoomView another (bridge);
    EXPECT_EQ (another.getHintAlpha(), 0.0f);
}

// The chip at index 3 is selected and the others are not. The first chip sits at x = 14, y = 394 -
// 42 = 352, and the next starts 8 px after its right edge.
TEST_F (RoomViewState, TheChipOfTheCurrentSurfaceIsSelectedAtTheNextTick)
{
    automate (ids::kSurfaces, 3.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (dynamic_cast<SurfaceChip*> (view->getSurfaceChip (i))->isSelected(), i == 3) << i;
    // Laid out left to right along the bottom, 30 px high, 42 px above the bottom edge.
    const auto first = view->getSurfaceChip (0)->getBounds();
    EXPECT_EQ (first.getX(), 14);
    EXPECT_EQ (first.getY(), 394 - 42);
    EXPECT_EQ (view->getSurfaceChip (1)->getX(), first.getRight() + 8);
}

// ---- pictures

bool insideRoundedClip (const juce::Image& image, int x, int y)
{
    // Pixel centres are tested against a 5 px rounded rectangle inset by 1 px, so the anti-aliased
    // border and the corners are left out.
    juce::Path clip;
    clip.addRoundedRectangle (image.getBounds().toFloat().reduced (1.0f), 5.0f);
    return clip.contains ((float) x + 0.5f, (float) y + 0.5f);
}

// Sampling every third pixel gives 350 x 132 = 46,200 points on the 1048 x 394 image, so more than
// 40,000 inside the clip means nearly all of them were checked. Each must have an alpha within 1
// of 86, while the corner pixel outside the clip stays transparent.
TEST_F (RoomViewPicture, BypassedEveryPixelInsideTheClipHasAlpha86)
{
    view->setBypassed (true);
    const auto image = paint(); // the view alone: the chips keep their own look
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    int checked = 0, worst = 0;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            if (insideRoundedClip (image, x, y))
            {
                worst = std::max (worst, std::abs (image.getPixelAt (x, y).getAlpha() - 86));
                ++checked;
            }
    EXPECT_GT (checked, 40000);
    EXPECT_LE (worst, 1);
}

// While held, the view drops hover and its tooltip, hides the chips, takes no clicks, and paints
// within 26 of the background colour. Inside a parent it is drawn from a cached image, which must
// match a fresh paint after a width change; releasing the hold removes the cache and restores the
// tooltip.
TEST_F (RoomViewPicture, HeldTheRoomIsVeiledTheChipsHiddenAndTheTooltipEmpty)
{
    view->setTooltip ("room");
    move (onFace (kFaceBack, 0.1f, 0.9f));
    view->setHeld (true);
    EXPECT_EQ (view->getHoverKind(), kNothing);
    EXPECT_EQ (view->getTooltip(), juce::String());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (view->getSurfaceChip (i)->isVisible());
    bool clicks = true, childClicks = true;
    view->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    const auto background = getPalette (view.get()).background;
    const auto check = [&] (const juce::Image& image) {
        int worst = 0;
        for (int y = 0; y < image.getHeight(); y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
                if (insideRoundedClip (image, x, y))
                    worst = std::max (worst, qv::test::channelDistance (image.getPixelAt (x, y), background));
        return worst;
    };
    EXPECT_LE (check (paint()), 26);

    // In its parent the view is drawn from the held image, which follows a change of the room.
    juce::Component parent;
    parent.setSize (view->getWidth(), view->getHeight());
    parent.addAndMakeVisible (*view);
    EXPECT_NE (view->getCachedComponentImage(), nullptr);
    EXPECT_LE (check (parent.createComponentSnapshot (parent.getLocalBounds())), 26);
    automate (ids::kRoomWidthM, 15.0f);
    EXPECT_TRUE (qv::test::sameImages (parent.createComponentSnapshot (parent.getLocalBounds()), paint()));
    parent.removeChildComponent (view.get());

    view->setHeld (false);
    EXPECT_EQ (view->getCachedComponentImage(), nullptr);
    EXPECT_TRUE (view->getSurfaceChip (0)->isVisible());
    EXPECT_EQ (view->getTooltip(), "room");
}

// The hover tint rises by 0.29 per 23.2 ms, 0.0125 per ms, up to the 0.58 hover level and holds
// there. At that rate a drag reaches 1 in 80 ms. After the release, the tint fades over 150 ms, so
// 100 ms leaves 1 - 100/150 ≈ 0.333.
TEST_F (RoomViewPicture, AHoveredWallIsTintedAndTheTintFollowsHoverDragAndRelease)
{
    const auto spot = onFace (kFaceBack, 0.12f, 0.9f);
    const auto plain = paint();
    move (spot);
    ASSERT_EQ (view->getHoverKind(), kBackWall);
    EXPECT_EQ (view->getTooltip(), juce::String()); // the hover texts come with the captions

    paint();
    EXPECT_EQ (view->getFaceHighlight (kBackWall), 0.0f);
    advance (23.2);
    EXPECT_NEAR (view->getFaceHighlight (kBackWall), 0.29f, 1e-4f);
    advance (23.2);
    EXPECT_NEAR (view->getFaceHighlight (kBackWall), 0.58f, 1e-6f);
    advance (30.0);
    EXPECT_NEAR (view->getFaceHighlight (kBackWall), 0.58f, 1e-6f); // the hover level holds
    EXPECT_EQ (view->getFaceHighlight (kLeftWall), 0.0f);

    const auto tinted = paint();
    const int sx = (int) spot.x, sy = (int) spot.y;
    const auto accent = getPalette (view.get()).accent;
    EXPECT_GE (qv::test::channelDistance (plain.getPixelAt (sx, sy), tinted.getPixelAt (sx, sy)), 3);
    EXPECT_LT (qv::test::channelDistance (tinted.getPixelAt (sx, sy), accent),
               qv::test::channelDistance (plain.getPixelAt (sx, sy), accent));

    // Dragging raises it to 1 (from 0 that takes 80 ms); leaving after the release fades it in 150 ms.
    press (spot);
    advance (20.0);
    EXPECT_LT (view->getFaceHighlight (kBackWall), 1.0f);
    advance (60.0);
    EXPECT_EQ (view->getFaceHighlight (kBackWall), 1.0f);
    release (spot);
    view->mouseExit (event (spot));
    paint();
    advance (100.0);
    EXPECT_NEAR (view->getFaceHighlight (kBackWall), 1.0f - 100.0f / 150.0f, 1e-5f);
    advance (50.0);
    EXPECT_EQ (view->getFaceHighlight (kBackWall), 0.0f);

    // Under reduced motion the tint switches at once.
    view->setReducedMotion (true);
    move (spot);
    paint();
    EXPECT_NEAR (view->getFaceHighlight (kBackWall), 0.58f, 1e-6f);
}

// Once the floor has been hovered for 80 ms, the pixel 6 px right of the handle point must differ
// by at least 20 from the picture before the hover.
TEST_F (RoomViewPicture, HoveringTheFloorLightsTheListenerAndShowsItsHeightHandle)
{
    const auto floor = onFace (kFaceFloor, 0.1f, 0.15f);
    const auto before = paint();
    move (floor);
    ASSERT_EQ (view->getHoverKind(), kFloor);
    advance (80.0);
    const auto after = paint();
    const auto handle = view->getAnchors().listenerHandle.toInt();
    // The handle's dark disc is drawn around its point.
    EXPECT_GE (qv::test::channelDistance (before.getPixelAt (handle.x + 6, handle.y), after.getPixelAt (handle.x + 6, handle.y)), 20);
}

// A view that was never sized paints nothing and has no valid camera, yet its faces stay finite
// with positive depth after a mouse move. A zero-width view stays invalid through a paint and a
// tick, and resizing it back gives the fitted 6 x 7 x 3 m faces.
TEST_F (RoomViewPicture, AnEmptyViewPaintsNothingAndDividesByNothing)
{
    RoomView fresh (bridge);
    fresh.setClock ([this] { return timeMs; });
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (image);
        fresh.paint (g); // never sized: nothing
    }
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);
    EXPECT_FALSE (fresh.isCameraValid());
    fresh.mouseMove (qv::test::mouseEventAt (fresh, { 5.0f, 5.0f }));
    for (const auto& face : fresh.getFaces())
        for (const auto& c : face)
            EXPECT_TRUE (std::isfinite (c.x) && std::isfinite (c.y) && c.depth > 0.0);

    view->setSize (0, 394);
    EXPECT_FALSE (view->isCameraValid());
    paint();
    view->tick();
    EXPECT_FALSE (view->isCameraValid());
    view->setSize (1048, 394);
    paint();
    EXPECT_TRUE (view->isCameraValid());
    expectSameFaces (view->getFaces(), facesFittedTo ({ 6, 7, 3 }));
}
} // namespace
