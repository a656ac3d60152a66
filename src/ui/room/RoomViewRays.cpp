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
    const auto rays = firstReflectionRays (room);
    ++raysComputed;
    const auto box = room.size();

    for (const auto& ray : rays)
    {
        const float q = rayStrength (ray.level);
        juce::Path path;
        for (size_t i = 0; i < ray.path.size(); ++i)
        {
            const auto p = projectScenePoint (projection, box, ray.path[i]);
            if (i == 0)
                path.startNewSubPath ((float) p.x, (float) p.y);
            else
                path.lineTo ((float) p.x, (float) p.y);
        }
        g.setColour (pal.accentMid.withAlpha (q * 0.55f));
        g.strokePath (path, juce::PathStrokeType (1.2f));

        if (ray.path.size() > 1)
        {
            const auto dot = projectScenePoint (projection, box, ray.path[1]);
            g.setColour (pal.accentMid.withAlpha (q * 0.8f));
            g.fillEllipse ((float) dot.x - 2.5f, (float) dot.y - 2.5f, 5.0f, 5.0f);
        }
    }
}
} // namespace qv::room::ui
