// The first-order reflection paths drawn over the room: listener to a point on each of the six
// boundary planes and on to the source, each as bright as its reflection is loud, with a dot at the
// reflection point. Recomputed at every paint that shows them; nothing is cached.

#include "ui/room/ReflectionRays.h"
#include "ui/room/RoomViewImpl.h"

namespace qv::room::ui
{
void RoomView::Impl::drawRays (juce::Graphics& g, const Palette& pal)
{
    // The final room, also while a transition's frame is painted.
    const auto& room = finalRecord();
    auto rays = firstReflectionRays (room);
    ++raysComputed;
    const auto box = room.size();

    for (auto& ray : rays)
    {
        const float q = rayStrength (ray.level);
        auto& points = ray.path; // to view coordinates, in place
        for (auto& p : points)
            p = roomToView (p, box);
        g.setColour (pal.accentMid.withAlpha (q * 0.55f));
        g.strokePath (projectedPolyline (projection, points.data(), points.size()), juce::PathStrokeType (1.2f));

        if (points.size() > 1)
        {
            const auto dot = projectToScreen (projection, points[1]);
            g.setColour (pal.accentMid.withAlpha (q * 0.8f));
            g.fillEllipse (dot.x - 2.5f, dot.y - 2.5f, 5.0f, 5.0f);
        }
    }
}
} // namespace qv::room::ui
