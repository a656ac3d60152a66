#pragma once

#include "design/CaseDef.h"
#include "design/DesignRoom.h"
#include "engine/RoomEngineHost.h"

#include <memory>

namespace qv::room::test
{
// The case a request describes, as the engine's own jobs build it.
inline rvb::room::design::cp::CaseDef caseOf (const DesignPart& d)
{
    return rvb::room::design::cp::makeCaseDef (d);
}

// Design jobs that make real early fields and direct paths: the early worker runs designEarly,
// and the full worker's design is the same early part with a silent late part.
inline DesignHooks earlyDesignHooks()
{
    DesignHooks hooks;
    hooks.early = [] (const DesignRequest& r, double fs, std::span<const std::uint32_t> ids, rvb::room::EarlyDesignRT& out) {
        return rvb::room::designEarly (caseOf (r.design), fs, ids, out);
    };
    hooks.full = [] (const DesignRequest& r, double fs, rvb::room::RoomDesignRT& out) {
        auto early = std::make_unique<rvb::room::EarlyDesignRT>();
        out = rvb::room::RoomDesignRT {};
        if (! rvb::room::designEarly (caseOf (r.design), fs, {}, *early))
            return false;
        out.early = early->early;
        out.direct = early->direct;
        out.earlyHash = early->earlyHash;
        out.laneIdCount = early->laneIdCount;
        out.laneIds = early->laneIds;
        // A late part that fits a slot but has no taps, so it stays silent.
        out.late.lateBufferNeed = 240;
        out.late.diffuserDelay = { { { 16, 24, 38, 58 }, { 17, 27, 41, 61 } } };
        for (int i = 0; i < rvb::room::kFdnLines; ++i)
            out.late.fdnDelay[static_cast<std::size_t> (i)] = 500 + 37 * i;
        out.fs = fs;
        out.valid = true;
        return true;
    };
    return hooks;
}
} // namespace qv::room::test
