/*
 * Lays out and shades the wall panels. panelCount and panelSpans split a wall's length into evenly
 * gapped spans, and arrangeBackWallPanels reshapes the back wall's set. updatePanelLayout rebuilds
 * both walls' sets on every call, and while a count change fades it also keeps the previous set.
 * Each current set then points at its wall's previous set inside the same layout.
 * buildPanelColumns works out, per image column, where the ray meets the panel faces and the wall
 * and which span and side it sees; rowPlanes adds a row's crossings of the panel top and bottom,
 * and shadePanelWall combines both into one pixel's colour.
 */
#include "ui/room/SurfacePanels.h"

#include <algorithm>
#include <cmath>

namespace qv::room::ui
{
namespace
{
// Every factor is non-negative.
Rgb scaled (Rgb c, double red, double green, double blue) noexcept
{
    return { roundChannel (c.red * red), roundChannel (c.green * green), roundChannel (c.blue * blue) };
}

std::vector<PanelSpan> spansFor (int wallKind, double lengthM, int count)
{
    auto spans = panelSpans (lengthM, count);
    // Only kind 0, the back wall (sized by room width), is rearranged; side walls keep even spans.
    return wallKind == 0 ? arrangeBackWallPanels (std::move (spans), lengthM) : spans;
}
} // namespace

int panelCount (double lengthM) noexcept
{
    // One panel per 1.4 m after the first 0.4 m, rounded down; e.g. 1.7 m gives 0 and 1.8 m gives
    // 1. The 1e-9 keeps exact cases such as 3.2 m at 2.
    return std::max (0, (int) std::floor ((lengthM - 0.4) / 1.4 + 1.0e-9));
}

std::vector<PanelSpan> panelSpans (double lengthM, int count)
{
    // A negative count means: derive it from the length.
    const int n = count < 0 ? panelCount (lengthM) : count;
    std::vector<PanelSpan> spans;
    if (n == 0)
        return spans;
    // Panels fill the length left after 0.1 m gaps, capped at 1 m wide, and the remainder is
    // spread evenly as gaps; e.g. 4.6 m and 3 panels: width 1, gap 0.4.
    const double width = std::min ((lengthM - 0.1 * (n + 1)) / n, 1.0);
    const double gap = (lengthM - n * width) / (n + 1);
    // A count too large for the length yields no spans at all.
    if (width > 0.05)
        for (int i = 0; i < n; ++i)
        {
            const double start = gap + i * (gap + width);
            spans.push_back ({ start, start + width });
        }
    return spans;
}

std::vector<PanelSpan> arrangeBackWallPanels (std::vector<PanelSpan> spans, double widthM)
{
    const int n = (int) spans.size();
    if (n == 0)
        return spans;
    if (n == 1)
    {
        // A lone back panel grows to min(width - 0.8, 1.5), centred, but only if that is wider
        // than it already is.
        const double a = std::min (widthM - 0.8, 1.5);
        if (a > spans[0].end - spans[0].start)
            spans[0] = { widthM / 2 - a / 2, widthM / 2 + a / 2 };
        return spans;
    }

    // An odd count widens its middle panel by 0.45 of a gap on each side; an even count merges its
    // two middle panels into one. The others become 0.7 m wide about their centres.
    const double gap = spans[1].start - spans[0].end;
    // panelSpans leaves all gaps equal, so the first one stands for every gap.
    const double grow = n % 2 == 1 ? 0.45 * gap : 0.0;
    std::vector<PanelSpan> arranged;
    for (int i = 0; i < n; ++i)
    {
        // For odd n this index equals n / 2, so one span widens. For even n it joins spans (n - 1)
        // / 2 and n / 2, and the jump skips the second; e.g. 4 spans become 3 panels.
        if (i == (n - 1) / 2)
        {
            arranged.push_back ({ spans[(size_t) i].start - grow, spans[(size_t) (n / 2)].end + grow });
            i = n / 2;
            continue;
        }
        const double centre = 0.5 * (spans[(size_t) i].start + spans[(size_t) i].end);
        arranged.push_back ({ centre - 0.35, centre + 0.35 });
    }
    return arranged;
}

int spanIndexAt (const PanelSet& set, double u) noexcept
{
    // First span holding u, ends included; -1 between panels.
    for (size_t i = 0; i < set.spans.size(); ++i)
        if (set.spans[i].start <= u && u <= set.spans[i].end)
            return (int) i;
    return -1;
}

PanelHeights panelHeights (double roomHeightM) noexcept
{
    // Top 0.3 m below the ceiling, at most 2.25; bottom 0.9 m below the top, kept within [0.3,
    // 0.45]. E.g. a 2.7 m room gives 2.25 and 0.45.
    const double top = std::min (roomHeightM - 0.3, 2.25);
    return { top, std::max (0.3, std::min (0.45, top - 0.9)) };
}

bool updatePanelLayout (PanelLayout& layout, double widthM, double depthM, double nowMs, bool reducedMotion)
{
    bool fading = false;
    // Wall 0 is the back wall, measured by width; wall 1 the side walls, measured by depth.
    for (int k = 0; k < 2; ++k)
    {
        auto& wall = layout.walls[(size_t) k];
        const double length = k == 0 ? widthM : depthM;
        const int n = panelCount (length);
        if (n != wall.count)
        {
            wall.previousCount = wall.count;
            wall.count = n;
            wall.changeTimeMs = nowMs;
        }

        double fade = 1.0;
        // A negative previous count means no fade; with reduced motion the new count shows at
        // once.
        if (wall.previousCount >= 0 && ! reducedMotion)
            fade = std::clamp ((nowMs - wall.changeTimeMs) / kPanelFadeMs, 0.0, 1.0);
        layout.fades[(size_t) k] = fade;

        // Rebuilt on every call with the pointer reset, so the pointer to the previous set exists
        // only while fading.
        wall.current.spans = spansFor (k, length, n);
        wall.current.previous = nullptr;
        wall.previous.spans.clear();
        if (fade < 1.0)
        {
            wall.previous.spans = spansFor (k, length, wall.previousCount);
            wall.current.previous = &wall.previous;
            fading = true;
        }
    }
    return fading;
}

std::vector<PanelColumn> buildPanelColumns (const PanelSet& set, bool backWall, const Projection& p, const RoomSize& room,
                                            double pixelScale, int x0, int x1, const SurfaceTexture& fabric,
                                            const SurfaceTexture& wall)
{
    std::vector<PanelColumn> columns ((size_t) std::max (0, x1 - x0));
    const double fl = p.focal * pixelScale;
    for (int x = x0; x < x1; ++x)
    {
        auto& r = columns[(size_t) (x - x0)];
        r.isBackWall = backWall;
        // The ray's horizontal slope at the column's centre, in logical units.
        const double c = ((x + 0.5) / pixelScale - p.ox) / p.focal;
        double sigma = 0.035;
        if (backWall)
        {
            // On the back wall u runs from the left wall (origin width/2, growing with c). On side
            // walls u is depth from the front: origin cz, slope 1, distances where the ray meets
            // each plane.
            r.origin = room.width / 2;
            r.slope = c;
            r.wallDistance = room.depth - p.cz;
            r.faceDistance = room.depth - kPanelThicknessM - p.cz;
        }
        else
        {
            if (std::abs (c) < 1.0e-9)
                continue; // looking along the room's axis: no side wall in this column
            r.origin = p.cz;
            r.slope = 1.0;
            r.wallDistance = (room.width / 2) / std::abs (c);
            r.faceDistance = (room.width / 2 - kPanelThicknessM) / std::abs (c);
            sigma = 0.03;
        }
        r.wallU = r.origin + r.slope * r.wallDistance;
        r.faceU = r.origin + r.slope * r.faceDistance;
        // Mip levels come from projected pixels per metre; e.g. focal 500, scale 2 and a face 4 m
        // away give 212.5.
        r.fabricLevel = levelWithAtLeast (fabric, 0.85 * fl / r.faceDistance);
        r.wallLevel = levelAbove (wall, 0.85 * fl / r.wallDistance);
        r.faceSpan = spanIndexAt (set, r.faceU);

        const auto& spans = set.spans;
        // Moving to larger u, the ray passes a panel's side when the next span's start lies
        // between faceU and wallU; sideDistance is where it crosses that side.
        if (r.slope > 0.0)
        {
            const auto next = std::find_if (spans.begin(), spans.end(), [&r] (const PanelSpan& s) { return s.start > r.faceU; });
            if (next != spans.end() && next->start <= r.wallU)
            {
                r.sideSpan = (int) (next - spans.begin());
                r.sideDistance = (next->start - r.origin) / r.slope;
                r.sideShade = backWall ? 0.94 : (c > 0.0 ? 0.86 : 0.74);
            }
        }
        else if (r.slope < 0.0)
        {
            // The last span starting at or before faceU; if the ray enters through its face, the
            // candidate becomes the span before.
            int last = -1;
            for (size_t i = 0; i < spans.size(); ++i)
                if (spans[i].start <= r.faceU)
                    last = (int) i;
            if (last >= 0 && r.faceU <= spans[(size_t) last].end)
                --last;
            if (last >= 0 && r.wallU <= spans[(size_t) last].end)
            {
                r.sideSpan = last;
                r.sideDistance = (spans[(size_t) last].end - r.origin) / r.slope;
                r.sideShade = 0.68;
            }
        }
        if (r.sideSpan >= 0)
            r.sideAcross = kPanelThicknessM * (r.sideDistance - r.faceDistance) / (r.wallDistance - r.faceDistance);

        const auto texelColumn = [] (const SurfaceTexture& texture, int level, double metres) {
            return wrapTexel (floorToInt (metres * texture.pixelsPerMetre[(size_t) level]), texture.levels[(size_t) level].getWidth());
        };
        r.wallTexelColumn = texelColumn (wall, r.wallLevel, backWall ? r.wallU - room.width / 2 : r.wallU);
        if (r.faceSpan >= 0)
            r.fabricTexelColumn = texelColumn (fabric, r.fabricLevel, r.faceU - spans[(size_t) r.faceSpan].start);

        for (const auto& s : spans)
        {
            // Distances along the wall from wallU to the nearest span, 0 inside one: the shadow's
            // spans are widened by sigma, the contact's are not.
            r.shadowGap = std::min (r.shadowGap, std::max ({ s.start + sigma - r.wallU, 0.0, r.wallU - (s.end + sigma) }));
            r.contactGap = std::min (r.contactGap, std::max ({ s.start - r.wallU, 0.0, r.wallU - s.end }));
        }
    }
    return columns;
}

RowPlanes rowPlanes (double rowSlope, const PanelHeights& h, double eyeHeight) noexcept
{
    RowPlanes planes;
    planes.slope = rowSlope;
    // Looking down, the depth where the ray reaches the panels' top height; looking up, their
    // bottom; the other keeps its default.
    if (rowSlope < 0.0)
        planes.tauTop = (h.top - eyeHeight) / rowSlope;
    if (rowSlope > 0.0)
        planes.tauBottom = (h.bottom - eyeHeight) / rowSlope;
    return planes;
}

Rgb shadePanelWall (const PanelColumn& r, const PanelSet& set, const RowPlanes& row, const PanelShading& ps)
{
    const double t = row.slope, top = ps.heights.top, bottom = ps.heights.bottom;
    // Height at which this row's ray meets the panel faces' plane.
    const double yf = ps.eyeHeight + t * r.faceDistance;
    const auto depthAcross = [&r] (double tau) {
        return kPanelThicknessM * (tau - r.faceDistance) / (r.wallDistance - r.faceDistance);
    };

    // The front: a lit top edge, lighter side edges, a shadowed bottom edge, a 10 % gradient.
    if (r.faceSpan >= 0 && bottom <= yf && yf <= top)
    {
        const auto& span = set.spans[(size_t) r.faceSpan];
        const double l = top - yf, across = r.faceU - span.start;
        const double edge = std::min (across, (span.end - span.start) - across), rise = yf - bottom;
        // The front darkens by up to 10 % towards the bottom, glows within 0.1 m of the top and 6
        // cm of the sides, and shades the lowest 3 cm by up to 25 %; the glow is warm, full in
        // red, 0.8 in green, 0.55 in blue.
        double shade = 1.0 - 0.1 * l / (top - bottom);
        double glow = l < 0.1 ? 0.85 * std::exp (-l / 0.022) : 0.0;
        if (edge < 0.06)
            glow += 0.4 * std::exp (-edge / 0.014);
        if (rise < 0.03)
            shade *= 1.0 - 0.25 * std::exp (-rise / 0.01);
        const auto& level = ps.fabric->level (r.fabricLevel);
        const auto texel = level.at (r.fabricTexelColumn, wrapTexel (floorToInt (l * level.pixelsPerMetre), level.height));
        return scaled (texel, (1.0 + glow) * shade, (1.0 + 0.8 * glow) * shade, (1.0 + 0.55 * glow) * shade);
    }

    if (r.sideSpan >= 0)
    {
        // A side counts only where its crossing height lies within the panel band.
        const double ys = ps.eyeHeight + t * r.sideDistance;
        if (bottom <= ys && ys <= top)
            return scaled (ps.fabric->at (r.fabricLevel, r.sideAcross, top - ys), r.sideShade, r.sideShade, r.sideShade);
    }

    // Looking down past the top: if the ray reaches top height before the wall and inside a span,
    // it sees the lit top.
    if (t < 0.0 && yf > top && row.tauTop <= r.wallDistance)
    {
        const double w = r.origin + r.slope * row.tauTop;
        if (spanIndexAt (set, w) >= 0)
            return scaled (ps.fabric->at (r.fabricLevel, w, depthAcross (row.tauTop)), 1.75, 1.55, 1.3);
    }

    // Looking up under the bottom edge, it sees the dark underside instead.
    if (t > 0.0 && yf < bottom && row.tauBottom <= r.wallDistance)
    {
        const double w = r.origin + r.slope * row.tauBottom;
        if (spanIndexAt (set, w) >= 0)
            return scaled (ps.fabric->at (r.fabricLevel, w, depthAcross (row.tauBottom)), 0.42, 0.42, 0.42);
    }

    // The wall, with a soft drop shadow (offset along the wall and downwards) and a contact shadow.
    const double yw = ps.eyeHeight + t * r.wallDistance;
    double s = 1.0;
    // dv measures outside a band moved 6 cm down and 2.5 cm in at the top, so the drop shadow
    // falls low; fv uses the plain band.
    const double dv = std::max ({ bottom - 0.06 - yw, 0.0, yw - (top - 0.025) });
    const double fv = std::max ({ bottom - yw, 0.0, yw - top });
    if (r.shadowGap < 0.09 && dv < 0.09)
    {
        const double q = std::sqrt (r.shadowGap * r.shadowGap + dv * dv) / 0.09;
        if (q < 1.0)
            s = 1.0 - 0.45 * (1.0 - q * q * (3.0 - 2.0 * q));
    }
    if (r.contactGap < 0.1 && fv < 0.1)
    {
        const double p = 1.0 - std::sqrt (r.contactGap * r.contactGap + fv * fv) / 0.1;
        if (p > 0.0)
            s *= 1.0 - 0.22 * p * p * p;
    }

    Rgb colour;
    const double skirting = ps.look->skirtingHeight;
    if (yw < skirting)
    {
        // The skirting's top 8 mm is a 1.35 highlight; below it the skirting darkens linearly to
        // 75 % at the floor; e.g. skirting 0.1 at 0.05 gives 0.875.
        const double k = yw > skirting - 0.008 ? 1.35 : 1.0 - 0.25 * (skirting - yw) / skirting;
        const auto c = juce::Colour (ps.look->skirtingColour);
        colour = scaled ({ c.getRed(), c.getGreen(), c.getBlue() }, k, k, k);
    }
    else
    {
        const auto& level = ps.wall->level (r.wallLevel);
        // Texture rows run down the wall, so the height is negated before wrapping.
        colour = level.at (r.wallTexelColumn, wrapTexel (floorToInt (-yw * level.pixelsPerMetre), level.height));
    }
    return scaled (colour, s, s, s);
}
} // namespace qv::room::ui
