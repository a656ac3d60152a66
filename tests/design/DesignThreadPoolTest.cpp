#include "design/DesignThreadPool.h"

#include "support/Eventually.h"
#include "support/TaskState.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace
{
using namespace qv::rvb::room::design;

TEST (DesignThreadPool, RunsInOrderOnTheCallingThread)
{
    ASSERT_EQ (kDesignThreads, 1);
    ASSERT_EQ (designThreads(), 1);
    const int poolBefore = DesignThreadPool::instance().threadCount();
    const qv::test::ThreadBaseline threadsBefore;
    const auto caller = std::this_thread::get_id();
    std::vector<int> order;
    runParallel (3, [&] (int i) {
        EXPECT_EQ (std::this_thread::get_id(), caller);
        order.push_back (i);
    });
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2 }));

    // The pool itself, asked directly, also keeps to the caller with the shipped thread count.
    order.clear();
    DesignThreadPool::instance().parallelFor (3, [&] (int i) {
        EXPECT_EQ (std::this_thread::get_id(), caller);
        order.push_back (i);
    });
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (DesignThreadPool::instance().threadCount(), poolBefore);
    EXPECT_EQ (threadsBefore.newThreads(), 0);
}

TEST (DesignThreadPool, EmptyRangeCallsNothing)
{
    int calls = 0;
    runParallel (0, [&] (int) { ++calls; });
    runParallel (-4, [&] (int) { ++calls; });
    DesignThreadPool::instance().parallelFor (0, [&] (int) { ++calls; });
    EXPECT_EQ (calls, 0);
}

TEST (DesignThreadPool, ExceptionEndsTheLoopAndReachesTheCaller)
{
    struct Marked : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
    std::vector<int> called;
    auto fn = [&] (int i) {
        called.push_back (i);
        if (i == 1)
            throw Marked ("index 1");
    };
    try
    {
        runParallel (3, fn);
        FAIL() << "no exception";
    }
    catch (const Marked& e)
    {
        EXPECT_STREQ (e.what(), "index 1");
    }
    EXPECT_EQ (called, (std::vector<int> { 0, 1 }));

    called.clear();
    EXPECT_THROW (DesignThreadPool::instance().parallelFor (3, fn), Marked);
    EXPECT_EQ (called, (std::vector<int> { 0, 1 }));
}

TEST (DesignThreadPool, NestedLoopsFromSeveralThreads)
{
    std::vector<std::thread> posters;
    std::vector<int> sums (4, 0);
    for (int t = 0; t < 4; ++t)
        posters.emplace_back ([&, t] {
            DesignThreadPool::instance().parallelFor (5, [&] (int i) {
                runParallel (3, [&] (int j) { sums[static_cast<std::size_t> (t)] += i * 3 + j; });
            });
        });
    for (auto& p : posters)
        p.join();
    for (int s : sums)
        EXPECT_EQ (s, 105);
}
TEST (DesignThreadPool, ACountHoldsForItsScopeAndItsThreadOnly)
{
    EXPECT_EQ (designThreads(), 1);
    {
        const ScopedDesignThreads four (4);
        EXPECT_EQ (designThreads(), 4);
        {
            const ScopedDesignThreads clamped (0);
            EXPECT_EQ (designThreads(), 1);
        }
        EXPECT_EQ (designThreads(), 4);
        int other = 0;
        std::thread ([&] { other = designThreads(); }).join();
        EXPECT_EQ (other, 1); // another thread keeps its own count
        const ScopedDesignThreads huge (100000);
        EXPECT_EQ (designThreads(), kMaxDesignThreads);
    }
    EXPECT_EQ (designThreads(), 1);
}

// Index 0 (the caller's) waits until another index has begun: only a second thread can start it.
TEST (DesignThreadPool, ARaisedCountSpreadsALoopOverThreadsThatComputeAsThePosterWould)
{
    const ScopedDesignThreads threads (4);
    std::atomic<bool> secondStarted { false };
    std::atomic<bool> waitedInVain { false };
    std::vector<std::thread::id> ranOn (8);
    std::vector<int> nestedCount (8, 0);
    std::array<std::atomic<int>, 8> nestedSum {};
    std::vector<unsigned> floatModes (8, 0);
    runParallel (8, [] (int) {}); // pool threads started under the default modes
#if defined(__SSE__) || defined(__x86_64__)
    const unsigned posterModes = _mm_getcsr();
    _mm_setcsr (posterModes | 0x8040u); // flush-to-zero and denormals-are-zero on the poster only
#endif
    runParallel (8, [&] (int i) {
        const auto k = static_cast<std::size_t> (i);
        ranOn[k] = std::this_thread::get_id();
        nestedCount[k] = designThreads();
        runParallel (3, [&] (int j) { nestedSum[k] += j + 1; }); // nested loops spread too
#if defined(__SSE__) || defined(__x86_64__)
        floatModes[k] = _mm_getcsr() & 0x8040u;
#endif
        if (i == 0)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (! secondStarted.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            waitedInVain = ! secondStarted.load();
        }
        else
            secondStarted = true;
    });
#if defined(__SSE__) || defined(__x86_64__)
    const unsigned expectedModes = 0x8040u;
    _mm_setcsr (posterModes);
#else
    const unsigned expectedModes = 0;
#endif
    EXPECT_FALSE (waitedInVain.load());
    EXPECT_GE (std::set<std::thread::id> (ranOn.begin(), ranOn.end()).size(), 2u);
    EXPECT_GE (DesignThreadPool::instance().threadCount(), 1);
    for (std::size_t k = 0; k < 8; ++k)
    {
        EXPECT_EQ (nestedCount[k], 4) << "index " << k;
        EXPECT_EQ (nestedSum[k].load(), 6) << "index " << k;
        EXPECT_EQ (floatModes[k], expectedModes) << "index " << k;
    }
}

// The first index from 5 on that a pool thread runs throws, once at least as many indices ran as
// were handed out before it. The caller's own indices from 5 on wait for the throw, so a pool
// thread surely gets one however the threads are scheduled.
TEST (DesignThreadPool, AnExceptionOnAPoolThreadReachesTheCaller)
{
    const ScopedDesignThreads threads (4);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> calls { 0 };
    std::atomic<bool> thrown { false };
    std::atomic<bool> waitedInVain { false };
    EXPECT_THROW (runParallel (16, [&] (int i) {
                      ++calls;
                      if (i < 5)
                          return;
                      if (std::this_thread::get_id() == caller)
                      {
                          if (! qv::test::eventually ([&] { return thrown.load(); }))
                              waitedInVain = true;
                          return;
                      }
                      if (thrown.exchange (true))
                          return;
                      // Indices 0 .. i - 1 were handed out before i, and run unless one threw.
                      if (! qv::test::eventually ([&] { return calls.load() > i; }))
                          waitedInVain = true;
                      throw std::runtime_error ("index " + std::to_string (i));
                  }),
                  std::runtime_error);
    EXPECT_FALSE (waitedInVain.load());
    EXPECT_GE (calls.load(), 6);
    EXPECT_LE (calls.load(), 16);
}

// A thread with the count 1 keeps its loops to itself, in order, while pool threads exist and
// other threads spread theirs.
TEST (DesignThreadPool, ALoopPostedWithTheCountOneNeverLeavesItsThread)
{
    {
        const ScopedDesignThreads threads (3);
        runParallel (4, [] (int) {}); // make sure the pool has threads
    }
    ASSERT_GE (DesignThreadPool::instance().threadCount(), 2);
    std::atomic<bool> stop { false };
    std::thread busy ([&] {
        const ScopedDesignThreads threads (3);
        while (! stop.load())
            runParallel (6, [] (int) { std::this_thread::yield(); });
    });
    const auto caller = std::this_thread::get_id();
    for (int round = 0; round < 50; ++round)
    {
        std::vector<int> order;
        DesignThreadPool::instance().parallelFor (5, [&] (int i) {
            EXPECT_EQ (std::this_thread::get_id(), caller);
            order.push_back (i);
        });
        ASSERT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    }
    stop = true;
    busy.join();
}
} // namespace

// Threads out of work look on for a moment, then sleep: between designs (and bounces) no pool
// thread keeps a core busy.
TEST (DesignThreadPool, IdleThreadsGoToSleep)
{
    {
        const ScopedDesignThreads threads (4);
        std::atomic<int> sum { 0 };
        runParallel (32, [&] (int i) { sum += i; });
        EXPECT_EQ (sum.load(), 496);
    }
    auto& pool = DesignThreadPool::instance();
    ASSERT_GE (pool.threadCount(), 3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (pool.sleepingThreads() < pool.threadCount() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (pool.sleepingThreads(), pool.threadCount());

    // A loop posted to sleeping threads wakes them: index 0 waits until another thread started one.
    const ScopedDesignThreads threads (4);
    std::atomic<bool> otherStarted { false };
    std::atomic<bool> waitedInVain { false };
    runParallel (4, [&] (int i) {
        if (i != 0)
        {
            otherStarted = true;
            return;
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! otherStarted.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        waitedInVain = ! otherStarted.load();
    });
    EXPECT_FALSE (waitedInVain.load());
}

// A poster out of work sleeps on its own loop; the last index, ending on another thread long
// after, must wake it (a lost wake-up hangs here).
TEST (DesignThreadPool, APosterAsleepOnItsLoopWakesWhenTheLastIndexEnds)
{
    const ScopedDesignThreads threads (2);
    const auto poster = std::this_thread::get_id();
    const auto posterTask = qv::test::taskId();
    for (int round = 0; round < 3; ++round)
    {
        std::atomic<bool> otherStarted { false };
        std::atomic<bool> posterSlept { false };
        std::atomic<int> done { 0 };
        runParallel (2, [&] (int) {
            if (std::this_thread::get_id() != poster)
            {
                otherStarted = true;
                posterSlept = qv::test::becomesAsleep (posterTask); // past its spin, however long that takes
            }
            else
            {
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (20);
                while (! otherStarted.load() && done.load() == 0 && std::chrono::steady_clock::now() < limit)
                    std::this_thread::yield();
            }
            ++done;
        });
        EXPECT_EQ (done.load(), 2);
        EXPECT_TRUE (posterSlept.load() || ! otherStarted.load());
    }
}
