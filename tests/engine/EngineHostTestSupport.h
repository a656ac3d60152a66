#pragma once

#include "engine/RoomEngineHost.h"
#include "EngineTestSupport.h"

#include <cstdint>
#include <span>

namespace qv::room::test
{
// Hooks whose full design has one direct tap per channel with gain 1 / widthM (so a room change
// is heard), and whose early design copies the full one.
inline DesignHooks workingHooks()
{
    DesignHooks h;
    h.full = [] (const DesignRequest& r, double fs, qv::rvb::room::RoomDesignRT& out) {
        const auto d = makeDesign (fs, static_cast<float> (1.0 / r.design.widthM),
                                   static_cast<std::uint64_t> (r.design.widthM * 1000.0));
        out = *d;
        out.late.lateBufferNeed = 4800;
        out.late.bridgeBufferNeed = 9600;
        out.late.longestDecayS = r.design.decayS;
        return true;
    };
    h.early = [] (const DesignRequest& r, double fs, std::span<const std::uint32_t>, qv::rvb::room::EarlyDesignRT& out) {
        const auto d = makeDesign (fs, static_cast<float> (1.0 / r.design.widthM),
                                   static_cast<std::uint64_t> (r.design.widthM * 1000.0));
        out = *makeEarlyDesign (*d);
        return true;
    };
    return h;
}

inline EngineParams wetOnly()
{
    EngineParams p;
    p.mixPct = 100.0;
    p.directOff = false;
    p.directDb = 0.0;
    return p;
}
} // namespace qv::room::test
