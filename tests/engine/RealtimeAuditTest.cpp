// Counts every allocation, lock and wait made on the audio thread while the engine processes
// blocks after prepare, with the shared audit hooks (support/RealtimeAuditHooks.h); they count
// only while the calling thread is inside process. Sanitizer builds bring their own interceptors,
// so the audit runs in plain builds.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)

#include "engine/RoomEngineHost.h"

#include "engine/RoomRenderer.h"
#include "EarlyDesignHooks.h"
#include "EngineTestSupport.h"
#include "LateTestSupport.h"
#include "support/RealtimeAuditHooks.h"

#include <gtest/gtest.h>

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
using namespace qv::room;
using namespace qv::room::test;
using qv::test::AuditScope;
using qv::test::auditCounts;
using qv::test::resetAudit;
namespace rvb = qv::rvb;

// Runs `block (b)` for b = 0, 1, ...: `least` blocks, then on until `enough` holds (results come
// as the machine lets the workers run), within a generous limit. Returns the count run.
template <typename Block, typename Enough>
int runBlocks (int least, Block block, Enough enough)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes (2);
    int b = 0;
    for (; b < least || (! enough() && std::chrono::steady_clock::now() < limit); ++b)
        block (b);
    if (b > least)
        std::cout << "note: " << b - least << " more blocks until enough results were installed\n";
    return b;
}

TEST (RealtimeAudit, TheCountersSeeWhatTheyShould)
{
    // The audit itself must notice an allocation and a lock, or its zeros prove nothing.
    resetAudit();
    {
        const AuditScope audit;
        int word = 0; // a futex wait that returns at once (the word is not 1)
        syscall (SYS_futex, &word, FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
        void* p = ::operator new (16); // a direct call, which the compiler may not leave out
        ::operator delete (p);
        pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock (&m);
        pthread_mutex_unlock (&m);
    }
    EXPECT_EQ (auditCounts().allocations, 1);
    EXPECT_EQ (auditCounts().locks, 1);
    EXPECT_EQ (auditCounts().waits, 1);
}

TEST (RealtimeAudit, ProcessNeverAllocatesLocksOrWaitsAfterPrepare)
{
    DesignHooks hooks;
    hooks.full = [] (const DesignRequest& r, double fs, rvb::room::RoomDesignRT& out) {
        out = *makeDesign (fs, static_cast<float> (1.0 / r.design.widthM), static_cast<std::uint64_t> (r.design.widthM * 1e3));
        // A sounding late part whose delays follow the width: small moves glide, larger ones
        // start new slots, so loading, fades and retiring run under the audit too.
        out.late = *makeLateDesign (fs, std::max (0.3, r.design.decayS), r.design.widthM / 5.0, true);
        return true;
    };
    hooks.early = [] (const DesignRequest& r, double fs, std::span<const std::uint32_t>, rvb::room::EarlyDesignRT& out) {
        out = *makeEarlyDesign (*makeDesign (fs, 0.5f, static_cast<std::uint64_t> (r.design.widthM * 1e3) + 1));
        return true;
    };
    RoomEngineHost engine (hooks);
    RecordingHook eq;
    engine.setPostEqHook (&eq);
    EngineParams p;
    p.directOff = false;
    ASSERT_TRUE (engine.prepare (48000.0, p, PostEqParams {}, false));

    std::vector<float> left (512, 0.25f), right (512, -0.25f);
    PostEqParams bands;
    resetAudit();
    const auto firstInstalled = engine.renderer().installedRequestId();
    const int blocks = runBlocks (
        3000,
        [&] (int b) {
            p.widthM = 5.0 + 0.01 * (b % 50); // a moving room control: posts and results
            p.mixPct = 20.0 + (b % 60);       // moving output controls: ramps
            p.bypass = (b / 500) % 2 == 1;
            bands.bands[1].gainDb = b % 12;
            const int n = 1 + (b * 37) % 512;
            {
                const AuditScope audit;
                engine.process (left.data(), right.data(), left.data(), right.data(), n, p, bands);
            }
            if (b % 10 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (200)); // let designs arrive
        },
        [&] {
            return engine.renderer().installedRequestId() > firstInstalled + 10
                   && engine.renderer().lateRenderer().installCount() > 10;
        });
    engine.release();

    EXPECT_EQ (auditCounts().allocations, 0);
    EXPECT_EQ (auditCounts().frees, 0);
    EXPECT_EQ (auditCounts().locks, 0);
    EXPECT_EQ (auditCounts().waits, 0);
    // The run took results and installed them, so those paths were audited too.
    EXPECT_GT (engine.renderer().installedRequestId(), firstInstalled + 10);
    EXPECT_GT (engine.renderer().lateRenderer().installCount(), 10);
    EXPECT_GE (blocks, 3000);
}
TEST (RealtimeAudit, EarlyFieldAndDirectPathOfRealDesignsNeverAllocateLockOrWait)
{
    // Real early designs: a moving listener makes lanes glide, cross-fade and change diffusers.
    RoomEngineHost engine (earlyDesignHooks());
    RecordingHook eq;
    engine.setPostEqHook (&eq);
    EngineParams p;
    p.directOff = false;
    p.mixPct = 100.0;
    ASSERT_TRUE (engine.prepare (48000.0, p, PostEqParams {}, false));

    std::vector<float> left (512), right (512);
    resetAudit();
    const auto firstInstalled = engine.renderer().installedRequestId();
    runBlocks (
        1500,
        [&] (int b) {
            for (std::size_t i = 0; i < left.size(); ++i)
            {
                left[i] = 0.1f * std::sin (0.03f * static_cast<float> (b * 512 + static_cast<int> (i)));
                right[i] = -left[i];
            }
            p.listenerX = 0.3 + 0.002 * (b % 200);       // small steps: glides
            p.sourceY = (b / 300) % 2 == 0 ? 0.16 : 0.4; // jumps: cross-fades
            p.widthM = (b / 500) % 2 == 0 ? 6.0 : 6.5;   // volume: diffuser changes
            const int n = 1 + (b * 53) % 512;
            {
                const AuditScope audit;
                engine.process (left.data(), right.data(), left.data(), right.data(), n, p, PostEqParams {});
            }
            if (b % 10 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (300));
        },
        [&] { return engine.renderer().installedRequestId() > firstInstalled + 10; });
    engine.release();

    EXPECT_EQ (auditCounts().allocations, 0);
    EXPECT_EQ (auditCounts().frees, 0);
    EXPECT_EQ (auditCounts().locks, 0);
    EXPECT_EQ (auditCounts().waits, 0);
    EXPECT_GT (engine.renderer().installedRequestId(), firstInstalled + 10);
}
} // namespace

#endif
