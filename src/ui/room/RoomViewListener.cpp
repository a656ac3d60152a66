// The listener as a small microphone stand: floor and cast shadows from a light high at the upper
// left, a ring on the floor that glows while the listener is hovered, dragged or focused, the
// tripod and two-section pole drawn farthest part first, the stereo bar of a pair, the capsules and
// their cables. Writes the listener's anchors and hit marker.

#include "ui/room/MicStand.h"
#include "ui/room/RoomViewImpl.h"
#include "ui/room/TubeDrawing.h"

#include <algorithm>

namespace qv::room::ui
{
namespace
{
// One stand segment waiting for the depth sort in step 5; `material` points at the material passed
// to `add` and is only read inside drawListener.
struct Tube
{
    Vec3 a, b;
    double radius;
    const Material* material;
    int caps;
    // Depth of the segment's projected midpoint. A larger depth sorts earlier, so that segment is
    // painted first.
    double depth;
};

// Where a point's shadow falls on the floor under the key light.
Vec3 castShadow (const Vec3& p)
{
    // Slides the point back along the light direction until y reaches 0: p − l·(p.y / l.y). For a
    // light of (−1, 2, 0) and a point 1 m up, the shadow lands 0.5 m toward +x. The divide assumes
    // the key light has a nonzero height.
    const Vec3& l = keyLight();
    return { p.x - p.y * l.x / l.y, 0.0, p.z - p.y * l.z / l.y };
}

// A horizontal offset of `reach` in the x–z plane at the given height. 0° points along +x and 90°
// along +z, so (90, 0.014, y) gives about (0, y, 0.014).
Vec3 angleOffset (double angleDeg, double reach, double y)
{
    const double a = juce::degreesToRadians (angleDeg);
    return { reach * std::cos (a), y, reach * std::sin (a) };
}
} // namespace

void RoomView::Impl::drawListener (juce::Graphics& g, const Palette& pal, const Vec3& lp)
{
    using namespace stand;
    constexpr double s = kScale, L = kCapsuleLength, r = kCapsuleRadius;

    const auto head = projectPoint (projection, lp);
    // Screen pixels per metre at the listener's depth. The depth is floored at 0.1 so a point at
    // or behind the camera cannot divide by zero or flip the sign. A focal of 800 at depth 4 gives
    // 200 px/m.
    const double pxPerMetre = projection.focal / std::max (head.depth, 0.1);
    // Reads recordA, which during a transition frame holds the interpolated room because paint
    // swaps the records. The stand therefore moves with the room's shape.
    const auto st = layoutStand (recordA.scene, lp, recordA.size().depth);
    const double xs = st.centreX, zs = st.centreZ, top = st.top, upper = st.upperTop;
    // Two or more capsules make a pair. Only a pair gets the bar, the bar's shadow and the depth
    // ordering of its capsules.
    const bool pair = st.count >= 2;

    // Set before any tube is drawn so every drawTube and drawShadedBox of the stand blends toward
    // white; it is reset after step 11. A full glow gives 0.12.
    tubeGlow = 0.12f * listenerGlow;
    const TubeContext ctx { projection, tubeGlow };

    // 1. Soft shadows under the stand and its feet.
    drawFloorShadow (g, projection, xs, zs, 0.275, 0.288f);
    for (const double angle : kLegAnglesDeg)
    {
        const auto foot = standFoot (st, angle);
        drawFloorShadow (g, projection, foot.x, foot.z, 0.049, 0.72f);
    }

    // 2. Cast shadows of the pole, the legs and the bar.
    drawShadowStrip (ctx, g, { xs, 0.0, zs }, castShadow ({ xs, upper, zs }), 0.0192, 0.072, 0.75f, 0.24f);
    // Each leg's shadow runs from its foot to the cast shadow of the leg's top at the hub.
    for (const double angle : kLegAnglesDeg)
        drawShadowStrip (ctx, g, standFoot (st, angle), castShadow (Vec3 { xs, 0.0, zs } + angleOffset (angle, 0.014, st.hub)),
                         0.0096, 0.0224, 0.75f, 0.495f);
    if (pair)
        drawShadowStrip (ctx, g, castShadow ({ st.xLo - 0.03 * s, top, zs }), castShadow ({ st.xHi + 0.03 * s, top, zs }), 0.03,
                         0.03, 0.24f, 0.24f);
    const auto poleShadow = castShadow ({ xs, upper, zs });
    drawFloorShadow (g, projection, poleShadow.x, poleShadow.z, 0.12, 0.24f);

    // 3. The floor ring around the listener point.
    {
        const auto c = projectToScreen (projection, { lp.x, 0.0, lp.z });
        const float rx = std::abs (projectToScreen (projection, { lp.x + 0.55, 0.0, lp.z }).x - c.x);
        // The ring is 0.55 m across on the floor. Its vertical radius is kept to at least 2 px so
        // a camera near floor level still shows a thin ellipse.
        const float ry = std::max (std::abs (projectToScreen (projection, { lp.x, 0.0, lp.z + 0.55 }).y - c.y), 2.0f);
        // The rx guard keeps the ry / rx scale below from dividing by almost nothing.
        if (rx > 0.5f && listenerGlow > 0.001f)
        {
            const juce::Graphics::ScopedSaveState state (g);
            // Squashing y by ry / rx about the centre turns the radial gradient and the circle
            // into the floor ellipse.
            g.addTransform (juce::AffineTransform::scale (1.0f, ry / rx, c.x, c.y));
            const float outer = 1.18f * rx;
            // The gradient is clear at the centre and at the edge and peaks at 0.86 of the outer
            // radius. Since 0.86 × 1.18 ≈ 1.01, the bright band sits right on the ring.
            juce::ColourGradient halo (juce::Colours::white.withAlpha (0.0f), c, juce::Colours::white.withAlpha (0.0f),
                                       c + juce::Point<float> (outer, 0.0f), true);
            halo.addColour (0.8, juce::Colours::white.withAlpha (0.03f * listenerGlow));
            halo.addColour (0.86, juce::Colours::white.withAlpha (0.13f * listenerGlow));
            halo.addColour (0.93, juce::Colours::white.withAlpha (0.03f * listenerGlow));
            g.setGradientFill (halo);
            g.fillEllipse (juce::Rectangle<float> (2.0f * outer, 2.0f * outer).withCentre (c));
        }
        const auto* target = targetFor (kListener);
        // Keyboard focus lifts the ring to full strength only while the focus is shown, not after
        // a mouse click.
        const bool focused = target != nullptr && target->hasKeyboardFocus (false) && target->isKeyFocusShown();
        const float u = focused ? 1.0f : listenerGlow;
        const auto ring = juce::Rectangle<float> (c.x - rx, c.y - ry, 2.0f * rx, 2.0f * ry);
        // A wider dark stroke under a thinner light one. At u = 0 these are black 0.18 at 2.6 px
        // and white 0.2 at 1.3 px; when focused they are black 0.45 at 3.2 px and white 0.92 at
        // 2.2 px.
        g.setColour (juce::Colours::black.withAlpha (0.18f + 0.27f * u));
        g.drawEllipse (ring, focused ? 3.2f : 2.6f);
        g.setColour (juce::Colours::white.withAlpha (0.2f + 0.72f * u));
        g.drawEllipse (ring, 1.3f + 0.5f * u + (focused ? 0.4f : 0.0f));
    }

    // 4. The cables down the pole.
    const auto cableX = xs + 0.012;
    // Shifts each capsule's cable by 0.002 m per unit of `side` so the cables of a pair run apart.
    const auto cableZ = [zs] (const CapsuleFigure& f) { return zs + 0.006 + 0.002 * f.side; };
    for (int i = 0; i < st.count; ++i)
    {
        const auto& f = st.capsules[(size_t) i];
        drawCable (ctx, g, { { cableX, upper - 0.03, cableZ (f) }, { cableX, st.knob - 0.004, cableZ (f) } }, false, pxPerMetre);
    }

    // 5. The stand's fourteen tubes, farthest first.
    std::array<Tube, 14> tubes;
    // Three tubes per leg angle plus five pole tubes must fit in the 14 slots, since `add` writes
    // without a bound check.
    size_t n = 0;
    const auto add = [&] (const Vec3& a, const Vec3& b, double radius, const Material& m, int caps) {
        tubes[n++] = { a, b, radius, &m, caps, projectPoint (projection, (a + b) * 0.5).depth };
    };
    const Vec3 foot { xs, 0.0, zs };
    for (const double angle : kLegAnglesDeg)
    {
        const Vec3 legTop = foot + angleOffset (angle, 0.014, st.hub);
        const Vec3 legEnd = foot + angleOffset (angle, kFootReach, 0.012);
        add (legTop, legEnd, 0.0065, standMetal, kCapNone);
        add (legEnd, standFoot (st, angle), 0.012, rubber, kCapFirst);
        // The brace runs from the brace height on the pole to 45 % of the way along the leg.
        add (foot + angleOffset (angle, 0.012, st.brace), legTop + (legEnd - legTop) * 0.45, 0.004, standMetal, kCapNone);
    }
    add ({ xs, st.hub - 0.03, zs }, { xs, st.hub + 0.02, zs }, 0.017, blackMetal, kCapSecond);
    add ({ xs, st.brace - 0.015, zs }, { xs, st.brace + 0.015, zs }, 0.015, blackMetal, kCapSecond);
    add ({ xs, st.hub, zs }, { xs, st.joint, zs }, 0.0125, standMetal, kCapNone);
    add ({ xs, st.joint, zs }, { xs, upper, zs }, 0.0095, standMetal, kCapSecond);
    add ({ xs, st.joint - 0.018, zs }, { xs, st.joint + 0.018, zs }, 0.016, blackMetal, kCapSecond);
    // The sort runs in descending depth so nearer tubes cover farther ones. Being stable, it keeps
    // the order of `add` for equal depths, and only the n filled slots are sorted.
    std::stable_sort (tubes.begin(), tubes.begin() + (std::ptrdiff_t) n, [] (const Tube& a, const Tube& b) { return a.depth > b.depth; });
    for (size_t i = 0; i < n; ++i)
        drawTube (ctx, g, tubes[i].a, tubes[i].b, tubes[i].radius, *tubes[i].material, tubes[i].caps);

    // 6. The knob collar and the top post.
    drawTube (ctx, g, { xs, st.knob - 0.006, zs }, { xs, st.knob + 0.006, zs }, 0.008 + (st.joint > st.knob ? 0.0125 : 0.0095),
              blackMetal, kCapSecond);
    // For a pair the top post stops 0.007·s lower, at the underside of the bar drawn in step 7.
    drawTube (ctx, g, { xs, upper - 0.01, zs }, { xs, top - (pair ? 0.007 * s : 0.0), zs }, 0.009 * s, standMetal, kCapSecond);

    // 7. The stereo bar of a pair, with its groove and two screws.
    if (pair)
    {
        drawShadedBox (g, projection, { st.xLo - 0.03 * s, top - 0.007 * s, zs - 0.011 * s }, { st.xHi + 0.03 * s, top, zs + 0.011 * s },
                       standMetal, tubeGlow);
        juce::Path groove;
        addProjectedLine (groove, projection, { st.xLo - 0.01 * s, top, zs }, { st.xHi + 0.01 * s, top, zs });
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        // The groove thins with distance but never goes below 0.7 px.
        g.strokePath (groove, juce::PathStrokeType ((float) std::max (pxPerMetre * 0.004 * s, 0.7)));
        for (const double x : { st.xLo - 0.02 * s, st.xHi + 0.02 * s })
            drawTube (ctx, g, { x, top, zs }, { x, top + 0.002 * s, zs }, 0.004 * s, chrome, kCapSecond);
    }

    // 8. The capsules, farthest first.
    std::array<int, 2> order { 0, 1 };
    std::array<double, 2> frontDepth {};
    for (int i = 0; i < st.count; ++i)
        frontDepth[(size_t) i] = projectPoint (projection, st.capsules[(size_t) i].front).depth;
    // With two capsules, the one whose front lies deeper is drawn first.
    if (st.count == 2 && frontDepth[1] > frontDepth[0])
        std::swap (order[0], order[1]);

    // The point behind a capsule's front by its body length plus 0.012·s, where the rubber boot
    // and the cable start.
    const auto tailEnd = [] (const CapsuleFigure& f) { return f.front - f.direction * (L + 0.012 * s); };
    for (int k = 0; k < st.count; ++k)
    {
        const auto& f = st.capsules[(size_t) order[(size_t) k]];
        const Vec3& p = f.front;
        const Vec3& b = f.back;
        // The point a fraction t of the capsule length back from the front. For example, along
        // (0.2) ends the grille section.
        const auto along = [&] (double t) { return p - f.direction * (t * L); };
        const Vec3 e = tailEnd (f);
        drawTube (ctx, g, { b.x - 0.009 * s, top + 0.0075 * s, b.z }, { b.x + 0.009 * s, top + 0.0075 * s, b.z }, 0.0075 * s,
                  blackMetal, kCapBoth);
        drawTube (ctx, g, { b.x, top + 0.0075 * s, b.z }, { b.x, b.y - 0.01016 * s, b.z }, 0.0045 * s, blackMetal, kCapNone);
        drawTube (ctx, g, p, along (0.2), 0.985 * r, grille, kCapFirst, &grilleImage());
        drawTube (ctx, g, along (0.2), along (0.235), 1.01 * r, darkRing, kCapNone);
        drawTube (ctx, g, along (0.235), along (0.47), r, chrome, kCapNone);
        drawTube (ctx, g, along (0.47), along (0.63), 0.0127 * s, blackMetal, kCapSecond);
        drawTube (ctx, g, along (0.63), along (0.93), r, chrome, kCapNone);
        drawTube (ctx, g, along (0.93), along (0.95), 0.97 * r, darkRing, kCapNone);
        drawTube (ctx, g, along (0.95), along (1.0), r, chrome, kCapSecond);
        drawTube (ctx, g, along (1.0), e, 0.93 * r, chrome, kCapNone);
        // The rubber boot hangs from just above the tail end to 0.034·s below it, then narrows to
        // 0.05·s.
        drawTube (ctx, g, e + Vec3 { 0.0, 0.9 * r, 0.0 }, e - Vec3 { 0.0, 0.034 * s, 0.0 }, 1.02 * r, rubber, kCapFirst);
        drawTube (ctx, g, e - Vec3 { 0.0, 0.034 * s, 0.0 }, e - Vec3 { 0.0, 0.05 * s, 0.0 }, 0.55 * r, rubber, kCapNone);
    }

    // 9. Each capsule's cable to the pole.
    for (int k = 0; k < st.count; ++k)
    {
        const auto& f = st.capsules[(size_t) order[(size_t) k]];
        const Vec3 e = tailEnd (f);
        // Leaves the boot's bottom, rises to the pole-top height, crosses to the pole and drops
        // 0.03 m. This ends where step 4's pole cable begins.
        drawCable (ctx, g,
                   { e - Vec3 { 0.0, 0.05 * s, 0.0 }, { e.x, upper, e.z }, { cableX, upper, cableZ (f) }, { cableX, upper - 0.03, cableZ (f) } },
                   true, pxPerMetre);
    }

    // 10. The capsules' fronts light up with the listener.
    if (listenerGlow > 0.01f)
        for (int k = 0; k < st.count; ++k)
        {
            const auto c = projectToScreen (projection, st.capsules[(size_t) order[(size_t) k]].front);
            // The glow dot is half the capsule radius on screen, and at least 1.6 px.
            const float radius = (float) std::max (pxPerMetre * r * 0.5, 1.6);
            g.setColour (pal.accentBright.withAlpha (0.95f * listenerGlow));
            g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (c));
        }

    // 11. Anchors for the hit test and the handles.
    anchors.listenerFloor = projectToScreen (projection, { lp.x, 0.0, lp.z });
    anchors.listenerHead = { (float) head.x, (float) head.y };
    anchors.listenerHandle = projectToScreen (projection, lp + Vec3 { 0.0, kHandleRiseM, 0.0 });
    // 0.18 m at the head's depth, at least 12 px. A focal of 800 at depth 4 gives 36 px.
    anchors.listenerHitRadius = (float) std::max (0.18 * projection.focal / head.depth, 12.0);
    // Cleared so figures drawn after the listener are not whitened.
    tubeGlow = 0.0f;

    // 12, 13. The height handle while the listener is active, and the marker.
    if (listenerActive() || dragKind == kListenerHeight)
        drawHeightHandle (g, pal.accent, pal.text, anchors.listenerHandle);
    // The marker is added even when the height handle is hidden, so the listener stays hittable.
    anchors.markers.push_back ({ kListener, anchors.listenerHead.x, anchors.listenerHead.y, anchors.listenerHitRadius });
}
} // namespace qv::room::ui
