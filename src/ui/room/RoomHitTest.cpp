/*
 * Maps a pointer position in the room view to the hit kind it designates, using the anchors and
 * projected faces from the last paint, then gives each kind its drag parameters, typed parameter
 * and cursor. A hit test checks in a fixed priority, so where shapes overlap the earlier rule
 * wins: an active height handle beats a marker, a marker beats any face, and faces beat the bands
 * beside the front opening.
 */
#include "ui/room/RoomHitTest.h"

#include "plugin/ParameterIds.h"

namespace qv::room::ui
{
namespace
{
constexpr float kHandleHitPx = 14.0f;
constexpr float kStandHitPx = 10.0f;
constexpr float kOpeningBandPx = 12.0f;

// Projects p onto the segment with t clamped to 0..1, so points past an end measure to that end;
// for a=(0,0), b=(10,0), p=(15,3), t is 1.5, clamped to 1, giving a distance of about 5.83. A
// zero-length segment uses t = 0, the distance to a.
float distanceToSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b) noexcept
{
    const auto ab = b - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    const float t = len2 > 0.0f ? juce::jlimit (0.0f, 1.0f, ((p - a).x * ab.x + (p - a).y * ab.y) / len2) : 0.0f;
    return p.getDistanceFrom (a + ab * t);
}
} // namespace

bool quadContains (const ProjectedQuad& q, juce::Point<float> p) noexcept
{
    bool inside = false;
    for (size_t i = 0, j = 3; i < 4; j = i++)
    {
        const double xi = q[i].x, yi = q[i].y, xj = q[j].x, yj = q[j].y;
        // The first test only passes when yi and yj lie on opposite sides of p.y, so yj - yi is
        // never zero in the division.
        if ((yi > p.y) != (yj > p.y) && p.x < (xj - xi) * (p.y - yi) / (yj - yi) + xi)
            inside = ! inside;
    }
    return inside;
}

Kind hitTest (const HitAnchors& a, const ProjectedFaces& faces, const HitState& s, juce::Point<float> p)
{
    // A handle is only hit while its figure is hovered or its handle is being dragged, so an idle
    // handle never hides what lies beneath it.
    if ((s.hoverKind == kListener || s.hoverKind == kListenerHeight || s.dragKind == kListenerHeight)
        && p.getDistanceFrom (a.listenerHandle) <= kHandleHitPx)
        return kListenerHeight;
    // A locked source offers no height handle.
    if ((s.hoverKind == kSource || s.hoverKind == kSourceHeight || s.dragKind == kSourceHeight) && ! s.sourceLocked
        && p.getDistanceFrom (a.sourceHandle) <= kHandleHitPx)
        return kSourceHeight;

    // Markers are tried in draw order and the first match wins; the listener ignores its marker's
    // centre and is hit along its stand or within its head radius.
    for (const auto& m : a.markers)
    {
        if (m.kind == kListener)
        {
            if (distanceToSegment (p, a.listenerFloor, a.listenerHead) < kStandHitPx
                || p.getDistanceFrom (a.listenerHead) < a.listenerHitRadius)
                return kListener;
        }
        else if (m.kind == kSource && p.getDistanceFrom ({ m.x, m.y }) < m.radius)
            return s.sourceLocked ? kLockedSource : kSource;
    }

    // Faces are tried in this order, so where projected quads overlap the earlier face takes the
    // point.
    if (quadContains (faces[kFaceLeft], p))
        return kLeftWall;
    if (quadContains (faces[kFaceRight], p))
        return kRightWall;
    if (quadContains (faces[kFaceCeiling], p))
        return kCeiling;
    if (quadContains (faces[kFaceBack], p))
        return kBackWall;
    if (quadContains (faces[kFaceFloor], p))
        return kFloor;

    // Bands beside the front opening, so a wall that leaves the picture can still be grabbed.
    const auto& o = faces[kFaceFront];
    // Corners 0 and 1 are taken as the opening's bottom edge and 2 and 3 as its top; points
    // outside that vertical span hit nothing.
    const double top = std::min (o[2].y, o[3].y), bottom = std::max (o[0].y, o[1].y);
    if (p.y < top || p.y > bottom)
        return kNothing;
    const double fl = o[0].x, fr = o[1].x;
    if (fl - kOpeningBandPx <= p.x && p.x < fl)
        return kLeftWall;
    if (fr < p.x && p.x <= fr + kOpeningBandPx)
        return kRightWall;
    // When the opening's left edge lies off screen, the component's own left 12 px stands in for
    // the band; for fl = -30 and p.x = 5 this gives kLeftWall.
    if (fl < 0.0 && p.x < kOpeningBandPx)
        return kLeftWall;
    if (fr > s.componentWidth && p.x > s.componentWidth - kOpeningBandPx)
        return kRightWall;
    return kNothing;
}

std::vector<juce::String> gestureIdsFor (int kind)
{
    switch (kind)
    {
        case kListener:
        case kListenerHeight:
        // A floor click moves the listener, so it shares the listener's gesture ids.
        case kFloor: return { ids::kListenerXM, ids::kListenerYM, ids::kListenerHeightM };
        case kSource:
        case kSourceHeight: return { ids::kSourceXM, ids::kSourceYM, ids::kSourceHeightM };
        case kLeftWall:
        case kRightWall: return { ids::kRoomWidthM };
        case kCeiling: return { ids::kRoomHeightM };
        case kBackWall: return { ids::kRoomDepthM };
        default: return {};
    }
}

juce::String paramIdFor (int kind)
{
    switch (kind)
    {
        // Only the four dimension kinds have one typed parameter; both side walls edit the width.
        case kLeftWall:
        case kRightWall: return ids::kRoomWidthM;
        case kCeiling: return ids::kRoomHeightM;
        case kBackWall: return ids::kRoomDepthM;
        default: return {};
    }
}

juce::MouseCursor::StandardCursorType cursorFor (int kind) noexcept
{
    switch (kind)
    {
        case kListener:
        case kSource: return juce::MouseCursor::DraggingHandCursor;
        case kListenerHeight:
        case kSourceHeight:
        case kCeiling:
        case kBackWall: return juce::MouseCursor::UpDownResizeCursor;
        case kLeftWall:
        case kRightWall: return juce::MouseCursor::LeftRightResizeCursor;
        case kFloor: return juce::MouseCursor::CrosshairCursor;
        default: return juce::MouseCursor::NormalCursor;
    }
}
} // namespace qv::room::ui
