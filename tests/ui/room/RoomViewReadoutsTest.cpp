// What the room view writes and draws over its picture, through a real processor: the dimension
// line (final numbers during a transition), the tooltips of the hovered kinds, the drag readout,
// the dimension labels, the captions, and the rays: computed and drawn only while reflections show
// and the view is live.

#include "support/RoomViewFixture.h"

#include "plugin/ParameterIds.h"
#include "ui/PaletteProvider.h"
#include "ui/room/HandleTarget.h"
#include "ui/room/ReflectionRays.h"
#include "ui/room/RoomTexts.h"

namespace
{
using namespace qv::room::ui;
using qv::room::locale::Units;
using qv::test::RoomViewFixture;
namespace ids = qv::room::ids;

using RoomViewReadouts = RoomViewFixture;

// Builds the expected texts from UTF-8 bytes so that the byte escapes in the literals are read as
// UTF-8 characters and compare equal to the view's own strings.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

TEST_F (RoomViewReadouts, TheDimensionLineFollowsTheUnitsAndShowsTheFinalRoomDuringATransition)
{
    // Before any unit change the line is metric with one decimal per side, for the room the
    // fixture starts with.
    EXPECT_EQ (view->getDimensionsText(), utf8 ("6.0 \xc3\x97 7.0 \xc3\x97 3.0 m"));
    view->setUnits (Units::imperial);
    paint();
    EXPECT_EQ (view->getDimensionsText(), utf8 ("19\xe2\x80\xb2 8\xe2\x80\xb3 \xc3\x97 23\xe2\x80\xb2 0\xe2\x80\xb3 \xc3\x97 9\xe2\x80\xb2 10\xe2\x80\xb3"));
    // Metric is restored before the transition, so the later comparison with formatDimensions uses
    // metric on both sides.
    view->setUnits (Units::metric);

    // Loading a preset and ticking once starts the animated transition; the assert makes sure one
    // is running before it is timed.
    bridge.loadFactoryPreset (5);
    view->tick();
    ASSERT_TRUE (view->isTransitionActive());
    // Advancing the fixture clock by 50 ms and ticking again leaves the transition still running,
    // so the shown room lies between the old room and the new one.
    timeMs += 50.0;
    view->tick();
    paint();
    ASSERT_TRUE (view->isTransitionActive());
    // The shown preview's width differs from the target preview's width, which proves the texts
    // below are read in the middle of a transition.
    EXPECT_NE (view->getShownPreview().params.widthM, view->getPreview().params.widthM);
    // The line is formatted from the target preview, not from the shown one, so it already reads
    // the final room while the picture still moves.
    EXPECT_EQ (view->getDimensionsText(), formatDimensions (view->getPreview().size(), Units::metric));
    // The handle target at index 4 also reads the target width, after its label.
    EXPECT_EQ (view->getHandleTarget (4)->getValueText(), "Room width " + lengthText (view->getPreview().size().width, Units::metric));
}

TEST_F (RoomViewReadouts, TooltipsOfTheHoveredKinds)
{
    move (onFace (kFaceFloor, 0.1f, 0.15f));
    // The assert makes sure that the chosen floor point hovers the floor itself before its tooltip
    // is checked.
    ASSERT_EQ (view->getHoverKind(), kFloor);
    EXPECT_EQ (view->getTooltip(), "Click to place the listener here");

    move (markerOf (kListener));
    EXPECT_EQ (view->getTooltip(), "Listener");
    move (markerOf (kSource));
    // Only the opening words of the source tooltip are checked.
    EXPECT_TRUE (view->getTooltip().startsWith ("Moves where the room"));

    bridge.setSourceLock (true);
    // Advancing 40 ms after the lock lets the view take in the change, so the next hover over the
    // source marker reports the locked kind.
    advance (40.0);
    move (markerOf (kSource));
    ASSERT_EQ (view->getHoverKind(), kLockedSource);
    EXPECT_EQ (view->getTooltip(), utf8 ("Source locked \xc2\xb7 unlock it in More"));
    paint();
    // After a paint, the handle target at index 2 appends the lock to its value text.
    EXPECT_TRUE (view->getHandleTarget (2)->getValueText().endsWith (" (locked)"));

    // No tooltip during a drag.
    const auto listener = markerOf (kListener);
    move (listener);
    // Pressing on the listener starts a drag, and while it lasts the tooltip stays empty.
    press (listener);
    EXPECT_EQ (view->getTooltip(), juce::String());
    release (listener);
}

TEST_F (RoomViewReadouts, ADragShowsItsReadoutBesideThePointer)
{
    const auto& pal = getPalette (view.get());
    const auto listener = markerOf (kListener);
    move (listener);
    press (listener);
    const auto to = listener + juce::Point<float> (-60.0f, -20.0f);
    dragTo (to);
    const auto image = paint();
    // The bubble's top left is at the pointer + (14, 16); its fill is the surface colour.
    const auto inside = (to + juce::Point<float> (18.0f, 22.0f)).roundToInt();
    EXPECT_LE (qv::test::channelDistance (image.getPixelAt (inside.x, inside.y), pal.surface), 2);
    release (to);
    // After the release the same pixel must differ from the surface colour by more than 6, so the
    // bubble is gone rather than merely close in colour.
    EXPECT_GT (qv::test::channelDistance (paint().getPixelAt (inside.x, inside.y), pal.surface), 6) << "no bubble after the release";
}

TEST_F (RoomViewReadouts, HoveringAWallLabelsTheDimensionsAndDraggingTheCeilingOnlyTheHeight)
{
    // A paint with nothing hovered is the reference for both label pixels.
    const auto plain = paint();
    move (onFace (kFaceRight, 0.5f, 0.5f));
    ASSERT_EQ (view->getHoverKind(), kRightWall);
    const auto hovered = paint();

    // The test projects the same room points at scale 1 to find where the pills are drawn.
    const auto proj = makeProjection (view->getCamera(), view->getWidth(), 1.0);
    const auto room = view->getPreview().size();
    const auto width = projectPoint (proj, { 0.0, 0.0, 0.5 });
    const auto height = projectPoint (proj, { 0.0, room.height, 0.6 });
    // The width pill's centre is 16 px above its projected point but never lower than 26 px above
    // the bottom edge; the pixel tested is 8 px above that centre.
    const juce::Point<int> widthLabel ((int) width.x, (int) std::min (width.y - 16.0, view->getHeight() - 26.0) - 8);
    // The height pill's centre is 18 px below its projected point on the top edge but never closer
    // than 26 px to the top; for example, a point at y = 2 gives centre 26 and test row 18.
    const juce::Point<int> heightLabel ((int) height.x, (int) std::max (height.y + 18.0, 26.0) - 8);
    // Both pills are drawn (a dark fill 8 px above each centre) while the wall is only hovered.
    EXPECT_GT (qv::test::channelDistance (plain.getPixelAt (widthLabel.x, widthLabel.y), hovered.getPixelAt (widthLabel.x, widthLabel.y)), 10);
    EXPECT_GT (qv::test::channelDistance (plain.getPixelAt (heightLabel.x, heightLabel.y), hovered.getPixelAt (heightLabel.x, heightLabel.y)), 10);

    const auto ceiling = onFace (kFaceCeiling, 0.5f, 0.5f);
    move (ceiling);
    press (ceiling);
    const auto dragged = paint();
    // While the ceiling is dragged only the height pill shows: its pixel changes, while the width
    // pill's pixel stays within 3 of the plain picture.
    EXPECT_GT (qv::test::channelDistance (plain.getPixelAt (heightLabel.x, heightLabel.y), dragged.getPixelAt (heightLabel.x, heightLabel.y)), 10);
    EXPECT_LE (qv::test::channelDistance (plain.getPixelAt (widthLabel.x, widthLabel.y), dragged.getPixelAt (widthLabel.x, widthLabel.y)), 3);
    release (ceiling);
}

TEST_F (RoomViewReadouts, CaptionsStackAtTheBottomRight)
{
    // The largest change inside the right-hand 200 px of a caption's 15 px band.
    const auto bandChange = [this] (const juce::Image& a, const juce::Image& b, int band) {
        int worst = 0;
        // Band 0 is the lowest band, with its top 25 px above the bottom edge, and each next band
        // is 15 px higher; at a view height of 394, band 0 covers rows 369 to 383 and band 1
        // covers rows 354 to 368.
        const int top = view->getHeight() - 25 - 15 * band;
        for (int y = top; y < top + 15; ++y)
            for (int x = view->getWidth() - 200; x < view->getWidth() - 10; ++x)
                worst = std::max (worst, qv::test::channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)));
        return worst;
    };
    const auto bare = paint();
    view->setShowReflections (true);
    const auto rays = paint();
    // Showing reflections puts a caption in the lowest band and leaves the band above untouched.
    EXPECT_GT (bandChange (bare, rays, 0), 60);
    EXPECT_EQ (bandChange (bare, rays, 1), 0);

    automate (ids::kSurfaces, 3.0f);
    const auto both = paint();
    // With surfaces set to 3 a second caption appears, stacked in band 1 above the one already in
    // band 0.
    EXPECT_GT (bandChange (bare, both, 1), 60);
    view->setShowReflections (false);
    const auto panelsOnly = paint();
    EXPECT_GT (bandChange (bare, panelsOnly, 0), 60);
    // With reflections hidden the remaining caption moves down to band 0 and band 1 clears, so
    // captions fill the bands from the bottom without gaps.
    EXPECT_EQ (bandChange (bare, panelsOnly, 1), 0);
}

TEST_F (RoomViewReadouts, RaysAreComputedAndDrawnOnlyWhileShownAndLive)
{
    const int before = view->getRaysComputedCount();
    const auto off = paint();
    // A paint with reflections hidden leaves the count of ray computations unchanged.
    EXPECT_EQ (view->getRaysComputedCount(), before);

    view->setShowReflections (true);
    const auto on = paint();
    // The first paint with reflections shown computes the rays exactly once.
    EXPECT_EQ (view->getRaysComputedCount(), before + 1);

    // The floor ray's reflection dot.
    const auto room = view->getPreview();
    const auto proj = makeProjection (view->getCamera(), view->getWidth(), 1.0);
    const auto rays = firstReflectionRays (room);
    // The rays are computed here from the same preview, and the second point of ray 4's path is
    // projected to find a pixel that must change once the rays are drawn.
    const auto dot = projectScenePoint (proj, room.size(), rays[4].path[1]);
    EXPECT_GT (qv::test::channelDistance (off.getPixelAt ((int) std::lround (dot.x), (int) std::lround (dot.y)),
                                          on.getPixelAt ((int) std::lround (dot.x), (int) std::lround (dot.y))),
               8);

    view->setHeld (true);
    paint();
    // While the view is held, a paint computes no rays even though reflections are still shown.
    EXPECT_EQ (view->getRaysComputedCount(), before + 1);
    view->setHeld (false);
    view->setShowReflections (false);
    paint();
    // After the hold ends, hiding reflections also keeps the paint from computing rays.
    EXPECT_EQ (view->getRaysComputedCount(), before + 1);
}
} // namespace
