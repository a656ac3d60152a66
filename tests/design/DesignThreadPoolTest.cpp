#include "design/DesignThreadPool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using namespace qv::rvb::room::design;

int processThreads()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}

TEST (DesignThreadPool, RunsInOrderOnTheCallingThread)
{
    ASSERT_EQ (kDesignThreads, 1);
    const int threadsBefore = processThreads();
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
    EXPECT_EQ (DesignThreadPool::instance().threadCount(), 0);
    EXPECT_EQ (processThreads(), threadsBefore);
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
} // namespace
