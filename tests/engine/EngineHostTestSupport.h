#pragma once

#include "engine/RoomEngineHost.h"
#include "EngineTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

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

// The working hooks with full designs that can be held back (a job waits while `hold` is set),
// recording the request ids they ran.
struct HeldDesigns
{
    DesignHooks hooks()
    {
        auto h = workingHooks();
        auto full = h.full;
        h.full = [this, full] (const DesignRequest& r, double fs, qv::rvb::room::RoomDesignRT& out) {
            {
                const std::lock_guard lock (mutex);
                ran.push_back (r.requestId);
            }
            holding = true;
            while (hold)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            holding = false;
            return full (r, fs, out);
        };
        return h;
    }

    std::vector<std::uint64_t> ranIds()
    {
        const std::lock_guard lock (mutex);
        return ran;
    }

    // Lets a held job finish `after` from now, from another thread (the caller may be joining the
    // worker meanwhile).
    std::thread releaseLater (std::chrono::milliseconds after)
    {
        return std::thread ([this, after] {
            std::this_thread::sleep_for (after);
            hold = false;
        });
    }

    std::mutex mutex;
    std::vector<std::uint64_t> ran;
    std::atomic<bool> hold { false };
    std::atomic<bool> holding { false };
};
} // namespace qv::room::test
