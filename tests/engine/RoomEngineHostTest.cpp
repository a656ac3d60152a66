/*
 * Checks that RoomEngineHost passes audio through unchanged until a usable design is installed,
 * renders designs delivered through DesignHooks, limits how often process posts design requests,
 * and runs design work on worker threads in real time but inside the call offline. Most tests
 * replace the full, early or startThread hooks with wrappers that count calls, record request ids
 * or block on atomics, so the test thread can watch what the workers do. lastRequestId rises by
 * one per post, so comparing it before and after a block tells whether that block posted.
 * eventually polls until worker-side effects catch up with the test thread.
 */
#include "engine/RoomEngineHost.h"

#include "engine/RoomRenderer.h"
#include "EngineHostTestSupport.h"
#include "EngineTestSupport.h"

#include "support/Eventually.h"
#include "support/TaskState.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
using qv::test::ThreadBaseline;
using namespace qv::room;
using namespace qv::room::test;
namespace rvb = qv::rvb;
using namespace std::chrono_literals;
using qv::test::eventually;


// Deterministic test signal: a slow sine plus a small ripple from i % 7, so any gain, delay or
// sample shift fails the exact comparisons.
std::vector<float> ramp (int n)
{
    std::vector<float> v (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t> (i)] = std::sin (0.01f * static_cast<float> (i)) + 1e-3f * static_cast<float> (i % 7);
    return v;
}

// Runs block sizes from 1 to 4096, each twice: once with separate input and output buffers and
// once in place. Both runs must give back the input bit for bit.
void expectPassThrough (RoomEngineHost& engine, const EngineParams& p)
{
    for (const int n : { 1, 64, 1000, 4096 })
    {
        SCOPED_TRACE (n);
        const auto inL = ramp (n);
        // The right channel is -0.5 times the left, so swapped or summed channels cannot match.
        auto inR = inL;
        for (auto& x : inR)
            x = -x * 0.5f;
        // Prefilled with 9.0 so any sample that process fails to write makes the comparison fail.
        std::vector<float> outL (inL.size(), 9.0f), outR (inL.size(), 9.0f);
        engine.process (inL.data(), inR.data(), outL.data(), outR.data(), n, p, PostEqParams {});
        EXPECT_EQ (outL, inL);
        EXPECT_EQ (outR, inR);
        // Copies whose pointers are passed as both input and output, for the in-place case.
        auto l = inL, r = inR;
        engine.process (l.data(), r.data(), l.data(), r.data(), n, p, PostEqParams {});
        EXPECT_EQ (l, inL);
        EXPECT_EQ (r, inR);
    }
}

// A fresh, unprepared engine must pass through. Then each failing hook must make prepare return
// false and leave the tail at zero. A later changed design field (widthM 9) must still leave the
// audio untouched.
TEST (RoomEngineHost, PassesAudioThroughBeforePrepareAndAfterAFailedDesign)
{
    RoomEngineHost fresh;
    expectPassThrough (fresh, wetOnly());

    struct Row
    {
        const char* name;
        DesignHooks hooks;
    };
    DesignHooks failing;
    // Reports failure by returning false.
    failing.full = [] (const DesignRequest&, double, rvb::room::RoomDesignRT&) { return false; };
    DesignHooks throwing;
    // Reports failure by throwing.
    throwing.full = [] (const DesignRequest&, double, rvb::room::RoomDesignRT&) -> bool { throw std::runtime_error ("x"); };
    DesignHooks tooBig = workingHooks();
    // Returns success, but with a direct-tap delay of a million samples, which this row treats as
    // a design that does not fit.
    tooBig.full = [] (const DesignRequest&, double fs, rvb::room::RoomDesignRT& out) {
        out = *makeDesign (fs, 1.0f, 1);
        out.direct.taps[0].delay = 1e6;
        return true;
    };
    DesignHooks wrongRate = workingHooks();
    // Returns success, but with a design built for 44100 Hz while prepare asks for 48000 Hz.
    wrongRate.full = [] (const DesignRequest&, double, rvb::room::RoomDesignRT& out) {
        out = *makeDesign (44100.0, 1.0f, 1);
        return true;
    };
    Row rows[] { { "design fails", failing }, { "design throws", throwing },
                 { "design does not fit", tooBig }, { "design for another rate", wrongRate } };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        RoomEngineHost engine (row.hooks);
        EXPECT_FALSE (engine.prepare (48000.0, wetOnly(), PostEqParams {}, false));
        EXPECT_EQ (engine.tailSeconds(), 0.0);
        auto changed = wetOnly();
        changed.widthM = 9.0;
        expectPassThrough (engine, changed);
    }
}

TEST (RoomEngineHost, AnUnusableSampleRateLeavesTheEnginePassingThrough)
{
    // Covers zero, negative, NaN and infinite rates. Each one follows a successful prepare, so the
    // test also shows that a failed prepare stops the workers and drops the design that was
    // playing.
    for (const double rate : { 0.0, -44100.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (rate);
        RoomEngineHost engine (workingHooks());
        ASSERT_TRUE (engine.prepare (48000.0, wetOnly(), PostEqParams {}, false));
        EXPECT_FALSE (engine.prepare (rate, wetOnly(), PostEqParams {}, false));
        EXPECT_FALSE (engine.workersRunning());
        expectPassThrough (engine, wetOnly());
    }
}

TEST (RoomEngineHost, NonFiniteInputDoesNotStickInTheRender)
{
    RoomEngineHost engine (workingHooks());
    ASSERT_TRUE (engine.prepare (48000.0, wetOnly(), PostEqParams {}, false));
    // Both channels are non-finite: NaN on the left and infinity on the right.
    std::vector<float> l (256, std::numeric_limits<float>::quiet_NaN()), r (256, std::numeric_limits<float>::infinity());
    engine.process (l.data(), r.data(), l.data(), r.data(), 256, wetOnly(), PostEqParams {});
    std::vector<float> zl (20000, 0.0f), zr = zl;
    // 20000 zero samples follow. The last sample must be exactly 0, so no NaN or infinity stays in
    // the render's state.
    engine.process (zl.data(), zr.data(), zl.data(), zr.data(), 20000, wetOnly(), PostEqParams {});
    EXPECT_EQ (zl.back(), 0.0f);
    EXPECT_EQ (zr.back(), 0.0f);
    engine.release();
}

// Uses the default hooks. The final prepare argument true is the non-realtime mode, as the offline
// tests use it.
TEST (RoomEngineHost, TheSolverAsBuiltPreparesAndRendersTheRoom)
{
    RoomEngineHost engine;
    ASSERT_TRUE (engine.prepare (48000.0, wetOnly(), PostEqParams {}, true));
    EXPECT_GT (engine.tailSeconds(), 0.0);
    // An impulse comes back as a reverberant tail.
    std::vector<float> l (48000, 0.0f), r (48000, 0.0f);
    l[0] = r[0] = 1.0f;
    engine.process (l.data(), r.data(), l.data(), r.data(), (int) l.size(), wetOnly(), PostEqParams {});
    // Sums energy only from sample 4800 (100 ms at 48 kHz) onward. Only a decaying tail can pass
    // this, not the direct sound.
    double lateEnergy = 0.0;
    for (std::size_t i = 4800; i < l.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i]));
        lateEnergy += (double) l[i] * l[i] + (double) r[i] * r[i];
    }
    EXPECT_GT (lateEnergy, 1e-6);
    engine.release();
}

TEST (RoomEngineHost, ARealDesignRendersAndPublishesItsTail)
{
    RoomEngineHost engine (workingHooks());
    auto p = wetOnly();
    p.widthM = 4.0;
    p.decayS = 2.0;
    // With decayS 2 the tail is 0.2 + 1.6 × 2 = 3.4 s.
    ASSERT_TRUE (engine.prepare (48000.0, p, PostEqParams {}, false));
    // Larger buffer need 9600 samples over 48 kHz plus 1.6 x the longest decay.
    EXPECT_DOUBLE_EQ (engine.tailSeconds(), 0.2 + 1.6 * 2.0);

    std::vector<float> l (256, 1.0f), r (256, 1.0f);
    engine.process (l.data(), r.data(), l.data(), r.data(), 256, p, PostEqParams {});
    EXPECT_EQ (l[0], 0.0f); // the direct tap is one sample late
    // With widthM 4 the test design's direct gain is 0.25, as the offline test also notes. A
    // constant input of 1 therefore settles at 0.25 on both channels.
    EXPECT_FLOAT_EQ (l[255], 0.25f);
    EXPECT_FLOAT_EQ (r[255], 0.25f);
    engine.release();
}

// Counts posts through the request ids: every post raises the id by one.
struct RateProbe
{
    // Prepares straight away. firstId keeps the id the hook had recorded by the time prepare
    // returned, which the output-only test compares against.
    explicit RateProbe (double rate)
        : engine (hooks())
    {
        EXPECT_TRUE (engine.prepare (rate, wetOnly(), PostEqParams {}, false));
        firstId = lastId.load();
    }

    // Wraps the working full hook so each design job stores its request id in lastId before it
    // runs. The lambda captures this, so the probe must outlive every worker.
    DesignHooks hooks()
    {
        auto h = workingHooks();
        auto full = h.full;
        h.full = [this, full] (const DesignRequest& r, double fs, rvb::room::RoomDesignRT& out) {
            lastId = r.requestId;
            return full (r, fs, out);
        };
        return h;
    }

    // Runs one block of 64 samples, with the settings' version (0: none); returns whether it
    // posted (seen through the engine's request counter).
    bool block (const EngineParams& p, std::uint64_t version = 0)
    {
        std::vector<float> l (64, 0.0f), r = l;
        // A block posted exactly when the engine's request counter moved during it.
        const auto before = engine.lastRequestId();
        engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {}, version);
        return engine.lastRequestId() != before;
    }

    // Declared before engine, so both are built before the hooks can run. Members are destroyed in
    // reverse order, so the engine and its workers go before the atomic the hook writes.
    std::atomic<std::uint64_t> lastId { 0 };
    std::uint64_t firstId = 0;
    RoomEngineHost engine;
};

TEST (RoomEngineHost, DesignRequestsAreRateLimitedAndTheLastValueIsAlwaysPosted)
{
    // Each interval is 1/60 s: 800 samples at 48 kHz and 735 samples at 44.1 kHz.
    for (const auto& [rate, interval] : { std::pair { 48000.0, 800 }, std::pair { 44100.0, 735 } })
    {
        SCOPED_TRACE (rate);
        RateProbe probe (rate);
        const int blocks = static_cast<int> (rate) / 64; // one second
        int posts = 0;
        std::int64_t sample = 0, lastPostAt = -1;
        EngineParams p = wetOnly();
        for (int b = 0; b < blocks; ++b, sample += 64)
        {
            // widthM moves every block, so every block is a candidate to post and only the rate
            // limit decides.
            p.widthM = 5.0 + 0.001 * b;
            if (probe.block (p))
            {
                ++posts;
                if (lastPostAt >= 0)
                {
                    // The first block that begins at least `interval` samples after the last post.
                    EXPECT_GE (sample - lastPostAt, interval);
                    EXPECT_LT (sample - lastPostAt, interval + 64);
                }
                lastPostAt = sample;
            }
        }
        EXPECT_LE (posts, 61);
        EXPECT_GE (posts, 55); // a post every 832 (48 kHz) or 768 (44.1 kHz) samples with 64-sample blocks

        // The control stops: its last value goes out in the first block after the interval.
        int waited = 0;
        // After the control stops, blocks run until one posts, up to 100 blocks.
        while (! probe.block (p) && waited < 100)
            ++waited;
        EXPECT_LE (waited * 64, interval);
        // The hook must eventually see the newest request id, so the final value was designed and
        // not only posted.
        EXPECT_TRUE (eventually ([&] { return probe.lastId.load() == probe.engine.lastRequestId(); }));
        // Once the last value is out, repeating it posts nothing.
        for (int i = 0; i < 40; ++i)
            EXPECT_FALSE (probe.block (p));
    }
}

TEST (RoomEngineHost, AValueThatReturnsBeforeTheIntervalEndsPostsNothing)
{
    RateProbe probe (48000.0);
    EngineParams p = wetOnly();
    p.widthM = 5.5;
    EXPECT_TRUE (probe.block (p)); // the first change after prepare goes out at once
    EngineParams moved = p;
    moved.widthM = 5.6;
    // A second change inside the interval is held back.
    EXPECT_FALSE (probe.block (moved));
    for (int i = 0; i < 40; ++i)
        EXPECT_FALSE (probe.block (p)); // back to the posted value: nothing more to post
}

TEST (RoomEngineHost, OutputAndEqualiserChangesNeverPost)
{
    RateProbe probe (48000.0);
    EngineParams p = wetOnly();
    PostEqParams eq;
    // 200 blocks vary only output-stage, bypass and EQ fields. The request id must stay at the one
    // from prepare, so none of these fields is a design input.
    for (int b = 0; b < 200; ++b)
    {
        p.earlyLateDb = (b % 7) - 3.0;
        p.stereoPct = 50.0 + b;
        p.directDb = -b * 0.1;
        p.directOff = b % 2 == 0;
        p.mixPct = b % 100;
        p.outputDb = -b * 0.05;
        p.bypass = b % 3 == 0;
        p.eqOn = b % 5 == 0;
        eq.bands[3].gainDb = b;
        std::vector<float> l (64, 0.0f), r = l;
        probe.engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, eq);
    }
    EXPECT_EQ (probe.engine.lastRequestId(), probe.firstId);
}

// A host that says which version of the settings a block carries is compared with only when the
// version changes; a design change still waiting for its interval goes out all the same, and a
// prepare forgets the version it saw.
TEST (RoomEngineHost, AnUnchangedSettingsVersionStillPostsTheWaitingDesign)
{
    // The first block of version 1 posts at once. The version 2 block after it falls inside the
    // interval.
    RateProbe probe (48000.0);
    EngineParams p = wetOnly();
    p.widthM = 5.5;
    EXPECT_TRUE (probe.block (p, 1));
    p.widthM = 5.6;
    EXPECT_FALSE (probe.block (p, 2)); // inside the interval
    // Starts at 1 to count the version 2 block already run. Repeating version 2 must still post
    // the waiting design once the interval ends.
    int waited = 1;
    while (! probe.block (p, 2) && waited < 100)
        ++waited;
    EXPECT_LE (waited * 64, 800 + 64);
    EXPECT_TRUE (eventually ([&] { return probe.lastId.load() == probe.engine.lastRequestId(); }));
    for (int i = 0; i < 40; ++i)
        EXPECT_FALSE (probe.block (p, 2));

    // Reads the wet gain target that the output stage is moving toward.
    const auto wetTarget = [&] { return probe.engine.renderer().outputStage().wet().target; };
    p.mixPct = 50.0;
    // Version 3 brings mixPct 50. The wet target becomes sin(π/4) ≈ 0.7071.
    probe.block (p, 3);
    EXPECT_DOUBLE_EQ (wetTarget(), std::sin (0.25 * std::numbers::pi));

    // After a prepare with other settings, a block of the version seen before it is compared.
    EXPECT_TRUE (probe.engine.prepare (48000.0, wetOnly(), PostEqParams {}, false));
    // prepare with wetOnly settings resets the wet target to 1.0.
    EXPECT_EQ (wetTarget(), 1.0);
    // The same version 3 arrives again. If prepare had kept the version, this block would be
    // skipped and the target would stay 1.0.
    probe.block (p, 3);
    EXPECT_DOUBLE_EQ (wetTarget(), std::sin (0.25 * std::numbers::pi));
    // widthM 5.6 differs from the prepared settings, so this block also posts a design, which the
    // hook must see.
    EXPECT_TRUE (eventually ([&] { return probe.lastId.load() == probe.engine.lastRequestId(); }));
    probe.engine.release();
}

TEST (RoomEngineHost, ANonNumberDesignFieldCountsAsAChangeEveryInterval)
{
    RateProbe probe (48000.0);
    EngineParams p = wetOnly();
    // NaN compares unequal to itself, so each comparison sees a change. Posts stay at the rate
    // limit: 55 to 61 over 750 blocks.
    p.sourceX = std::nan ("");
    int posts = 0;
    for (int b = 0; b < 750; ++b) // one second
        posts += probe.block (p) ? 1 : 0;
    EXPECT_GE (posts, 55);
    EXPECT_LE (posts, 61);
}

TEST (RoomEngineHost, ABusyFullWorkerRunsOnlyTheNewestRequest)
{
    HeldDesigns designs;
    auto& hold = designs.hold;
    // HeldDesigns supplies hooks that block full jobs while hold is set and raise holding while
    // blocked.
    RoomEngineHost engine (designs.hooks());
    ASSERT_TRUE (engine.prepare (48000.0, wetOnly(), PostEqParams {}, false));
    const auto base = engine.lastRequestId();

    // 800-sample blocks reach the 800-sample interval, so each block posts.
    std::vector<float> l (800, 0.0f), r = l;
    EngineParams p = wetOnly();
    hold = true;
    p.widthM = 5.0;
    engine.process (l.data(), r.data(), l.data(), r.data(), 800, p, PostEqParams {}); // request base + 1
    ASSERT_TRUE (eventually ([&] { return designs.holding.load(); }));
    for (const double width : { 5.1, 5.2, 5.3 }) // requests base + 2 .. base + 4, one per 800 samples
    {
        p.widthM = width;
        engine.process (l.data(), r.data(), l.data(), r.data(), 800, p, PostEqParams {});
    }
    EXPECT_EQ (engine.lastRequestId(), base + 4);
    hold = false;
    // Expects three jobs: the prepare design, the held one and one more.
    ASSERT_TRUE (eventually ([&] { return designs.ranIds().size() >= 3; }));
    // Gives any further job time to show up in ranIds before release stops the workers.
    std::this_thread::sleep_for (20ms);
    engine.release();
    // Requests base + 2 and base + 3 were overtaken while the worker was busy and never ran.
    EXPECT_EQ (designs.ranIds(), (std::vector<std::uint64_t> { base, base + 1, base + 4 }));

    // The newest design is installed at a control boundary once its result is taken.
    ASSERT_TRUE (eventually ([&] {
        engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {});
        return engine.renderer().installedRequestId() == base + 4;
    }));
}

TEST (RoomEngineHost, ResultsOfAnOldRateOrGenerationAreNeverInstalled)
{
    std::atomic<bool> hold { false };
    std::atomic<bool> holding { false };
    auto hooks = workingHooks();
    auto full = hooks.full;
    hooks.full = [&, full] (const DesignRequest& r, double fs, rvb::room::RoomDesignRT& out) {
        holding = true;
        while (hold)
            std::this_thread::sleep_for (1ms);
        holding = false;
        return full (r, fs, out);
    };
    // With no early hook, only full results can reach the engine.
    hooks.early = nullptr; // the solver as built: fails, so only full results arrive
    RoomEngineHost engine (hooks);
    ASSERT_TRUE (engine.prepare (48000.0, wetOnly(), PostEqParams {}, false));

    std::vector<float> l (64, 0.0f), r = l;
    EngineParams p = wetOnly();
    p.widthM = 8.0;
    hold = true;
    engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {});
    ASSERT_TRUE (eventually ([&] { return holding.load(); }));
    // Let the design finish while the host is preparing again at a new rate (joining the worker).
    std::thread releaser ([&, testThread = qv::test::taskId()] {
        qv::test::becomesAsleep (testThread);
        hold = false;
    });
    ASSERT_TRUE (engine.prepare (96000.0, wetOnly(), PostEqParams {}, false));
    releaser.join();
    // Records what the 96 kHz prepare installed. Fifty later blocks must not replace it with the
    // stale result.
    const auto installed = engine.renderer().installedRequestId();
    for (int i = 0; i < 50; ++i)
    {
        engine.process (l.data(), r.data(), l.data(), r.data(), 64, wetOnly(), PostEqParams {});
        std::this_thread::sleep_for (1ms);
    }
    EXPECT_EQ (engine.renderer().installedRequestId(), installed);
    EXPECT_EQ (engine.renderer().sampleRate(), 96000.0);
}

TEST (RoomEngineHost, TailFollowsOnlyDesignsThatAreStaged)
{
    std::atomic<double> designRate { 48000.0 };
    auto hooks = workingHooks();
    auto full = hooks.full;
    std::atomic<std::uint64_t> designed { 0 };
    std::atomic<bool> hold { false };
    std::atomic<bool> holding { false };
    hooks.full = [&, full] (const DesignRequest& r, double, rvb::room::RoomDesignRT& out) {
        holding = true;
        while (hold)
            std::this_thread::sleep_for (1ms);
        holding = false;
        // Designs at designRate and not at the rate the engine passes, so the test can make
        // results for another rate on purpose.
        const bool ok = full (r, designRate.load(), out);
        designed = r.requestId;
        return ok;
    };
    hooks.early = nullptr;
    RoomEngineHost engine (hooks);
    auto p = wetOnly();
    p.decayS = 1.0;
    ASSERT_TRUE (engine.prepare (48000.0, p, PostEqParams {}, false));
    const double tail = engine.tailSeconds();
    // With decayS 1 the tail is 0.2 + 1.6 × 1 = 1.8 s.
    EXPECT_DOUBLE_EQ (tail, 0.2 + 1.6);

    // A result designed for another rate is refused by staging, so the tail stays.
    designRate = 44100.0;
    p.decayS = 3.0;
    std::vector<float> l (64, 0.0f), r = l;
    const auto posted = engine.lastRequestId() + 1;
    engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {});
    ASSERT_EQ (engine.lastRequestId(), posted);
    ASSERT_TRUE (eventually ([&] { return designed.load() == posted; }));
    // The next request is held as it begins: the worker published the result above before it took
    // that request, so a block after it surely took the result.
    designRate = 48000.0;
    p.decayS = 2.0;
    // Holds the next job as it starts. Once holding is seen, the worker has already published the
    // refused result, and the next block takes it.
    hold = true;
    ASSERT_TRUE (eventually ([&] {
        engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {});
        return holding.load();
    }));
    engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {});
    EXPECT_EQ (engine.tailSeconds(), tail);

    // A matching one is staged and its tail published.
    hold = false;
    EXPECT_TRUE (eventually ([&] {
        engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {});
        return engine.tailSeconds() == 0.2 + 1.6 * 2.0;
    }));
}

// Offline on one design thread, each early design runs before its full one on the calling thread;
// on several, the two run side by side, but both still within the call that asks for them.
void offlineDesignsInsideTheCall (int designThreads)
{
    SCOPED_TRACE (designThreads);
    const bool oneThread = designThreads == 1;
    std::atomic<int> fullCalls { 0 };
    std::atomic<int> earlyCalls { 0 };
    std::atomic<int> otherThreadCalls { 0 };
    const auto testThread = std::this_thread::get_id();
    auto hooks = workingHooks();
    auto full = hooks.full;
    auto early = hooks.early;
    // Counts full calls and any made from a thread other than the test thread.
    hooks.full = [&, full] (const DesignRequest& r, double fs, rvb::room::RoomDesignRT& out) {
        if (std::this_thread::get_id() != testThread)
            ++otherThreadCalls;
        ++fullCalls;
        return full (r, fs, out);
    };
    // With one design thread, the early hook checks that full has run exactly once more than early
    // so far. This holds only if each early job starts before its full job, since prepare already
    // made one full call.
    hooks.early = [&, early] (const DesignRequest& r, double fs, std::span<const std::uint32_t> ids, rvb::room::EarlyDesignRT& out) {
        if (std::this_thread::get_id() != testThread)
            ++otherThreadCalls;
        else if (oneThread)
        {
            EXPECT_EQ (fullCalls.load(), earlyCalls.load() + 1);
        }
        ++earlyCalls;
        return early (r, fs, ids, out);
    };
    const ThreadBaseline threadsBefore;
    RoomEngineHost engine (hooks);
    engine.setOfflineDesignThreads (designThreads);
    auto p = wetOnly();
    p.widthM = 2.0; // direct gain 0.5
    ASSERT_TRUE (engine.prepare (48000.0, p, PostEqParams {}, true));
    // Offline prepare must start no threads and must design once inside the call.
    EXPECT_TRUE (threadsBefore.newThreadsBecome (0));
    EXPECT_EQ (fullCalls.load(), 1);

    std::vector<float> l (100, 1.0f), r = l;
    // A 10-sample block first, so the next call starts at sample counter 10. l[21] is then counter
    // 31 and l[23] is counter 33.
    engine.process (l.data(), r.data(), l.data(), r.data(), 10, p, PostEqParams {});
    p.widthM = 4.0; // direct gain 0.25
    std::fill (l.begin(), l.end(), 1.0f);
    std::fill (r.begin(), r.end(), 1.0f);
    engine.process (l.data(), r.data(), l.data(), r.data(), 100, p, PostEqParams {});
    EXPECT_EQ (fullCalls.load(), 2); // designed within the same call
    EXPECT_EQ (earlyCalls.load(), 1);
    if (oneThread)
    {
        EXPECT_EQ (otherThreadCalls.load(), 0);
    }
    // Counter 10 .. 31 still plays the old design; from 32 on the gain ramps toward the new one.
    EXPECT_FLOAT_EQ (l[0], 0.5f);
    EXPECT_FLOAT_EQ (l[21], 0.5f);
    EXPECT_LT (l[23], 0.5f);
    EXPECT_LT (l[99], l[23]);
    EXPECT_GT (l[99], 0.25f);

    // At most one design per 800 samples offline.
    p.widthM = 5.0;
    // The last design was asked for in the call starting at counter 10. This 700-sample call ends
    // at 809, so it must not design. The 64-sample call starting at 810 is the first that is 800
    // samples later.
    std::vector<float> big (700, 1.0f), bigR = big;
    engine.process (big.data(), bigR.data(), big.data(), bigR.data(), 700, p, PostEqParams {});
    EXPECT_EQ (fullCalls.load(), 2);
    engine.process (big.data(), bigR.data(), big.data(), bigR.data(), 64, p, PostEqParams {});
    EXPECT_EQ (fullCalls.load(), 3);

    // Back to real time: workers start, and a waiting change is posted in the next block.
    engine.setNonRealtime (false);
    EXPECT_TRUE (engine.workersRunning());
    const auto before = engine.lastRequestId();
    p.widthM = 6.0;
    engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {});
    EXPECT_EQ (engine.lastRequestId(), before + 1);
    engine.setNonRealtime (true);
    EXPECT_FALSE (engine.workersRunning());
}

TEST (RoomEngineHost, OfflineDesignsInsideTheCallAndIsHeardFromTheNextBoundary)
{
    // Covers one design thread, where jobs run in order on the caller, and four, where they may
    // run side by side.
    for (const int threads : { 1, 4 })
        offlineDesignsInsideTheCall (threads);
}

TEST (RoomEngineHost, NoThreadOutlivesTheEngine)
{
    const ThreadBaseline before;
    {
        RoomEngineHost engine (workingHooks());
        // A real-time prepare starts two threads. release must end both.
        ASSERT_TRUE (engine.prepare (48000.0, wetOnly(), PostEqParams {}, false));
        EXPECT_TRUE (before.newThreadsBecome (2));
        EXPECT_TRUE (engine.workersRunning());
        engine.release();
        EXPECT_TRUE (before.newThreadsBecome (0));
        EXPECT_FALSE (engine.workersRunning());
    }
    EXPECT_TRUE (before.newThreadsBecome (0));
    {
        RoomEngineHost engine (workingHooks());
        ASSERT_TRUE (engine.prepare (48000.0, wetOnly(), PostEqParams {}, false));
        // A second prepare must replace the threads rather than add to them. The destructor must
        // then end them.
        ASSERT_TRUE (engine.prepare (44100.0, wetOnly(), PostEqParams {}, false)); // restarts, never doubles
        EXPECT_TRUE (before.newThreadsBecome (2));
    }
    EXPECT_TRUE (before.newThreadsBecome (0));
    {
        // Releasing or destroying an engine that was never prepared must start and leave no
        // threads.
        RoomEngineHost engine; // never prepared
        engine.release();
    }
    EXPECT_TRUE (before.newThreadsBecome (0));
}

TEST (RoomEngineHost, AThreadThatCannotStartLeavesTheEngineDesigningInline)
{
    auto hooks = workingHooks();
    std::atomic<int> fullCalls { 0 };
    auto full = hooks.full;
    hooks.full = [&, full] (const DesignRequest& r, double fs, rvb::room::RoomDesignRT& out) {
        ++fullCalls;
        return full (r, fs, out);
    };
    // Every thread start fails with resource_unavailable_try_again.
    hooks.startThread = [] (std::function<void()>) -> std::thread {
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
    };
    RoomEngineHost engine (hooks);
    bool ready = false;
    // prepare must succeed without throwing and run with no workers. Switching modes must not
    // throw either.
    EXPECT_NO_THROW (ready = engine.prepare (48000.0, wetOnly(), PostEqParams {}, false));
    EXPECT_TRUE (ready);
    EXPECT_FALSE (engine.workersRunning());
    EXPECT_NO_THROW (engine.setNonRealtime (true));
    EXPECT_NO_THROW (engine.setNonRealtime (false));

    auto p = wetOnly();
    p.widthM = 3.0;
    std::vector<float> l (64, 1.0f), r = l;
    const int calls = fullCalls.load();
    // With no workers, the change is designed inside process.
    engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {});
    EXPECT_EQ (fullCalls.load(), calls + 1); // the change is still designed, inside the call
}

TEST (RoomEngineHost, FloatModesFlushInRenderAndNotInDesignJobs)
{
    std::atomic<int> flushedJobs { 0 };
    std::atomic<int> jobs { 0 };
    std::atomic<bool> throwNext { false };
    auto hooks = workingHooks();
    auto full = hooks.full;
    // Each job notes whether any flush mode is on while it runs. Full jobs throw while throwNext
    // is set.
    hooks.full = [&, full] (const DesignRequest& r, double fs, rvb::room::RoomDesignRT& out) {
        ++jobs;
        if (ScopedFloatModes::anyFlushOn())
            ++flushedJobs;
        if (throwNext)
            throw std::runtime_error ("design failed");
        return full (r, fs, out);
    };
    // Early jobs always throw, so every early job tests the restore path.
    hooks.early = [&] (const DesignRequest&, double, std::span<const std::uint32_t>, rvb::room::EarlyDesignRT&) -> bool {
        ++jobs;
        if (ScopedFloatModes::anyFlushOn())
            ++flushedJobs;
        throw std::logic_error ("early failed");
    };
    RoomEngineHost engine (hooks);
    RecordingHook hook;
    // The recording post-EQ hook sees the render chunks, which must all run with flushing on.
    engine.setPostEqHook (&hook);

    // The caller's mode (here: flushing on) comes back after every call, also when a job throws.
    ScopedFloatModes::setFlushDenormals (true);
    ASSERT_TRUE (engine.prepare (48000.0, wetOnly(), PostEqParams {}, true));
    EXPECT_TRUE (ScopedFloatModes::flushDenormalsOn());
    // Now the caller turns flushing off. It must stay off after a process whose design jobs throw.
    ScopedFloatModes::setFlushDenormals (false);
    auto p = wetOnly();
    p.widthM = 3.0;
    std::vector<float> l (64, 1.0f), r = l;
    throwNext = true;
    engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {});
    EXPECT_FALSE (ScopedFloatModes::anyFlushOn());
    ScopedFloatModes::setFlushDenormals (true);
    throwNext = false;
    std::vector<float> big (1000, 1.0f), bigR = big;
    engine.process (big.data(), bigR.data(), big.data(), bigR.data(), 1000, p, PostEqParams {});
    p.widthM = 3.5; // more than 800 samples after the last design: designed in this call
    engine.process (l.data(), r.data(), l.data(), r.data(), 64, p, PostEqParams {});
    EXPECT_TRUE (ScopedFloatModes::flushDenormalsOn());
    ScopedFloatModes::setFlushDenormals (false);

    // Five jobs ran across prepare and the two designs in process, and none of them saw flushing
    // on.
    EXPECT_EQ (jobs.load(), 5);
    EXPECT_EQ (flushedJobs.load(), 0);
    EXPECT_FALSE (hook.chunks.empty());
    EXPECT_TRUE (hook.allFlushed);
}
} // namespace
