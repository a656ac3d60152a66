#pragma once

#include "design/SceneGeometry.h"

#include <array>
#include <vector>

// Numerical helpers shared by several solver stages: normalised smoothing windows and the window
// length per measurement band, band groups, the diffuse-field coherence of two capsules and the
// cubic Lagrange weights. Design threads; the window table is built once per process.

namespace qv::rvb::room::design::cp
{
inline constexpr int kSmoothingWindowCount = 2000;

/** Entry n of the table: n weights sin^2((k + 0.5) pi / n) summing to 1 (entry 0 is empty).
    Throws std::out_of_range for n outside 0..1999. [any] */
const std::vector<double>& smoothingWindow (int n);

/** Smoothing length in 1 ms bins for measurement band `band` (35000 / bandwidth in Hz, at least 5);
    band 7 for any band above 6. [any] */
int bandWindowLength (int band);

/** Group of analysis band `band` among 3 groups, or among 5 for any other `groups`. [any] */
int bandGroup (int band, int groups);

/** Coherence of the first two capsules' signals at f in an isotropic diffuse field (1 with fewer
    than two capsules), integrated over a 180 x 360 direction grid. [any] */
double diffuseCoherence (const std::vector<sb::Capsule>& capsules, double f);

/** diffuseCoherence at every frequency of the list, sharing the direction grid between them
    (equal up to rounding). [any] */
std::vector<double> diffuseCoherences (const std::vector<sb::Capsule>& capsules, const std::vector<double>& freqsHz);
} // namespace qv::rvb::room::design::cp
