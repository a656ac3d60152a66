/*
 * Turns sampled points into a juce::Path, dropping each point that a straight line from the last
 * kept point passes within 0.05 vertically.
 */
#include "ui/eq/EqPaths.h"

#include <algorithm>
#include <limits>

namespace qv::room::ui
{
juce::Path simplifyPolyline (const float* xs, const float* ys, int n)
{
    juce::Path path;
    if (n < 1)
        return path;

    constexpr float tolerance = 0.05f;
    constexpr float inf = std::numeric_limits<float>::infinity();
    path.startNewSubPath (xs[0], ys[0]);
    int anchor = 0;
    float lo = -inf, hi = inf;
    for (int i = 1; i < n; ++i)
    {
        float dx = xs[i] - xs[anchor];
        if (dx > 1.0e-6f)
        {
            const float slope = (ys[i] - ys[anchor]) / dx;
            // The new slope leaves the window [lo, hi] of lines that stay within tolerance of
            // every point since the anchor, so the previous point becomes the vertex and the new
            // anchor. From (0,0) via (1,0) the window is [-0.05, 0.05], and (2, 0.2) at slope 0.1
            // draws (1,0).
            if ((slope < lo || slope > hi) && anchor < i - 1)
            {
                path.lineTo (xs[i - 1], ys[i - 1]);
                anchor = i - 1;
                lo = -inf;
                hi = inf;
                dx = xs[i] - xs[anchor];
            }
        }
        // A point not to the right of the anchor has no slope, so it becomes a vertex itself.
        if (dx <= 1.0e-6f)
        {
            path.lineTo (xs[i], ys[i]);
            anchor = i;
            lo = -inf;
            hi = inf;
            continue;
        }
        lo = std::max (lo, (ys[i] - tolerance - ys[anchor]) / dx);
        hi = std::min (hi, (ys[i] + tolerance - ys[anchor]) / dx);
    }
    if (anchor != n - 1)
        path.lineTo (xs[n - 1], ys[n - 1]);
    return path;
}
} // namespace qv::room::ui
