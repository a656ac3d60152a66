// The figures in the room: the source's one or two glowing points, the listener (its stand is in
// RoomViewListener.cpp) and the height handles, drawn farthest first. Each figure writes the
// markers and anchors the hit test reads.

#include "ui/Fonts.h"
#include "ui/room/RoomViewImpl.h"

#include <algorithm>

namespace qv::room::ui
{
// True while the listener, its height handle or the floor is hovered or dragged, and never while
// held.
bool RoomView::Impl::listenerActive() const noexcept
{
    const auto is = [] (int k) { return k == kListener || k == kListenerHeight || k == kFloor; };
    return ! held && (is (hoverKind) || is (dragKind));
}

// The markers are rebuilt on each call. Up to three items (one or two source ends, then the
// listener) are sorted by projected depth, farthest first, so nearer figures paint over farther
// ones; the stable sort keeps insertion order on equal depth.
void RoomView::Impl::drawFigures (juce::Graphics& g, const Palette& pal)
{
    anchors.markers.clear();
    const auto& scene = recordA.scene;
    const auto room = recordA.size();

    struct Item
    {
        bool listener;
        int index;
        Vec3 point;
        double depth;
    };
    std::array<Item, 3> items;
    size_t count = 0;
    const auto add = [&] (bool listener, int index, const Vec3& roomPoint) {
        const auto v = roomToView (roomPoint, room);
        items[count++] = { listener, index, v, projectPoint (projection, v).depth };
    };
    // A source narrower than 0.005 draws one point without L and R letters.
    const bool single = scene.sourceWidth < 0.005;
    add (false, 0, scene.sourceEnds[0]);
    if (! single)
        add (false, 1, scene.sourceEnds[1]);
    add (true, 0, scene.listener);

    std::stable_sort (items.begin(), items.begin() + (std::ptrdiff_t) count,
                      [] (const Item& a, const Item& b) { return a.depth > b.depth; });
    for (size_t i = 0; i < count; ++i)
    {
        if (items[i].listener)
            drawListener (g, pal, items[i].point);
        else
            drawSourcePoint (g, pal, items[i].point, items[i].index, single);
    }

    // The hit anchors use the source centre, not its ends; the height handle sits kHandleRiseM
    // above it.
    const auto centre = roomToView (scene.source, room);
    anchors.sourceCentre = projectToScreen (projection, centre);
    anchors.sourceHandle = projectToScreen (projection, centre + Vec3 { 0.0, kHandleRiseM, 0.0 });
    const auto sourceKind = [] (int k) { return k == kSource || k == kSourceHeight; };
    // The handle is hidden while held or locked, and shows only while the source or its handle is
    // hovered or dragged.
    if (! held && ! sourceLocked && (sourceKind (hoverKind) || sourceKind (dragKind)))
        drawHeightHandle (g, pal.accent, pal.text, anchors.sourceHandle);
}

void RoomView::Impl::drawSourcePoint (juce::Graphics& g, const Palette& pal, const Vec3& p, int index, bool single)
{
    const auto sp = projectPoint (projection, p);
    const float x = (float) sp.x, y = (float) sp.y;
    const float glow = sourceGlow;
    // The glow size scales as focal over depth with a 5 px floor: with focal 600, 6 m gives 11 px,
    // while 20 m would give 3.3 px and is raised to 5.
    const float rho = (float) std::max (projection.focal * 0.11 / sp.depth, 5.0);

    // The floor ellipse and its outline brighten as the glow rises.
    const auto footprint = floorFootprint (projection, p.x, p.z, 0.1);
    g.setColour (pal.accentMid.withAlpha (0.07f + 0.07f * glow));
    g.fillEllipse (footprint);
    g.setColour (pal.accentMid.withAlpha (0.24f + 0.21f * glow));
    g.drawEllipse (footprint, 1.0f);

    // The dashed drop line to the floor shows only once the glow is above 0.01.
    if (glow > 0.01f)
    {
        const auto floor = projectToScreen (projection, { p.x, 0.0, p.z });
        juce::Path drop, dashed;
        drop.startNewSubPath (floor);
        drop.lineTo (x, y);
        const float dashes[] = { 2.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, drop, dashes, 2);
        g.setColour (pal.accentMid.withAlpha (0.45f * glow));
        g.fillPath (dashed);
    }

    g.setColour (juce::Colours::black.withAlpha (0.42f));
    g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre ({ x, y }));

    // The halo radius runs from about 1.14 rho at no glow to 1.4 rho at full glow.
    const float halo = (2.27f + 0.53f * glow) * rho * 0.5f;
    juce::ColourGradient gradient (pal.accentBright.withAlpha (0.8f), x, y, pal.accent.withAlpha (0.0f), x + halo, y, true);
    gradient.addColour (0.35, pal.accent.withAlpha (0.4f));
    g.setGradientFill (gradient);
    g.fillEllipse (juce::Rectangle<float> (2.0f * halo, 2.0f * halo).withCentre ({ x, y }));

    g.setColour (pal.accentBright);
    g.drawEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ x, y }), 1.0f);
    g.setColour (juce::Colours::white);
    g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre ({ x, y }));

    if (! single)
    {
        const juce::String letter = index == 0 ? "L" : "R";
        const auto box = juce::Rectangle<float> (x - 10.0f, y - 1.3f * rho - 13.0f, 20.0f, 12.0f);
        g.setFont (qv::ui::makeUiFont (10.5f, true));
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        // Three offset dark copies under the white letter give it a shadow against any background.
        for (const auto offset : { juce::Point<float> (0.0f, 1.0f), { 0.8f, 0.8f }, { -0.8f, 0.8f } })
            g.drawText (letter, box + offset, juce::Justification::centredBottom, false);
        g.setColour (juce::Colours::white);
        g.drawText (letter, box, juce::Justification::centredBottom, false);
    }

    // The lock badge is drawn once per source: on the single point, or on the R end of a wide
    // source.
    if (sourceLocked && (single || index == 1))
    {
        const float cx = x + 2.2f * rho + 8.0f, cy = y - 1.6f * rho - 4.0f;
        const auto badge = juce::Rectangle<float> (18.0f, 18.0f).withCentre ({ cx, cy });
        g.setColour (juce::Colour (0xD9060708));
        g.fillEllipse (badge);
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.drawEllipse (badge, 1.0f);
        juce::Path shackle;
        shackle.addCentredArc (cx, cy - 2.0f, 2.6f, 2.6f, 0.0f, -juce::MathConstants<float>::halfPi,
                               juce::MathConstants<float>::halfPi, true);
        g.setColour (pal.text);
        g.strokePath (shackle, juce::PathStrokeType (1.4f));
        g.fillRect (juce::Rectangle<float> (cx - 3.6f, cy - 1.5f, 7.2f, 5.6f));
    }

    // Both ends are recorded as kSource markers, with a radius of 2.2 rho.
    anchors.markers.push_back ({ kSource, x, y, 2.2f * rho });
}

} // namespace qv::room::ui
