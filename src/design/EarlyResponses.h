#pragma once

#include "design/SceneGeometry.h"

#include <array>
#include <vector>

// Early reflections grouped into lanes (one per image), the choice of lanes rendered one by one
// within a path budget, the merging of the rest into residual groups, and the rendering of the
// early impulse responses at 48 kHz [source end][capsule]. Design threads; pure functions.

namespace qv::rvb::room::design::sb
{
/** Merged paths of unselected lanes sharing a source end, a capsule and an order. */
struct ResidualGroup
{
    int end = 0;
    int capsule = 0;
    int order = 0;
    double delaySamples = 0.0; // energy-weighted mean
    double pole = 0.0;         // energy-weighted mean
    double amplitude = 0.0;    // square root of the summed energy
};

struct EarlyLaneSelection
{
    std::vector<int> selectedPaths; // indices into reflections, ascending
    std::vector<ResidualGroup> residuals; // ordered by (end, capsule, order)
    std::vector<unsigned> laneIds; // ascending
    int eligibleCount = 0;
    int selectedCount = 0;
};

using EarlyResponseSet = std::array<std::array<std::vector<double>, 2>, 2>; // [end][capsule]

/** Longest path delay the renderer accepts (samples at 48 kHz): 20 s. */
inline constexpr double kMaxEarlyDelaySamples = 20.0 * 48000.0;

/** (ix + 8) x 289 + (iy + 8) x 17 + (iz + 8): names the image, not the end or the capsule. [any] */
unsigned laneId (const ImagePath& path);

/** Every first-order lane, then the other lanes by energy (boosted by boostDb when they were in
    `previousLaneIds`) as long as their paths fit the budget. [any] */
EarlyLaneSelection selectEarlyLanes (const SceneGeometry& geometry, int pathBudget, double boostDb,
                                     const std::vector<unsigned>& previousLaneIds);

/** The four early responses: selected paths (every eligible one for a budget below 1) and residual
    groups, the scattered part diffused through four allpasses per capsule, trimmed to the last
    sample above 1e-12. Throws std::runtime_error "invalid early path" for a path delay that is not
    finite or outside 0..kMaxEarlyDelaySamples. [any] */
EarlyResponseSet renderEarlyResponses (const SceneGeometry& geometry, int pathBudget, double boostDb,
                                       const std::vector<unsigned>& previousLaneIds);
} // namespace qv::rvb::room::design::sb
