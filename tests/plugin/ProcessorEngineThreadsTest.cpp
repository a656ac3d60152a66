#include "plugin/RoomProcessor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace
{
using qv::room::RoomProcessor;

int threadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}

// The engine's two design threads live between prepare and release (or destruction), stop while
// the host renders offline, and never outlive the processor.
TEST (ProcessorEngineThreads, DesignThreadsFollowTheProcessorLifecycle)
{
    const int before = threadCount();
    {
        auto processor = std::make_unique<RoomProcessor>();
        EXPECT_EQ (threadCount(), before);
        processor->prepareToPlay (48000.0, 256);
        EXPECT_EQ (threadCount(), before + 2);
        processor->setNonRealtime (true);
        EXPECT_EQ (threadCount(), before);
        processor->setNonRealtime (false);
        EXPECT_EQ (threadCount(), before + 2);
        processor->releaseResources();
        EXPECT_EQ (threadCount(), before);
        processor->prepareToPlay (44100.0, 512);
        processor->prepareToPlay (96000.0, 64); // a second prepare restarts, never adds
        EXPECT_EQ (threadCount(), before + 2);
    } // destroyed without release
    EXPECT_EQ (threadCount(), before);

    {
        RoomProcessor processor;
        processor.setNonRealtime (true); // offline from the start: no threads at all
        processor.prepareToPlay (48000.0, 256);
        EXPECT_EQ (threadCount(), before);
        processor.releaseResources();
    }
    EXPECT_EQ (threadCount(), before);
}
} // namespace
