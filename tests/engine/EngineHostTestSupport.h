#pragma once

#include "engine/RoomEngineHost.h"
#include "EngineTestSupport.h"

#include "support/TaskState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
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

    // Runs `call`, one that stops the worker (a switch to offline, a prepare), while a job is held,
    // and lets the job finish once this thread blocks in the call (joining the worker), so the
    // call finds the job in progress however late this thread gets there. False when the worker
    // still began another request before the call stopped it (this thread blocked somewhere
    // before the stop): the caller's premise failed and it may try again.
    template <typename F>
    bool releaseDuring (F call)
    {
        const auto ranBefore = ranIds().size();
        std::thread releaser ([this, caller = qv::test::taskId()] {
            qv::test::becomesAsleep (caller);
            hold = false;
        });
        call();
        const bool heldUntilTheStop = ranIds().size() == ranBefore;
        releaser.join();
        return heldUntilTheStop;
    }

    std::mutex mutex;
    std::vector<std::uint64_t> ran;
    std::atomic<bool> hold { false };
    std::atomic<bool> holding { false };
};

// Runs `attempt (heldUntilTheStop)` again while it reports that its held job did not last until
// the worker stopped (HeldDesigns::releaseDuring), a few times at most.
template <typename F>
void retryUnlessHeldUntilTheStop (F attempt)
{
    for (int tries = 1;; ++tries)
    {
        bool heldUntilTheStop = true;
        attempt (heldUntilTheStop);
        if (heldUntilTheStop || ::testing::Test::HasFailure())
            return;
        if (tries == 5)
        {
            ADD_FAILURE() << "the worker never stopped while its job was held";
            return;
        }
        std::cout << "note: the worker went on to another request before it stopped; trying again\n";
    }
}
} // namespace qv::room::test
