#include "engine/AvailableCores.h"
#include "engine/RoomEngineHost.h"

#include "design/DesignThreadPool.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
using namespace qv::room;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true; // instrumented builds design less
constexpr int kBlocks = 4;
#else
constexpr bool kSanitized = false;
constexpr int kBlocks = 8;
#endif
constexpr int kBlock = 512;
constexpr std::uint64_t kDesigns = kBlocks / 2; // after prepare's: at most one per 800 samples

struct Render
{
    std::vector<float> left, right;
    std::uint64_t requests = 0;
};

// An offline bounce with the real solver: noise in, the room widening, the decay growing and the
// listener moving every block.
Render offlineBounce (int designThreads)
{
    RoomEngineHost engine;
    engine.setOfflineDesignThreads (designThreads);
    EngineParams p;
    p.mixPct = 100.0;
    p.widthM = 3.0;
    p.depthM = 3.5;
    p.decayS = 0.4;
    EXPECT_TRUE (engine.prepare (48000.0, p, PostEqParams {}, true));
    EXPECT_EQ (engine.offlineDesignThreads(), designThreads);

    Render r;
    r.left.resize (kBlock * kBlocks);
    std::uint32_t seed = 12345;
    for (auto& s : r.left)
    {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
    }
    r.right = r.left;
    std::reverse (r.right.begin(), r.right.end());
    const auto firstRequest = engine.lastRequestId();
    for (int b = 0; b < kBlocks; ++b)
    {
        p.widthM += 0.05;
        p.decayS += 0.01;
        p.listenerX = 0.6 - 0.01 * b;
        float* l = r.left.data() + b * kBlock;
        float* rr = r.right.data() + b * kBlock;
        engine.process (l, rr, l, rr, kBlock, p, PostEqParams {});
    }
    r.requests = engine.lastRequestId() - firstRequest;
    return r;
}

bool sameSamples (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}

// Offline designs may spread over threads; the bounce must come out the same, sample for sample,
// on one thread, on several, and every time.
TEST (OfflineDeterminism, ABounceIsTheSameOnOneThreadOnSeveralAndEveryTime)
{
    const auto one = offlineBounce (1);
    const auto four = offlineBounce (4);
    const auto again = kSanitized ? four : offlineBounce (4);
    EXPECT_EQ (one.requests, kDesigns); // the automation was designed, at the offline rate limit
    EXPECT_EQ (four.requests, one.requests);
    EXPECT_GT (qv::rvb::room::design::DesignThreadPool::instance().threadCount(), 0);
    EXPECT_TRUE (std::any_of (one.left.begin(), one.left.end(), [] (float s) { return s != 0.0f; }));
    EXPECT_TRUE (sameSamples (one.left, four.left));
    EXPECT_TRUE (sameSamples (one.right, four.right));
    EXPECT_TRUE (sameSamples (four.left, again.left));
    EXPECT_TRUE (sameSamples (four.right, again.right));
}

TEST (OfflineDeterminism, DesignThreadsAreOneInRealTimeAndTheChosenCountOffline)
{
    RoomEngineHost engine (qv::room::DesignHooks { [] (const DesignRequest&, double fs, qv::rvb::room::RoomDesignRT& out) {
                                                      out = *test::makeDesign (fs, 0.5f, 1);
                                                      return true;
                                                  },
                                                   {}, {} });
    EXPECT_EQ (engine.offlineDesignThreads(), 1);
    ASSERT_TRUE (engine.prepare (48000.0, EngineParams {}, PostEqParams {}, false));
    engine.setOfflineDesignThreads (3);
    EXPECT_EQ (engine.offlineDesignThreads(), 1); // real time keeps one thread
    engine.setNonRealtime (true);
    EXPECT_EQ (engine.offlineDesignThreads(), 3);
    engine.setOfflineDesignThreads (0); // every core this thread may use
    EXPECT_EQ (engine.offlineDesignThreads(), std::min (availableCores(), 16));
    engine.setNonRealtime (false);
    EXPECT_EQ (engine.offlineDesignThreads(), 1);
    EXPECT_GE (availableCores(), 1);
}
} // namespace
