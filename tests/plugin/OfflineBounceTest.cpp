#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"

#include "design/DesignThreadPool.h"
#include "engine/AvailableCores.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using qv::room::RoomProcessor;
namespace ids = qv::room::ids;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 10;

// The calling thread on the core it is on, for the life of the object; the engine counts the
// cores it may use when it goes offline.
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

void setNorm (RoomProcessor& p, const char* id, float norm)
{
    p.getValueTreeState().getParameter (id)->setValueNotifyingHost (norm);
}

// A short bounce through the processor: noise while the width, the decay and the listener ramp.
std::vector<float> bounce()
{
    auto processor = std::make_unique<RoomProcessor>();
    processor->setPlayConfigDetails (2, 2, kRate, kBlock);
    processor->setNonRealtime (true);
    processor->prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> block (2, kBlock);
    juce::MidiBuffer midi;
    std::vector<float> out;
    juce::Random random (99);
    for (int b = 0; b < kBlocks; ++b)
    {
        const float x = (float) b / kBlocks;
        setNorm (*processor, ids::kRoomWidthM, 0.4f + 0.2f * x);
        setNorm (*processor, ids::kDecayS, 0.5f + 0.1f * x);
        setNorm (*processor, ids::kListenerXM, 0.5f - 0.05f * x);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                block.setSample (ch, i, random.nextFloat() - 0.5f);
        processor->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.insert (out.end(), block.getReadPointer (ch), block.getReadPointer (ch) + kBlock);
    }
    processor->releaseResources();
    return out;
}

bool sameSamples (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
}

// Two bounces of one automation with every core, and one with a single core, are the same
// sample for sample.
TEST (OfflineBounce, EveryBounceOfOneAutomationIsTheSameOnAnyNumberOfCores)
{
    const auto all = bounce();
    const auto allAgain = bounce();
    if (qv::room::availableCores() > 1) // the designs did spread
        EXPECT_GT (qv::rvb::room::design::DesignThreadPool::instance().threadCount(), 0);
    std::vector<float> single;
    {
        const OneCore pin;
        ASSERT_TRUE (pin.pinned);
        single = bounce();
    }
    EXPECT_TRUE (std::any_of (all.begin(), all.end(), [] (float s) { return s != 0.0f; }));
    EXPECT_TRUE (sameSamples (all, allAgain));
    EXPECT_TRUE (sameSamples (all, single));
}
} // namespace
