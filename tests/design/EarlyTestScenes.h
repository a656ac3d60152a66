#pragma once

#include "design/SceneGeometry.h"

#include <cmath>
#include <cstdlib>

// Hand-made scene geometries for the early-lane and early-design tests: paths are placed where a
// test needs them instead of where a room would put them.

namespace qv::rvb::room::design::test
{
inline sb::SceneGeometry emptyScene (int capsules = 2)
{
    sb::SceneGeometry g;
    g.capsules.resize (static_cast<std::size_t> (capsules));
    g.box = makeRoomBox (4.2, 4.2, 4.2);
    return g;
}

// A path of image (ix, iy, iz) whose energy (amplitude x endGain x crossNorm)^2 is `energy`.
inline sb::ImagePath path (int ix, int iy, int iz, double energy, int end = 0, int capsule = 0,
                           double delaySamples = 100.0, double pole = 0.0)
{
    sb::ImagePath p;
    p.ix = ix;
    p.iy = iy;
    p.iz = iz;
    p.order = std::abs (ix) + std::abs (iy) + std::abs (iz);
    p.end = end;
    p.capsule = capsule;
    p.endGain = 0.5;
    p.crossNorm = 1.0;
    p.amplitude = std::sqrt (energy) / 0.5;
    p.delaySamples = delaySamples;
    p.pole = pole;
    p.scatterFraction = 0.25;
    return p;
}
} // namespace qv::rvb::room::design::test
