#include "plugin/RoomProcessor.h"

#include "design/DesignThreadPool.h"

#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace
{
using qv::test::ThreadBaseline;
using qv::room::RoomProcessor;


// The engine's two design threads live between prepare and release (or destruction), stop while
// the host renders offline, and never outlive the processor.
TEST (ProcessorEngineThreads, DesignThreadsFollowTheProcessorLifecycle)
{
    const ThreadBaseline before;
    {
        auto processor = std::make_unique<RoomProcessor>();
        EXPECT_TRUE (before.newThreadsBecome (0));
        processor->prepareToPlay (48000.0, 256);
        EXPECT_TRUE (before.newThreadsBecome (2));
        processor->setNonRealtime (true);
        EXPECT_TRUE (before.newThreadsBecome (0));
        processor->setNonRealtime (false);
        EXPECT_TRUE (before.newThreadsBecome (2));
        processor->releaseResources();
        EXPECT_TRUE (before.newThreadsBecome (0));
        processor->prepareToPlay (44100.0, 512);
        processor->prepareToPlay (96000.0, 64); // a second prepare restarts, never adds
        EXPECT_TRUE (before.newThreadsBecome (2));
    } // destroyed without release
    EXPECT_TRUE (before.newThreadsBecome (0));

    // Offline from the start: no design workers. The offline design may start threads of the
    // solver's process-wide pool, which stay for later designs.
    const auto poolThreads = [] { return qv::rvb::room::design::DesignThreadPool::instance().threadCount(); };
    const int poolBefore = poolThreads();
    {
        RoomProcessor processor;
        processor.setNonRealtime (true);
        processor.prepareToPlay (48000.0, 256);
        EXPECT_TRUE (before.newThreadsBecome (poolThreads() - poolBefore));
        processor.releaseResources();
    }
    EXPECT_TRUE (before.newThreadsBecome (poolThreads() - poolBefore));
}
} // namespace
