/*
 * Converts between positions in metres and 0..1 unit positions inside the wall margins, with one
 * forward and one inverse map per axis. Each map first rounds the room dimension to millimetres,
 * so both directions work from the same dimension. The x and y margins come from that rounded
 * dimension, while z uses the fixed kHeightMarginM. Forward maps clamp and round to 1e-5; inverse
 * maps only clamp.
 */
#include "design/PositionMaps.h"

#include <algorithm>
#include <cmath>

namespace qv::rvb::room::design
{
namespace
{
// NaN passes through so that a bad position stays visible to the caller.
double clamp01 (double v)
{
    if (v > 1.0)
        return 1.0;
    if (v < 0.0)
        return 0.0;
    return v;
}

double round5 (double v) { return std::round (v * 100000.0) / 100000.0; }
} // namespace

double roundToMillimetres (double dimensionM) { return std::round (dimensionM * 1000.0) / 1000.0; }

double wallMarginM (double dimensionM) { return std::min (0.12 * dimensionM, 0.3); }

double positionToUnitX (double xM, double widthM)
{
    const double w = roundToMillimetres (widthM);
    const double m = wallMarginM (w);
    // The negated test also sends a NaN width to 0.5, because std::min passes the NaN on to the
    // margin and the comparison then fails.
    if (! (w - 2.0 * m > 0.0))
        return 0.5;
    // Example: width 4 m gives margin 0.3, so x = -1.7 maps to (2 - 1.7 - 0.3) / 3.4 = 0 and x = 0
    // maps to 1.7 / 3.4 = 0.5.
    return round5 (clamp01 ((w / 2.0 + xM - m) / (w - 2.0 * m)));
}

double positionToUnitY (double yM, double depthM)
{
    const double d = roundToMillimetres (depthM);
    const double m = wallMarginM (d);
    if (! (d - 2.0 * m > 0.0))
        return 0.5;
    // Unit y runs against metres: unit 0 lies at y = d - m and unit 1 at y = m.
    return round5 (clamp01 ((d - yM - m) / (d - 2.0 * m)));
}

double positionToUnitZ (double zM, double heightM)
{
    const double h = roundToMillimetres (heightM);
    if (! (h - 2.0 * kHeightMarginM > 0.0))
        return 0.5;
    return round5 (clamp01 ((zM - kHeightMarginM) / (h - 2.0 * kHeightMarginM)));
}

double unitToPositionX (double unit, double widthM)
{
    const double w = roundToMillimetres (widthM);
    const double m = wallMarginM (w);
    return (w - 2.0 * m) * clamp01 (unit) + m - w / 2.0;
}

double unitToPositionY (double unit, double depthM)
{
    const double d = roundToMillimetres (depthM);
    const double m = wallMarginM (d);
    return d - ((d - 2.0 * m) * clamp01 (unit) + m);
}

double unitToPositionZ (double unit, double heightM)
{
    const double h = roundToMillimetres (heightM);
    return (h - 2.0 * kHeightMarginM) * clamp01 (unit) + kHeightMarginM;
}
} // namespace qv::rvb::room::design
