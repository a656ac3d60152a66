#include "engine/DesignWorker.h"

#include "support/Eventually.h"
#include "support/TaskState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
using namespace qv::room;
using namespace std::chrono_literals;
using qv::test::eventually;

DesignRequest request (std::uint64_t id)
{
    DesignRequest r;
    r.requestId = id;
    r.design.widthM = 5.0 + static_cast<double> (id);
    return r;
}

// Takes results until one newer than `seen` arrives; returns its request id (0 on time-out).
std::uint64_t nextResultId (DesignWorker<FullResult>& worker, std::uint64_t& seen)
{
    std::uint64_t id = 0;
    eventually ([&] {
        const auto& slot = worker.takeResult();
        if (slot.seq <= seen)
            return false;
        seen = slot.seq;
        id = static_cast<std::uint64_t> (slot.item.design.requestId);
        return true;
    });
    return id;
}

TEST (DesignWorker, ABusyWorkerRunsOnlyTheNewestOfTheRequestsThatArrived)
{
    std::mutex seenMutex;
    std::vector<std::uint64_t> ran;
    std::atomic<bool> holdFirst { true };
    std::atomic<bool> inFirst { false };

    DesignWorker<FullResult> worker;
    ASSERT_TRUE (worker.start ([&] (const DesignRequest& r, FullResult& out) {
        if (r.requestId == 0)
        {
            inFirst = true;
            while (holdFirst)
                std::this_thread::sleep_for (1ms);
        }
        {
            const std::lock_guard lock (seenMutex);
            ran.push_back (r.requestId);
        }
        out.design.requestId = static_cast<std::int64_t> (r.requestId);
        out.ok = true;
    }));

    worker.post (request (0));
    ASSERT_TRUE (eventually ([&] { return inFirst.load(); }));
    worker.post (request (1));
    worker.post (request (2));
    worker.post (request (3));
    holdFirst = false;

    // The reader sees only the newest result; 0 may already have been replaced by 3.
    std::uint64_t seen = 0;
    EXPECT_TRUE (eventually ([&] { return nextResultId (worker, seen) == 3u; }));
    worker.stop();
    EXPECT_EQ (ran, (std::vector<std::uint64_t> { 0, 3 }));
}

TEST (DesignWorker, StopWaitsForTheJobInProgressAndItsResult)
{
    // The job runs on until the test thread blocks in stop, so stop surely finds it in progress
    // however late the test thread gets there.
    std::atomic<bool> started { false };
    std::atomic<bool> stopping { false };
    const auto testThread = qv::test::taskId();
    DesignWorker<FullResult> worker;
    ASSERT_TRUE (worker.start ([&] (const DesignRequest& r, FullResult& out) {
        started = true;
        while (! stopping)
            std::this_thread::sleep_for (1ms);
        qv::test::becomesAsleep (testThread);
        out.design.requestId = static_cast<std::int64_t> (r.requestId);
        out.ok = true;
    }));
    worker.post (request (7));
    ASSERT_TRUE (eventually ([&] { return started.load(); }));
    stopping = true;
    worker.stop();
    EXPECT_FALSE (worker.isRunning());
    const auto& slot = worker.takeResult();
    EXPECT_EQ (slot.seq, 1u);
    EXPECT_EQ (slot.item.design.requestId, 7);
    EXPECT_EQ (worker.lastPublishedSeq(), 1u);
}

TEST (DesignWorker, AnIdleWorkerWakesForEveryPostAndRestarts)
{
    std::atomic<int> runs { 0 };
    DesignWorker<FullResult> worker;
    auto job = [&] (const DesignRequest& r, FullResult& out) {
        ++runs;
        out.design.requestId = static_cast<std::int64_t> (r.requestId);
    };
    ASSERT_TRUE (worker.start (job));
    std::uint64_t seen = 0;
    for (std::uint64_t id = 1; id <= 50; ++id)
    {
        worker.post (request (id));
        ASSERT_EQ (nextResultId (worker, seen), id);
    }
    // A restart keeps the sequences running: a new request is still new to the thread.
    ASSERT_TRUE (worker.start (job));
    worker.post (request (51));
    EXPECT_EQ (nextResultId (worker, seen), 51u);
    worker.stop();
    // A restarted thread may run the request it finds in its slot once more; that result is not
    // published again (its sequence is not newer).
    EXPECT_GE (runs.load(), 51);
    EXPECT_LE (runs.load(), 52);
    EXPECT_EQ (worker.lastPublishedSeq(), 51u);
}

TEST (DesignWorker, AThreadThatCannotBeCreatedIsReportedNotThrown)
{
    DesignWorker<FullResult> worker;
    worker.setThreadStarter ([] (std::function<void()>) -> std::thread {
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
    });
    bool started = true;
    EXPECT_NO_THROW (started = worker.start ([] (const DesignRequest&, FullResult&) {}));
    EXPECT_FALSE (started);
    EXPECT_FALSE (worker.isRunning());
    EXPECT_NO_THROW (worker.stop());
}

TEST (DesignWorker, StopFromTheWorkersOwnThreadDoesNotThrowOrHang)
{
    // Static: the detached thread may still be leaving its loop when the test ends.
    static DesignWorker<FullResult> worker;
    std::atomic<bool> stopped { false };
    std::atomic<bool> threw { false };
    ASSERT_TRUE (worker.start ([&] (const DesignRequest&, FullResult&) {
        try
        {
            worker.stop();
        }
        catch (...)
        {
            threw = true;
        }
        stopped = true;
    }));
    worker.post (request (1));
    ASSERT_TRUE (eventually ([&] { return stopped.load(); }));
    EXPECT_FALSE (threw.load());
    std::this_thread::sleep_for (50ms);
    EXPECT_FALSE (worker.isRunning());
}
} // namespace
