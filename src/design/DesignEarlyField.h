#pragma once

#include "design/RoomDesignRT.h"
#include "design/SceneGeometry.h"

#include <cstdint>
#include <span>
#include <string>

// The early field (reflection lanes, residual lanes, diffuser settings) and the direct taps of a
// compiled design, carried over from the scene's 48 kHz paths to the design's rate.

namespace qv::rvb::room
{
// Lane budget, ranking boost of the previous design's lanes, and the bit that marks residual lanes.
inline constexpr int kEarlyPathBudget = 128;
inline constexpr double kEarlyLaneBoostDb = 3.0;
inline constexpr std::uint32_t kResidualLaneBit = 0x40000000u;

// [any thread; pure] Fills the early part, the direct part, the lane ids and the hash of `out`,
// which must hold the default record. `predelayMs` is already a whole number of 48 kHz samples.
// False (through failDesign) for more than 192 lanes or a ninth direct tap; `valid` then stays
// false. Throws std::runtime_error "invalid early path" for a path whose numbers are not finite.
bool designEarlyField (const design::sb::SceneGeometry& geometry, double predelayMs, double fs,
                       std::span<const std::uint32_t> previousLaneIds, EarlyDesignRT& out,
                       std::string* message = nullptr);

// [any] FNV-1a hash of the early and direct parts, serialised field by field (little-endian, no
// padding, lane ids and the diffuser gain left out).
std::uint64_t earlyHashOf (const EarlyFieldDesign& early, const DirectPathDesign& direct) noexcept;

// [any] A 48 kHz pole at fs: p^(48000/fs) for p > 0 when the rates differ, else p.
double poleAtRate (double pole48k, double fs) noexcept;

// [any] A 48 kHz delay (time x 48000 + 1) at fs: the time part scaled, the added sample kept.
double delayAtRate (double delaySamples48k, double fs) noexcept;
} // namespace qv::rvb::room
