#pragma once

#include "design/BandSections.h"
#include "design/CaseDef.h"
#include "design/RoomDesignRT.h"

#include <cstdint>
#include <span>
#include <string>

namespace qv::rvb::room::design::cp
{
class S1Cache;
}

namespace qv::rvb::room
{
// [any thread; several calls may run at once] Turns one case and a sample rate into a complete
// compiled design. True: `out` is complete and valid. False: the rate is below 8 kHz (or not
// finite), a limit of the record was broken, a number came out not finite or an equaliser section
// unstable; `message`, when given, says which; `valid` stays
// false and nothing of `out` may be used. Errors of the stages it calls propagate as exceptions.
// `previousLaneIds` are the lanes of the previous design, so that lanes keep their identity.
// `cache` (may be null) is shared with other calls and guarded by its own mutex. At rates that
// are whole kHz but not multiples of the 48 kHz grid (32 kHz, say) the late plan takes the
// predelay rounded to the nearest whole sample of `fs`.
bool designRoom (const design::cp::CaseDef& caseDef, double fs, std::span<const std::uint32_t> previousLaneIds,
                 RoomDesignRT& out, std::string* message = nullptr, design::cp::S1Cache* cache = nullptr);

// [any thread] The early field and the direct path alone, into the smaller record (refused, like
// designRoom, below 8 kHz).
bool designEarly (const design::cp::CaseDef& caseDef, double fs, std::span<const std::uint32_t> previousLaneIds,
                  EarlyDesignRT& out, std::string* message = nullptr);

// [any] True when every number a renderer reads from the design is finite.
bool designIsFinite (const RoomDesignRT& design) noexcept;

// [any] The predelay rounded to whole samples at the solver's 48 kHz (halves away from zero).
double roundPredelayMs (double predelayMs) noexcept;

// [any] True when every section of the chain has both poles inside the unit circle (a silent,
// all-zero section counts as stable).
bool sectionsAreStable (const design::cp::BandSections& sections) noexcept;

// Message of a design that came out with a number that is not finite.
inline constexpr const char* kNonFiniteDesignMessage = "design: a value of the design is not finite";

// Message of a design whose late or bridge equaliser has a section that would ring without end:
// finite numbers that still run away, so the engine must keep what it has.
inline constexpr const char* kUnstableDesignMessage = "design: an equaliser section is unstable";
} // namespace qv::rvb::room
