// Switching between real time and offline rendering without a new prepare, as hosts do when an
// export starts and ends: the offline render plays the room of the current settings from its first
// sample, and nothing a worker finished before a switch comes back over a newer design.

#include "engine/RoomEngineHost.h"

#include "engine/RoomRenderer.h"
#include "EngineHostTestSupport.h"

#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // instrumented builds design less
#else
constexpr bool kSanitized = false;
#endif

using namespace qv::room;
using namespace qv::room::test;
namespace rvb = qv::rvb;
using namespace std::chrono_literals;
using qv::test::eventually;

struct Stereo
{
    std::vector<float> left, right;
};

Stereo constant (int n, float value)
{
    return { std::vector<float> ((std::size_t) n, value), std::vector<float> ((std::size_t) n, value) };
}

Stereo impulseThenSilence (int n)
{
    auto s = constant (n, 0.0f);
    s.left[0] = 1.0f;
    s.right[0] = 0.5f;
    return s;
}

Stereo noise (int n, unsigned seed)
{
    auto s = constant (n, 0.0f);
    unsigned x = seed;
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        x = x * 1664525u + 1013904223u;
        s.left[i] = (float) ((x >> 9) & 0xffff) / 65536.0f - 0.5f;
        s.right[i] = -s.left[i];
    }
    return s;
}

// Renders `in` in blocks of `block`, in place on a copy.
Stereo render (RoomEngineHost& engine, Stereo in, const EngineParams& p, int block = 512)
{
    const int n = (int) in.left.size();
    for (int offset = 0; offset < n; offset += block)
    {
        const int m = std::min (block, n - offset);
        engine.process (in.left.data() + offset, in.right.data() + offset, in.left.data() + offset, in.right.data() + offset, m, p,
                        PostEqParams {});
    }
    return in;
}

bool sameSamples (const Stereo& a, const Stereo& b)
{
    return a.left.size() == b.left.size() && a.right.size() == b.right.size()
           && std::memcmp (a.left.data(), b.left.data(), sizeof (float) * a.left.size()) == 0
           && std::memcmp (a.right.data(), b.right.data(), sizeof (float) * a.right.size()) == 0;
}

// Held designs of full results only: each carries its own early field and direct path.
DesignHooks fullOnly (HeldDesigns& designs)
{
    auto h = designs.hooks();
    h.early = [] (const DesignRequest&, double, std::span<const std::uint32_t>, rvb::room::EarlyDesignRT&) { return false; };
    return h;
}

EngineParams withWidth (double widthM)
{
    auto p = wetOnly();
    p.widthM = widthM;
    return p;
}

// The direct gain the render settled on: the last sample of a block of ones.
float settledGain (RoomEngineHost& engine, const EngineParams& p, int n = 4800)
{
    return render (engine, constant (n, 1.0f), p).left.back();
}

// The real solver: a fresh engine prepared offline with `p`, rendering `in`, and its tail.
std::pair<Stereo, double> freshOfflineRender (double rate, const EngineParams& p, const Stereo& in)
{
    RoomEngineHost fresh;
    EXPECT_TRUE (fresh.prepare (rate, p, PostEqParams {}, true));
    return { render (fresh, in, p), fresh.tailSeconds() };
}

constexpr double kHookTailS = 0.2 + 1.6 * 0.8; // the working hooks' buffer need plus 1.6 x the decay

TEST (OfflineSwitch, ASilentEngineRendersTheCurrentRoomAsIfPreparedOffline)
{
    constexpr double kRate = 48000.0;
    auto before = wetOnly();
    auto after = wetOnly();
    after.widthM = 9.0;
    after.decayS = 2.0;
    const auto input = impulseThenSilence (24000);
    const auto [expected, expectedTail] = freshOfflineRender (kRate, after, input);

    struct Row
    {
        const char* name;
        int realtimeSamples;  // real-time blocks between the change and the switch
        bool waitForInstall;  // ... or until the worker's design plays
        bool secondChange;    // a second change inside the rate interval, never posted
    };
    const Row rows[] { { "switch at once", 0, false, false },
                       { "20 ms of real time", 960, false, false },
                       { "the worker's design installed", 0, true, false },
                       { "the last change still waiting for its interval", 0, false, true } };
    for (const auto& row : rows)
    {
        if (kSanitized && (row.realtimeSamples > 0 || row.secondChange))
            continue;
        SCOPED_TRACE (row.name);
        RoomEngineHost engine;
        ASSERT_TRUE (engine.prepare (kRate, before, PostEqParams {}, false));
        const double oldTail = engine.tailSeconds();
        auto silence = constant (64, 0.0f);
        if (row.secondChange)
        {
            auto between = after;
            between.widthM = 7.0;
            render (engine, silence, between, 64); // posted
        }
        render (engine, silence, after, 64); // posted, or waiting for the interval
        if (row.realtimeSamples > 0)
            render (engine, constant (row.realtimeSamples, 0.0f), after, 64);
        if (row.waitForInstall) // a cold design may take minutes in an instrumented build on a busy core
        {
            const auto until = std::chrono::steady_clock::now() + 10min;
            while (engine.tailSeconds() == oldTail && std::chrono::steady_clock::now() < until)
            {
                render (engine, silence, after, 64);
                std::this_thread::sleep_for (1ms);
            }
            ASSERT_NE (engine.tailSeconds(), oldTail);
        }

        engine.setNonRealtime (true);
        const auto out = render (engine, input, after);
        EXPECT_TRUE (sameSamples (out, expected));
        EXPECT_EQ (engine.tailSeconds(), expectedTail);
        engine.release();
    }
}

// Samples that a design of the working hooks may ring: its buffer need (4800) plus 1.6 x its decay.
TEST (OfflineSwitch, OnlyAnEngineQuietForLongerThanItCanRingStartsAfresh)
{
    struct Row
    {
        const char* name;
        int silence;
        bool fresh;
    };
    const auto p = withWidth (4.0); // decay 0.8 s: 4800 + 1.6 x 0.8 x 48000 = 66240 samples
    const Row rows[] { { "sound just before", 64, false },
                       { "quiet for less than the ring", 66240 - 64, false },
                       { "quiet for the whole ring", 66240 + 64, true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        RoomEngineHost engine (workingHooks());
        ASSERT_TRUE (engine.prepare (48000.0, p, PostEqParams {}, false));
        render (engine, noise (4800, 3), p, 64);
        render (engine, constant (row.silence, 0.0f), p, 64);
        engine.setNonRealtime (true);
        const auto counterBefore = engine.renderer().sampleCounter();
        render (engine, constant (64, 0.0f), withWidth (2.0), 64);
        // A fresh start counts samples from 0 again and plays the new room at once.
        EXPECT_EQ (engine.renderer().sampleCounter() == 64, row.fresh);
        EXPECT_EQ (engine.renderer().sampleCounter() == counterBefore + 64, ! row.fresh);
        EXPECT_EQ (settledGain (engine, withWidth (2.0)), 0.5f);
    }
}

TEST (OfflineSwitch, ARingingEngineStagesTheCurrentDesignInTheFirstOfflineBlock)
{
    struct Row
    {
        const char* name;
        bool workerFinished; // the worker designed the change before the switch
    };
    for (const auto& row : { Row { "the worker's result", true }, Row { "designed in the call", false } })
    {
        SCOPED_TRACE (row.name);
        retryUnlessHeldUntilTheStop ([&] (bool& heldUntilTheStop) {
            HeldDesigns designs;
            RoomEngineHost engine (fullOnly (designs));
            ASSERT_TRUE (engine.prepare (48000.0, withWidth (4.0), PostEqParams {}, false));
            render (engine, noise (9600, 5), withWidth (4.0), 64);

            if (! row.workerFinished)
            {
                // The worker is busy with another change while width 2 waits in its mailbox.
                designs.hold = true;
                render (engine, noise (64, 6), withWidth (3.0), 64);
                ASSERT_TRUE (eventually ([&] { return designs.holding.load(); }));
                render (engine, noise (800, 7), withWidth (3.0), 64);
            }
            const auto posted = engine.lastRequestId() + 1;
            render (engine, noise (64, 8), withWidth (2.0), 64);
            ASSERT_EQ (engine.lastRequestId(), posted);
            if (row.workerFinished)
            {
                ASSERT_TRUE (eventually ([&] { return designs.ranIds().back() == posted; }));
            }
            heldUntilTheStop = designs.releaseDuring ([&] { engine.setNonRealtime (true); });
            if (! heldUntilTheStop)
                return;

            const auto out = render (engine, constant (4800, 1.0f), withWidth (2.0));
            EXPECT_EQ (out.left.back(), 0.5f); // cross-faded within the first offline block
            // The worker's design of width 2 is used as it is; one it never began is made in the call.
            const auto ids = designs.ranIds();
            EXPECT_EQ (std::count (ids.begin(), ids.end(), posted), row.workerFinished ? 1 : 0);
            EXPECT_EQ (ids.back() > posted, ! row.workerFinished);
            EXPECT_EQ (engine.tailSeconds(), kHookTailS);
        });
    }
}

TEST (OfflineSwitch, AResultFromBeforeTheSwitchNeverPlaysOverANewerDesign)
{
    retryUnlessHeldUntilTheStop ([] (bool& heldUntilTheStop) {
        HeldDesigns designs;
        RoomEngineHost engine (fullOnly (designs));
        ASSERT_TRUE (engine.prepare (48000.0, withWidth (4.0), PostEqParams {}, false));
        const auto prepareId = engine.lastRequestId();

        // Width 3 keeps the worker busy; width 6 waits in its mailbox.
        designs.hold = true;
        render (engine, noise (64, 1), withWidth (3.0), 64);
        ASSERT_TRUE (eventually ([&] { return designs.holding.load(); }));
        render (engine, noise (800, 2), withWidth (6.0), 64);
        ASSERT_EQ (engine.lastRequestId(), prepareId + 2);

        // Width 3 finishes and is published while the switch stops the worker.
        heldUntilTheStop = designs.releaseDuring ([&] { engine.setNonRealtime (true); });
        if (! heldUntilTheStop)
            return;
        EXPECT_EQ (settledGain (engine, withWidth (5.0)), 0.2f);

        // Back in real time nothing of before the switch comes back: neither width 3's result nor a
        // run of the width 6 request.
        engine.setNonRealtime (false);
        for (int i = 0; i < 100; ++i)
        {
            EXPECT_EQ (settledGain (engine, withWidth (5.0), 64), 0.2f);
            std::this_thread::sleep_for (1ms);
        }
        const auto ids = designs.ranIds();
        EXPECT_EQ (std::count (ids.begin(), ids.end(), prepareId + 2), 0);
        engine.release();
    });
}

TEST (OfflineSwitch, AResultFinishedAtTheSwitchStillPlaysWhenNoOfflineBlockRan)
{
    HeldDesigns designs;
    RoomEngineHost engine (fullOnly (designs));
    ASSERT_TRUE (engine.prepare (48000.0, withWidth (4.0), PostEqParams {}, false));
    designs.hold = true;
    render (engine, noise (64, 1), withWidth (2.0), 64);
    ASSERT_TRUE (eventually ([&] { return designs.holding.load(); }));
    designs.releaseDuring ([&] { engine.setNonRealtime (true); }); // nothing else waits to be run
    engine.setNonRealtime (false);

    EXPECT_TRUE (eventually ([&] { return settledGain (engine, withWidth (2.0), 64) == 0.5f; }));
    EXPECT_EQ (designs.ranIds().size(), 2u); // prepare and the worker: nothing designed twice
    engine.release();
}

TEST (OfflineSwitch, BackAndForthWithAChangeInEachPhasePlaysTheCurrentRoom)
{
    HeldDesigns designs;
    RoomEngineHost engine (fullOnly (designs));
    ASSERT_TRUE (engine.prepare (48000.0, withWidth (4.0), PostEqParams {}, false));
    const struct
    {
        bool offline;
        double widthM;
    } phases[] { { false, 2.0 }, { true, 5.0 }, { false, 8.0 }, { true, 2.5 }, { false, 2.5 }, { true, 4.0 } };
    for (const auto& phase : phases)
    {
        SCOPED_TRACE (phase.widthM);
        engine.setNonRealtime (phase.offline);
        const auto p = withWidth (phase.widthM);
        const float gain = (float) (1.0 / phase.widthM);
        if (phase.offline)
            EXPECT_EQ (settledGain (engine, p), gain);
        else
            EXPECT_TRUE (eventually ([&] { return settledGain (engine, p, 64) == gain; }));
        EXPECT_EQ (engine.tailSeconds(), kHookTailS);
    }
    engine.release();
}
} // namespace
