// A bounce through the built bundle, as a host renders offline: the room changes in every block and
// every design runs inside the render call, spread over the cores the host thread may use. Two
// bounces of the same automation, and a bounce on a single core, give the same samples.

#include "HostTestSupport.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <filesystem>

namespace
{
using namespace qv::testhost;
using qv::testhost::test::sameSamples;

const std::string kBundle = QV_BUNDLE_PATH;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 10;

int processThreads()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}

int coresOfThisThread()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    return sched_getaffinity (0, sizeof (set), &set) == 0 ? CPU_COUNT (&set) : 1;
}

// The calling thread on the core it is on, for the life of the object.
class OneCore
{
public:
    OneCore()
    {
        CPU_ZERO (&saved);
        if (sched_getaffinity (0, sizeof (saved), &saved) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (std::max (0, sched_getcpu()), &one);
        pinned = sched_setaffinity (0, sizeof (one), &one) == 0;
    }
    ~OneCore()
    {
        if (pinned)
            sched_setaffinity (0, sizeof (saved), &saved);
    }
    OneCore (const OneCore&) = delete;
    OneCore& operator= (const OneCore&) = delete;
    bool pinned = false;

private:
    cpu_set_t saved;
};

// Noise while the width, the decay and the listener ramp, in 512-sample blocks, rendered offline.
std::vector<std::vector<float>> bounce()
{
    std::string error;
    auto plugin = HostedPlugin::load (kBundle, kRate, kBlock, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return {};
    EXPECT_TRUE (plugin->setLayout (2, 2));
    plugin->setOffline (true);
    plugin->prepare (kRate, kBlock);
    const int width = plugin->findParameter ("room_width_m");
    const int decay = plugin->findParameter ("decay_s");
    const int listenerX = plugin->findParameter ("listener_x_m");
    const auto noise = makeSignal ("noise", 2, kBlock * kBlocks, kRate);
    std::vector<std::vector<float>> out (2);
    std::vector<std::vector<float>> block (2, std::vector<float> (kBlock));
    for (int b = 0; b < kBlocks; ++b)
    {
        const float x = (float) b / kBlocks;
        plugin->setNormalised (width, 0.4f + 0.2f * x);
        plugin->setNormalised (decay, 0.5f + 0.1f * x);
        plugin->setNormalised (listenerX, 0.5f - 0.05f * x);
        for (std::size_t c = 0; c < 2; ++c)
            std::copy_n (noise[c].begin() + b * kBlock, kBlock, block[c].begin());
        plugin->process (block);
        for (std::size_t c = 0; c < 2; ++c)
            out[c].insert (out[c].end(), block[c].begin(), block[c].end());
    }
    plugin->release();
    return out;
}

TEST (HostBounce, EveryBounceOfOneAutomationIsTheSameOnAnyNumberOfCores)
{
    const int threadsBefore = processThreads();
    const auto all = bounce();
    const auto allAgain = bounce();
    if (coresOfThisThread() > 1) // the designs spread over threads that stay for later bounces
    {
        EXPECT_GT (processThreads(), threadsBefore);
    }
    std::vector<std::vector<float>> single;
    {
        const OneCore pin;
        ASSERT_TRUE (pin.pinned);
        single = bounce();
    }
    ASSERT_EQ (all.size(), 2u);
    EXPECT_TRUE (std::any_of (all[0].begin(), all[0].end(), [] (float s) { return s != 0.0f; }));
    EXPECT_TRUE (sameSamples (all, allAgain));
    EXPECT_TRUE (sameSamples (all, single));
}
} // namespace
