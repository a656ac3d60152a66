#pragma once

// Maps between positions in metres and the normalised 0..1 positions inside the wall margins.
// x is measured from the room's centre line (negative to the left), y along the depth, z from the
// floor. Every map first rounds the room dimension to whole millimetres. All are pure: [any].

namespace qv::rvb::room::design
{
/** The dimension rounded to whole millimetres, halves away from zero. */
double roundToMillimetres (double dimensionM);

/** Margin between a side wall and the positions allowed across the width or along the depth:
    min(0.12 x dimension, 0.3) m, from the dimension as given. */
double wallMarginM (double dimensionM);

/** Fixed margin above the floor and below the ceiling, metres. */
inline constexpr double kHeightMarginM = 0.3;

/** Metres to unit positions, rounded to 1e-5 and clamped to 0..1 (NaN passes through); a room too
    small for its margins maps every position to 0.5. */
double positionToUnitX (double xM, double widthM);
double positionToUnitY (double yM, double depthM);
double positionToUnitZ (double zM, double heightM);

/** Unit positions (clamped to 0..1) to metres; not rounded, no test for a degenerate room. */
double unitToPositionX (double unit, double widthM);
double unitToPositionY (double unit, double depthM);
double unitToPositionZ (double unit, double heightM);
} // namespace qv::rvb::room::design
