#include "design/DesignRoom.h"

#include "design/DesignEarlyField.h"
#include "design/DesignLimits.h"
#include "design/SceneGeometry.h"

#include <cmath>

namespace qv::rvb::room
{
double roundPredelayMs (double predelayMs) noexcept
{
    return std::round (predelayMs * 48.0) / 48.0;
}

bool designRoom (const design::cp::CaseDef& caseDef, double, std::span<const std::uint32_t>,
                 RoomDesignRT& out, std::string* message, design::cp::S1Cache*)
{
    out = RoomDesignRT {};
    auto c = caseDef;
    c.params.predelayMs = roundPredelayMs (c.params.predelayMs);
    // The scene, plan, early-field, late-network and bridge stages join here as they are built;
    // until then no design is made and the engine passes its input through.
    return failDesign (message, kSolverMissingMessage);
}

bool designEarly (const design::cp::CaseDef& caseDef, double fs, std::span<const std::uint32_t> previousLaneIds,
                  EarlyDesignRT& out, std::string* message)
{
    out = EarlyDesignRT {};
    auto c = caseDef;
    c.params.predelayMs = roundPredelayMs (c.params.predelayMs);
    const auto geometry = design::sb::makeSceneGeometry (c.params);
    return designEarlyField (geometry, c.params.predelayMs, fs, previousLaneIds, out, message);
}
} // namespace qv::rvb::room
