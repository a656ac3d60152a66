// Direct editing with the mouse: the side walls change the width, the ceiling the height, the back
// wall the depth; the listener and the source move across the floor and up and down; a click on
// the floor places the listener. One gesture scope is open from press to release (one undo step),
// and every step ends by reading the room back from the processor.

#include "plugin/ParameterIds.h"
#include "plugin/Preferences.h"
#include "design/PositionMaps.h"
#include "ui/room/RoomViewImpl.h"

namespace qv::room::ui
{
namespace
{
namespace design = qv::rvb::room::design;

// A press that ends less than 4 px from where it started, and never strayed that far, counts as a
// click; only such a click on the floor places the listener.
constexpr float kClickSlopPx = 4.0f;
constexpr double kMinWidthM = 2.0, kMaxWidthM = 20.0;
constexpr double kMinHeightM = 2.0999999046325684; // the parameter's single-precision 2.1
constexpr double kMaxHeightM = 10.0;
constexpr double kMinDepthM = 2.0, kMaxDepthM = 25.0;
// 400 px of vertical travel multiply the depth by 12.5.
const double kDepthLogPerPx = std::log (12.5) / 400.0;

// Picks which figure a drag reads and writes: the listener for both listener kinds, the source for
// every other kind.
bool isListenerKind (int kind) noexcept
{
    return kind == kListener || kind == kListenerHeight;
}
} // namespace

// Passes the current hover, drag and lock state and the view width along, so the same point can
// resolve differently while something is already hovered or dragged.
Kind RoomView::Impl::hitTest (juce::Point<float> p) const
{
    return ui::hitTest (anchors, faces, { hoverKind, dragKind, sourceLocked, (float) view.getWidth() }, p);
}

// Records the starting values that dragTo works from by differences: accValue (and accDepth) hold
// the edited quantity, and lastValue (and lastY) hold the previous pointer reading in the same
// measure.
void RoomView::Impl::beginDrag (int kind, juce::Point<float> press)
{
    // A drag edits the final room: a preset transition still running ends here.
    if (transitionActive)
        endTransition();

    // Resets every accumulator before the new kind is stored; leftovers from the last gesture
    // would otherwise offset the first step.
    clearDrag();
    dragKind = kind;
    pressPoint = press;
    const auto room = recordA.size();
    const Vec3 listener = roomToView (recordA.scene.listener, room);
    const Vec3 source = roomToView (recordA.scene.source, room);
    const Vec3& p = isListenerKind (kind) ? listener : source;
    const double px = press.x, py = press.y;

    switch (kind)
    {
        // Floor moves keep view x and z as the accumulated values and raw pixels as the last
        // reading; dragTo scales the pixel differences by depth.
        case kListener:
        case kSource:
            accValue = p.x;
            accDepth = p.z;
            height = p.y;
            lastValue = px;
            lastY = py;
            break;
        // The pointer is read on the vertical plane at the figure's depth; if that unprojection
        // fails, the reading falls back to the figure's own height so the first step starts from
        // it.
        case kListenerHeight:
        case kSourceHeight:
        {
            grabDepth = p.z;
            const auto g = unprojectToDepthPlane (projection, px, py, p.z);
            lastValue = g ? g->y : p.y;
            accValue = p.y;
            break;
        }
        // The grab depth comes from the wall's own plane at x = ±width/2, clamped into the room;
        // the width is then read as twice |x| on the depth plane there, so either wall widens the
        // room symmetrically (pointer at x = 3 m reads 6 m).
        case kLeftWall:
        case kRightWall:
        {
            const double wallX = kind == kLeftWall ? -room.width * 0.5 : room.width * 0.5;
            const auto g = unprojectToSidePlane (projection, px, py, wallX);
            grabDepth = g ? std::clamp (g->z, 0.0, room.depth) : 0.0;
            accValue = room.width;
            accDepth = room.depth;
            const auto onPlane = unprojectToDepthPlane (projection, px, py, grabDepth);
            lastValue = onPlane ? 2.0 * std::abs (onPlane->x) : room.width;
            break;
        }
        // The press is unprojected onto the horizontal plane at ceiling height to find where along
        // the depth the ceiling was grabbed.
        case kCeiling:
        {
            const auto g = unprojectToFloor (projection, px, py, room.height);
            grabDepth = g ? std::clamp (g->z, 0.0, room.depth) : 0.0;
            accValue = room.height;
            const auto onPlane = unprojectToDepthPlane (projection, px, py, grabDepth);
            lastValue = onPlane ? onPlane->y : room.height;
            break;
        }
        // Depth is edited in log space so pixels scale it by a factor; y is negated so upward
        // travel deepens the room. 200 px up adds log(12.5)/2, multiplying the depth by about
        // 3.54.
        case kBackWall:
            accValue = std::log (room.depth);
            lastValue = -py * kDepthLogPerPx;
            break;
        // A floor press only sets a flag: whether it was a click is known at release.
        case kFloor: floorPress = true; break;
        default: break;
    }
}

// With fine set (Shift), each pointer change counts a tenth. Every case ends in syncFromProcessor,
// so recordA holds what the processor accepted before the next step.
void RoomView::Impl::dragTo (juce::Point<float> m, bool fine)
{
    const double k = fine ? 0.1 : 1.0;
    const auto room = recordA.size();
    const double mx = m.x, my = m.y;
    const bool listener = isListenerKind (dragKind);
    const Vec3 roomPoint = listener ? recordA.scene.listener : recordA.scene.source;

    switch (dragKind)
    {
        case kListener:
        case kSource:
        {
            const auto p = roomToView (roomPoint, room);
            // Metres per pixel grow with the figure's projected depth; the 1e-6 floor keeps it
            // positive. At depth 5 m and focal 500 px, 30 px right moves 0.3 m, or 0.03 m with
            // Shift.
            const double metresPerPx = std::max (projectPoint (projection, p).depth, 1.0e-6) / projection.focal;
            accValue += (mx - lastValue) * metresPerPx * k;
            // Subtracted because screen y grows downward.
            accDepth -= (my - lastY) * metresPerPx * k;
            lastValue = mx;
            lastY = my;
            // Back to room coordinates: x is offset by half the width and the room y is the depth
            // minus view z; kFixZ holds the height.
            moveConstrained (listener, { accValue + room.width * 0.5, room.depth - accDepth, p.y }, kFixZ);
            break;
        }
        case kListenerHeight:
        case kSourceHeight:
            if (const auto g = unprojectToDepthPlane (projection, mx, my, grabDepth))
            {
                accValue += (g->y - lastValue) * k;
                lastValue = g->y;
                // Only the height changes: the room x and y are passed through unchanged, and
                // kFixXY holds them.
                moveConstrained (listener, { roomPoint.x, roomPoint.y, accValue }, kFixXY);
            }
            break;
        case kLeftWall:
        case kRightWall:
            if (const auto g = unprojectToDepthPlane (projection, mx, my, grabDepth))
            {
                // The accumulated width runs on past the limits: coming back, the pointer has to
                // pass the point where the limit was reached before the room moves again.
                const double v = 2.0 * std::abs (g->x);
                // With Shift, a 1 m change in the read width adds only 0.1 m to the accumulated
                // width.
                accValue += (v - lastValue) * k;
                lastValue = v;
                bridge.setParameterValue (ids::kRoomWidthM, (float) std::clamp (accValue, kMinWidthM, kMaxWidthM));
            }
            break;
        case kCeiling:
            if (const auto g = unprojectToDepthPlane (projection, mx, my, grabDepth))
            {
                accValue += (g->y - lastValue) * k;
                lastValue = g->y;
                // Only the written value is clamped, so the ceiling keeps the same run-on
                // behaviour past its limits as the width.
                bridge.setParameterValue (ids::kRoomHeightM, (float) std::clamp (accValue, kMinHeightM, kMaxHeightM));
            }
            break;
        case kBackWall:
        {
            // The depth itself is held at its limits, so it answers as soon as the pointer turns.
            const double v = -my * kDepthLogPerPx;
            // Clamped in log space, so accValue never leaves log 2 to log 25 and the written depth
            // after exp stays within 2 to 25 m.
            accValue = std::clamp (accValue + (v - lastValue) * k, std::log (kMinDepthM), std::log (kMaxDepthM));
            lastValue = v;
            bridge.setParameterValue (ids::kRoomDepthM, (float) std::exp (accValue));
            break;
        }
        default: break;
    }
    // Runs even when unprojection failed and nothing was written.
    syncFromProcessor();
}

// Builds the request for constrainPlacement: the target, the other figure, the source half-width,
// the room size, the figure's previous position and the fixed axes; the result is what gets
// written.
Vec3 RoomView::Impl::placementFor (bool listener, const Vec3& targetPoint, unsigned fixed) const
{
    const auto& scene = recordA.scene;
    PlacementRequest r;
    r.target = targetPoint;
    r.other = listener ? scene.source : scene.listener;
    r.halfWidth = scene.sourceHalfWidth;
    r.room = recordA.size();
    r.previous = listener ? scene.listener : scene.source;
    r.fixed = fixed;
    return constrainPlacement (r);
}

void RoomView::Impl::moveConstrained (bool listener, const Vec3& targetPoint, unsigned fixed)
{
    applyPosition (listener, placementFor (listener, targetPoint, fixed));
    syncFromProcessor();
}

// Converts the room point to unit coordinates for the current room size and compares each axis
// with the unit form of the processor's current metres before writing metres.
void RoomView::Impl::applyPosition (bool listener, const Vec3& roomPoint)
{
    const auto room = recordA.size();
    const Vec3 u = sceneToUnit (roomPoint, room);
    const char* xId = listener ? ids::kListenerXM : ids::kSourceXM;
    const char* yId = listener ? ids::kListenerYM : ids::kSourceYM;
    const char* zId = listener ? ids::kListenerHeightM : ids::kSourceHeightM;

    // The processor's own normalised values: a parameter that would not move is left untouched,
    // so a move across the floor never rewrites the height.
    const auto write = [this] (const char* id, double newUnit, double currentUnit, double metres) {
        // The 5e-6 threshold is in unit terms, so float round trips of an unchanged axis are not
        // written back.
        if (std::abs (newUnit - currentUnit) >= 5.0e-6)
            bridge.setParameterValue (id, (float) metres);
    };
    write (xId, u.x, design::positionToUnitX (bridge.getParameterValue (xId), room.width),
           design::unitToPositionX (u.x, room.width));
    write (yId, u.y, design::positionToUnitY (bridge.getParameterValue (yId), room.depth),
           design::unitToPositionY (u.y, room.depth));
    write (zId, u.z, design::positionToUnitZ (bridge.getParameterValue (zId), room.height),
           design::unitToPositionZ (u.z, room.height));
}

// The click ray is cut with the floor plane (height 0); a ray that misses the floor changes
// nothing. The placement keeps the listener's height and opens its own gesture scope, since a
// floor press opens none.
void RoomView::Impl::placeListenerAt (juce::Point<float> press)
{
    const auto g = unprojectToFloor (projection, press.x, press.y, 0.0);
    if (! g)
        return;
    const auto room = recordA.size();
    const GestureScope scope (bridge, gestureIdsFor (kFloor));
    // View to room: x plus half the width, and the depth minus view z.
    applyPosition (true, placementFor (true, { room.width * 0.5 + g->x, room.depth - g->z, recordA.scene.listener.z }, kFixZ));
    syncFromProcessor();
}

void RoomView::Impl::clearDrag()
{
    dragKind = kNothing;
    pressPoint = {};
    grabDepth = lastValue = lastY = accValue = accDepth = height = 0.0;
    floorPress = moved = false;
}

// Only the first call writes the preference.
void RoomView::Impl::markHintSeen()
{
    if (hintSeen)
        return;
    hintSeen = true;
    RoomPreferences::instance().setHintSeen (true);
}

// ---- mouse

void RoomView::mouseMove (const juce::MouseEvent& e)
{
    // While held the view ignores the mouse; otherwise the hover kind and cursor follow every move
    // and a repaint shows the highlight.
    auto& s = *impl;
    if (s.held)
        return;
    s.lastMouse = e.position;
    s.hoverKind = s.hitTest (e.position);
    setMouseCursor (cursorFor (s.hoverKind));
    repaint();
}

// During a drag the hover is kept, so the dragged part stays highlighted after the pointer leaves.
void RoomView::mouseExit (const juce::MouseEvent&)
{
    if (! impl->dragging())
    {
        impl->hoverKind = kNothing;
        repaint();
    }
}

void RoomView::mouseDown (const juce::MouseEvent& e)
{
    auto& s = *impl;
    if (s.held)
        return;
    // A press beside an open typed length drops it: the focus stays inside the view, so the entry
    // would not hear of it otherwise.
    s.closeEntry();
    // The right button only closes the entry.
    if (e.mods.isRightButtonDown())
        return;
    s.lastMouse = e.position;
    const int kind = s.hitTest (e.position);
    // Empty space or a locked source starts no drag; only the hover is updated.
    if (kind == kNothing || kind == kLockedSource)
    {
        s.hoverKind = kind;
        repaint();
        return;
    }

    s.beginDrag (kind, e.position);
    // A floor press opens no scope here; the old scope is closed before a new one opens, so two
    // gestures never overlap.
    if (kind != kFloor)
    {
        s.dragScope.reset();
        s.dragScope = std::make_unique<GestureScope> (s.bridge, gestureIdsFor (kind));
        s.markHintSeen();
    }
    // The left wall focuses the right wall's handle, the only width handle.
    s.focusHandleFor (kind == kLeftWall ? kRightWall : kind);
    repaint();
}

void RoomView::mouseDrag (const juce::MouseEvent& e)
{
    auto& s = *impl;
    if (! s.dragging())
        return;
    s.lastMouse = e.position;
    // moved latches: once the pointer gets 4 px away, returning to the press point does not make
    // it a click again.
    if (e.position.getDistanceFrom (s.pressPoint) >= kClickSlopPx)
        s.moved = true;
    // A floor drag does nothing while moving; only its release matters.
    if (s.dragKind != kFloor)
    {
        s.dragTo (e.position, e.mods.isShiftDown());
        repaint();
    }
}

void RoomView::mouseUp (const juce::MouseEvent& e)
{
    auto& s = *impl;
    if (s.dragKind == kFloor && ! s.moved && e.position.getDistanceFrom (s.pressPoint) < kClickSlopPx)
    {
        s.placeListenerAt (s.pressPoint);
        s.markHintSeen();
    }
    // Closed after any placement above, so a floor click is written inside its own scope first.
    s.dragScope.reset(); // one undo step for the whole drag
    s.clearDrag();
    s.syncFromProcessor();
    // The hover is recomputed at the release point, since clearing the drag changes what the hit
    // test may return.
    s.hoverKind = s.hitTest (e.position);
    repaint();
}

void RoomView::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto& s = *impl;
    if (s.held)
        return;
    // Only kinds from kLeftWall to kBackWall open an entry; openEntry itself ignores any kind
    // without a parameter id.
    const int kind = s.hitTest (e.position);
    if (kind >= kLeftWall && kind <= kBackWall)
        s.openEntry (kind, e.position);
}
} // namespace qv::room::ui
