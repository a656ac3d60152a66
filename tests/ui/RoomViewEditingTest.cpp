// Editing the room with the mouse, synthetic events on a real processor: wall, ceiling and depth
// drags with their limits, the listener and the source moved under the placement rule, the floor
// click, the locked source, and one undo step per gesture.

#include "support/RoomViewFixture.h"

#include "plugin/ParameterIds.h"
#include "ui/room/RoomPlacement.h"

#include <cmath>

namespace
{
using namespace qv::room::ui;
using qv::test::RoomViewFixture;
namespace ids = qv::room::ids;

using RoomViewEditing = RoomViewFixture;

// Depth grows exponentially with the pointer: 400 px up multiplies it by 12.5, taking 2 m to 25 m.
// So depth = 2 × 12.5^(dy / 400); half-way, at 200 px, that is 2 × √12.5 ≈ 7.07 m.
TEST_F (RoomViewEditing, TheBackWallDragged400PxUpMakesA2MRoom25MDeepInOneUndoStep)
{
    // Automation sets the start depth without leaving an undo step, as the assert below checks.
    automate (ids::kRoomDepthM, 2.0f);
    ASSERT_FALSE (bridge.canUndo());
    // Whole pixels, as a real pointer reports them.
    const auto start = onFace (kFaceBack, 0.1f, 0.85f).roundToInt().toFloat();
    move (start);
    ASSERT_EQ (view->getHoverKind(), kBackWall);

    press (start);
    EXPECT_TRUE (processor.getHistory().isEditOpen());
    for (int i = 1; i <= 5; ++i)
        dragTo (start - juce::Point<float> (0.0f, 40.0f * (float) i));
    EXPECT_NEAR (value (ids::kRoomDepthM), 2.0 * std::sqrt (12.5), 1e-4); // half-way: x sqrt (12.5)
    for (int i = 6; i <= 10; ++i)
        dragTo (start - juce::Point<float> (0.0f, 40.0f * (float) i));
    // 400 px up reaches 25 m exactly, and 520 px stays clamped there.
    EXPECT_EQ (value (ids::kRoomDepthM), 25.0f);
    dragTo (start - juce::Point<float> (0.0f, 520.0f));
    EXPECT_EQ (value (ids::kRoomDepthM), 25.0f);
    // The depth is held at its limit, so the first move back down shrinks the room at once.
    dragTo (start - juce::Point<float> (0.0f, 510.0f));
    // Moving back 10 px from the clamp gives 25 × 12.5^(-10/400) ≈ 23.47 m straight away, not
    // after 120 px of slack.
    EXPECT_NEAR (value (ids::kRoomDepthM), 25.0 * std::pow (12.5, -10.0 / 400.0), 1e-4);
    EXPECT_NEAR (view->getPreview().params.depthM, value (ids::kRoomDepthM), 1e-3); // the view shows it
    release (start - juce::Point<float> (0.0f, 510.0f));
    EXPECT_FALSE (processor.getHistory().isEditOpen());

    ASSERT_TRUE (bridge.canUndo());
    bridge.undo();
    EXPECT_EQ (value (ids::kRoomDepthM), 2.0f);
    EXPECT_FALSE (bridge.canUndo()) << "one undo step for the whole drag";
}

// The loop steps 1 px at a time to find x20, the first pointer x at which the width reaches 20 m.
// The width then holds at 20 while the pointer is 150 px or 2 px beyond that point, and shrinks
// only once it is 3 px back inside.
TEST_F (RoomViewEditing, AWidthDragPast20MHolds20UntilThePointerComesBackPastThatPoint)
{
    const auto start = onFace (kFaceRight, 0.5f, 0.5f);
    move (start);
    ASSERT_EQ (view->getHoverKind(), kRightWall);
    press (start);
    float x20 = 0.0f;
    for (float dx = 1.0f; dx < 2000.0f && x20 == 0.0f; dx += 1.0f)
    {
        dragTo (start + juce::Point<float> (dx, 0.0f));
        if (value (ids::kRoomWidthM) >= 20.0f)
            x20 = start.x + dx;
    }
    ASSERT_GT (x20, 0.0f);
    EXPECT_EQ (value (ids::kRoomWidthM), 20.0f);
    dragTo ({ x20 + 150.0f, start.y });
    EXPECT_EQ (value (ids::kRoomWidthM), 20.0f);
    dragTo ({ x20 + 2.0f, start.y });
    EXPECT_EQ (value (ids::kRoomWidthM), 20.0f) << "the pointer has not come back past the 20 m point";
    dragTo ({ x20 - 3.0f, start.y });
    EXPECT_LT (value (ids::kRoomWidthM), 20.0f);
    EXPECT_GT (value (ids::kRoomWidthM), 19.0f);
    // The camera holds still while the room grows under the pointer.
    EXPECT_DOUBLE_EQ (view->getCamera().distance, fitCamera ({ 6, 7, 3 }, 1048, 394, 1).distance);
    release ({ x20 - 3.0f, start.y });
    bridge.undo();
    // Undo restores the 6 m starting width.
    EXPECT_EQ (value (ids::kRoomWidthM), 6.0f);
}

TEST_F (RoomViewEditing, EitherWallWidensTheRoomSymmetricallyAndShiftMovesItAtATenth)
{
    // Each call makes one widening drag, returns the width gained, and puts the width back to 6 m
    // through automation so the calls do not affect each other.
    const auto widen = [this] (juce::Point<float> start, float dx, juce::ModifierKeys mods) {
        move (start);
        press (start, mods);
        dragTo (start + juce::Point<float> (dx, 0.0f), mods);
        release (start + juce::Point<float> (dx, 0.0f));
        const double w = value (ids::kRoomWidthM);
        automate (ids::kRoomWidthM, 6.0f);
        return w - 6.0;
    };
    // Both walls grabbed at mirrored points: the picture is symmetric about the centre line.
    const auto onRight = onFace (kFaceRight, 0.4f, 0.5f);
    // Mirrored across the 1048 px view width, the left-wall point matches the right-wall one.
    const juce::Point<float> onLeft { 1048.0f - onRight.x, onRight.y };
    const double right = widen (onRight, 30.0f, {});
    const double left = widen (onLeft, -30.0f, {});
    const double fine = widen (onRight, 30.0f, juce::ModifierKeys::shiftModifier);
    // 30 px at the grabbed depth, in metres, twice: the room grows on both sides.
    const auto projection = makeProjection (view->getCamera(), 1048, 1.0);
    // The grab point on the side plane gives the depth at which the 30 px is converted to metres.
    // The gain is doubled because the room widens on both sides, and the Shift drag is expected to
    // give a tenth of it.
    const auto grab = unprojectToSidePlane (projection, onRight.x, onRight.y, 3.0);
    ASSERT_TRUE (grab.has_value());
    EXPECT_NEAR (right, 2.0 * 30.0 * (grab->z - projection.cz) / 600.0, 1e-4);
    EXPECT_NEAR (left, right, 1e-4);
    EXPECT_NEAR (fine, 0.1 * right, 1e-4);
}

// A 2000 px drag up clamps the height at 10 m and a 3000 px drag down at 2.1 m. The camera holds
// still during the drag; after the release, a paint and 150 ms, it reaches the fit for the new
// room.
TEST_F (RoomViewEditing, TheCeilingDragStopsAtItsLimitsAndTheCameraEasesAfterTheRelease)
{
    const auto start = onFace (kFaceCeiling, 0.2f, 0.5f);
    move (start);
    ASSERT_EQ (view->getHoverKind(), kCeiling);
    const auto before = view->getCamera();
    press (start);
    dragTo (start - juce::Point<float> (0.0f, 2000.0f));
    EXPECT_EQ (value (ids::kRoomHeightM), 10.0f);
    paint();
    EXPECT_DOUBLE_EQ (view->getCamera().distance, before.distance); // frozen during the drag
    dragTo (start + juce::Point<float> (0.0f, 3000.0f));
    EXPECT_NEAR (value (ids::kRoomHeightM), 2.1f, 1e-6f);
    dragTo (start - juce::Point<float> (0.0f, 20.0f));
    release (start - juce::Point<float> (0.0f, 20.0f));
    const auto fit = fitCamera (view->getPreview().size(), 1048, 394, 1.0);
    paint();
    advance (150.0);
    EXPECT_DOUBLE_EQ (view->getCamera().distance, fit.distance);
}

// A press that moves 4 px is treated as a drag and places nothing; the still press and release
// then places the listener.
TEST_F (RoomViewEditing, AFloorClickPlacesTheListenerInOneUndoStep)
{
    const float x0 = value (ids::kListenerXM), y0 = value (ids::kListenerYM), z0 = value (ids::kListenerHeightM);
    const auto spot = onFace (kFaceFloor, 0.25f, 0.3f);
    move (spot);
    ASSERT_EQ (view->getHoverKind(), kFloor);

    // A press that wanders 4 px or more places nothing.
    press (spot);
    dragTo (spot + juce::Point<float> (4.0f, 0.0f));
    release (spot);
    EXPECT_EQ (value (ids::kListenerXM), x0);
    EXPECT_FALSE (bridge.canUndo());

    const auto room = view->getPreview().size();
    const auto& scene = view->getPreview().scene;
    const auto g = unprojectToFloor (makeProjection (view->getCamera(), 1048, 1.0), spot.x, spot.y, 0.0);
    ASSERT_TRUE (g.has_value());
    PlacementRequest r;
    // Placement works in room coordinates, with x measured from the left wall and y as depth minus
    // the floor point's z. The listener X parameter is measured from the centre line, so half the
    // width is added here and taken off again in the checks below.
    r.target = { room.width * 0.5 + g->x, room.depth - g->z, scene.listener.z };
    r.other = scene.source;
    r.halfWidth = scene.sourceHalfWidth;
    r.room = room;
    r.previous = scene.listener;
    // kFixZ keeps the height, so the request moves the listener only across the floor.
    r.fixed = kFixZ;
    const auto expected = constrainPlacement (r);

    press (spot);
    release (spot);
    EXPECT_NEAR (value (ids::kListenerXM), expected.x - room.width * 0.5, 2e-4);
    EXPECT_NEAR (value (ids::kListenerYM), room.depth - expected.y, 2e-4);
    EXPECT_EQ (value (ids::kListenerHeightM), z0) << "a move across the floor never rewrites the height";
    EXPECT_TRUE (sandbox.prefs().getHintSeen());

    bridge.undo();
    EXPECT_EQ (value (ids::kListenerXM), x0);
    EXPECT_EQ (value (ids::kListenerYM), y0);
    EXPECT_FALSE (bridge.canUndo());
}

// The pointer moves 80 steps of 5 px, 400 px in all, from the listener toward the source in view
// coordinates; the room's z is negated to match screen y. At every step the listener must stay at
// least 0.5 m from the source, within 1e-3. A nearest distance under 0.52 m shows that it slid
// along that boundary instead of stopping.
TEST_F (RoomViewEditing, TheListenerDraggedThroughTheSourceKeeps05MAndSlidesAround)
{
    const auto head = markerOf (kListener);
    move (head);
    ASSERT_EQ (view->getHoverKind(), kListener);
    const float z0 = value (ids::kListenerHeightM);

    // A straight pointer path whose target runs across the floor through the source centre.
    const auto room = view->getPreview().size();
    const auto listener = roomToView (view->getPreview().scene.listener, room);
    const auto source = roomToView (view->getPreview().scene.source, room);
    auto dir = juce::Point<float> ((float) (source.x - listener.x), (float) -(source.z - listener.z));
    dir /= dir.getDistanceFromOrigin();
    press (head);
    double nearest = 1e9;
    for (int i = 1; i <= 80; ++i)
    {
        dragTo (head + dir * (5.0f * (float) i));
        const auto& scene = view->getPreview().scene;
        const double d = qv::rvb::room::design::distanceToSource (scene.listener, scene.source, scene.sourceHalfWidth);
        EXPECT_GE (d, 0.5 - 1e-3) << "step " << i;
        nearest = std::min (nearest, d);
    }
    EXPECT_LT (nearest, 0.52) << "the listener slid along the boundary";
    EXPECT_EQ (value (ids::kListenerHeightM), z0);
    release (head + dir * 400.0f);
    ASSERT_TRUE (bridge.canUndo());
    bridge.undo();
    EXPECT_FALSE (bridge.canUndo());
}

// Dragging the height handle 30 px up must raise the height by more than 0.2 m and leave X and Y
// as they were.
TEST_F (RoomViewEditing, TheListenerHeightHandleRaisesTheListenerWithXAndYHeld)
{
    const float x0 = value (ids::kListenerXM), y0 = value (ids::kListenerYM), z0 = value (ids::kListenerHeightM);
    // The handle answers only while the listener is hovered.
    const auto handle = view->getAnchors().listenerHandle;
    // The listener is hovered and painted first so the handle exists before the pointer moves onto
    // it.
    move (markerOf (kListener));
    paint();
    move (handle);
    ASSERT_EQ (view->getHoverKind(), kListenerHeight);
    press (handle);
    dragTo (handle - juce::Point<float> (0.0f, 30.0f));
    release (handle - juce::Point<float> (0.0f, 30.0f));
    EXPECT_GT (value (ids::kListenerHeightM), z0 + 0.2f);
    EXPECT_EQ (value (ids::kListenerXM), x0);
    EXPECT_EQ (value (ids::kListenerYM), y0);
}

// While the source is locked, hovering reports kLockedSource and a press opens neither a drag nor
// a gesture. Once unlocked, a drag 80 px right and 40 px down raises X by more than 0.5 m, lowers
// Y and keeps the height.
TEST_F (RoomViewEditing, TheSourceMovesAcrossTheFloorUnlessItIsLocked)
{
    const float sx = value (ids::kSourceXM), sy = value (ids::kSourceYM), sz = value (ids::kSourceHeightM);
    const auto marker = markerOf (kSource);

    bridge.setSourceLock (true);
    view->tick();
    paint();
    move (marker);
    EXPECT_EQ (view->getHoverKind(), kLockedSource);
    press (marker);
    EXPECT_EQ (view->getDragKind(), kNothing);
    EXPECT_FALSE (processor.getHistory().isEditOpen()) << "a locked source opens no gesture";
    dragTo (marker + juce::Point<float> (80.0f, 40.0f));
    release (marker + juce::Point<float> (80.0f, 40.0f));
    EXPECT_EQ (value (ids::kSourceXM), sx);
    EXPECT_EQ (value (ids::kSourceYM), sy);
    EXPECT_FALSE (bridge.canUndo());

    bridge.setSourceLock (false);
    view->tick();
    paint();
    move (marker);
    ASSERT_EQ (view->getHoverKind(), kSource);
    press (marker);
    dragTo (marker + juce::Point<float> (80.0f, 40.0f));
    release (marker + juce::Point<float> (80.0f, 40.0f));
    EXPECT_GT (value (ids::kSourceXM), sx + 0.5f); // right
    EXPECT_LT (value (ids::kSourceYM), sy);        // toward the open side
    EXPECT_EQ (value (ids::kSourceHeightM), sz);
    EXPECT_TRUE (bridge.canUndo());
}

// A right button press on a wall and a press on an empty corner must both leave the drag kind at
// kNothing and open no edit.
TEST_F (RoomViewEditing, ARightClickAndAPressOnNothingEditNothing)
{
    const auto wall = onFace (kFaceBack, 0.1f, 0.85f);
    view->mouseDown (event (wall, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (view->getDragKind(), kNothing);
    press ({ 2.0f, 2.0f });
    EXPECT_EQ (view->getDragKind(), kNothing);
    EXPECT_FALSE (processor.getHistory().isEditOpen());
    release ({ 2.0f, 2.0f });
    EXPECT_FALSE (bridge.canUndo());
}

// The hit test reaches 6 px beyond the front opening's corners to grab the side walls, but not 20
// px. In a 500 px view with a 20 x 25 m room, the front corners fall off-screen, and points 5 px
// in from either edge at the eye line still grab the walls.
TEST_F (RoomViewEditing, HitTestBandsBesideTheOpeningGrabWallsThatLeaveThePicture)
{
    // Straight beside the front opening.
    const auto& o = view->getFaces()[kFaceFront];
    const float midY = (float) (o[0].y + o[3].y) * 0.5f;
    move ({ (float) o[0].x - 6.0f, midY });
    EXPECT_EQ (view->getHoverKind(), kLeftWall);
    move ({ (float) o[1].x + 6.0f, midY });
    EXPECT_EQ (view->getHoverKind(), kRightWall);
    move ({ (float) o[1].x + 20.0f, midY });
    EXPECT_EQ (view->getHoverKind(), kNothing);

    // A 20 x 25 m room in a narrow view: the side walls leave the picture, the edges still grab them.
    view->setSize (500, 394);
    automate (ids::kRoomDepthM, 25.0f);
    automate (ids::kRoomWidthM, 20.0f);
    ASSERT_LT (view->getFaces()[kFaceFront][0].x, 0.0);
    const auto eyeLine = (float) view->getCamera().offsetY;
    move ({ 5.0f, eyeLine });
    EXPECT_EQ (view->getHoverKind(), kLeftWall);
    move ({ 495.0f, eyeLine });
    EXPECT_EQ (view->getHoverKind(), kRightWall);
}
} // namespace
