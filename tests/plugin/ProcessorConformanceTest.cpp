// What hosts rely on: the same input and settings always give the same output, prepare and
// release cycles at every common rate with blocks from 1 to 8192 samples, and recovery from
// non-finite input within the tail length.

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using qv::room::RoomProcessor;

void setPlain (RoomProcessor& p, const char* id, float value)
{
    auto* param = p.getValueTreeState().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

std::vector<float> noise (int n, unsigned seed)
{
    return qv::test::uniformNoise ((std::size_t) n, seed);
}

// Renders the two channels in blocks of `block` (the prepared size), left and right input apart.
std::vector<float> render (RoomProcessor& p, const std::vector<float>& left, const std::vector<float>& right, int block)
{
    std::vector<float> out (left.size() * 2);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (std::size_t offset = 0; offset < left.size(); offset += (std::size_t) block)
    {
        const int n = (int) std::min<std::size_t> ((std::size_t) block, left.size() - offset);
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, left.data() + offset, n);
        buffer.copyFrom (1, 0, right.data() + offset, n);
        p.processBlock (buffer, midi);
        std::copy_n (buffer.getReadPointer (0), n, out.begin() + (long) offset);
        std::copy_n (buffer.getReadPointer (1), n, out.begin() + (long) (left.size() + offset));
    }
    return out;
}

// A processor set to a non-default room and prepared with those settings designed.
std::unique_ptr<RoomProcessor> preparedRoom (double rate, int block)
{
    auto p = std::make_unique<RoomProcessor>();
    p->setPlayConfigDetails (2, 2, rate, block);
    setPlain (*p, qv::room::ids::kRoomWidthM, 9.5f);
    setPlain (*p, qv::room::ids::kDecayS, 1.4f);
    setPlain (*p, qv::room::ids::kMixPct, 100.0f);
    setPlain (*p, qv::room::ids::kDirectDb, -6.0f);
    p->prepareToPlay (rate, block);
    return p;
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float s) { return std::isfinite (s); });
}

TEST (ProcessorConformance, SameInputAndSettingsGiveBitIdenticalOutput)
{
    const auto left = noise (48000, 1), right = noise (48000, 2);
    auto first = preparedRoom (48000.0, 256);
    const auto a = render (*first, left, right, 256);
    auto second = preparedRoom (48000.0, 256);
    const auto b = render (*second, left, right, 256);
    // The same instance after release and a new prepare.
    first->releaseResources();
    first->prepareToPlay (48000.0, 256);
    const auto c = render (*first, left, right, 256);

    ASSERT_TRUE (allFinite (a));
    EXPECT_TRUE (a == b) << "two instances differ";
    EXPECT_TRUE (a == c) << "a re-prepared instance differs";
}

// One rate per test: every prepare designs the room synchronously.
class PrepareReleaseCycles : public ::testing::TestWithParam<double>
{
};

TEST_P (PrepareReleaseCycles, BlocksFromOneTo8192StayFinite)
{
    const double rate = GetParam();
    RoomProcessor p;
    p.setPlayConfigDetails (2, 2, rate, 8192);
    p.prepareToPlay (rate, 8192);
    juce::AudioBuffer<float> buffer (2, 8192);
    juce::MidiBuffer midi;
    const auto input = noise (8192, 5);
    for (int n : { 1, 2, 3, 31, 128, 1000, 4096, 8192, 7, 513 })
    {
        buffer.setSize (2, n, false, false, true);
        buffer.copyFrom (0, 0, input.data(), n);
        buffer.copyFrom (1, 0, input.data(), n);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << n;
    }
    p.releaseResources();

    // Prepared again for one-sample blocks.
    p.prepareToPlay (rate, 1);
    juce::AudioBuffer<float> one (2, 1);
    for (int i = 0; i < 500; ++i)
    {
        one.setSample (0, 0, input[(std::size_t) i]);
        one.setSample (1, 0, -input[(std::size_t) i]);
        p.processBlock (one, midi);
        ASSERT_TRUE (std::isfinite (one.getSample (0, 0)) && std::isfinite (one.getSample (1, 0)));
    }
    p.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Rates, PrepareReleaseCycles, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                          [] (const ::testing::TestParamInfo<double>& row) { return std::to_string ((int) row.param); });

TEST (ProcessorConformance, NonFiniteInputRecoversWithinTheTailLength)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto p = preparedRoom (rate, block);
    const double tailS = std::max (1.0, p->getTailLengthSeconds());

    // Noise, one block of NaN and infinities, then finite noise for the tail length and a second.
    const int before = 24000, after = (int) std::lround ((tailS + 1.0) * rate);
    auto left = noise (before + block + after, 8), right = noise (before + block + after, 9);
    for (int i = 0; i < block; ++i)
    {
        left[(std::size_t) (before + i)] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                       : std::numeric_limits<float>::infinity();
        right[(std::size_t) (before + i)] = -std::numeric_limits<float>::infinity();
    }
    const auto out = render (*p, left, right, block);
    const std::size_t total = left.size();

    // The last second (past the tail) is finite and not silent on both channels.
    const auto lastSecond = (std::size_t) rate;
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        double energy = 0.0;
        for (std::size_t i = total - lastSecond; i < total; ++i)
        {
            const float s = out[ch * total + i];
            ASSERT_TRUE (std::isfinite (s)) << "sample " << i << " of " << total << ", tail " << tailS << " s";
            energy += (double) s * s;
        }
        EXPECT_GT (energy / (double) lastSecond, 1e-6) << "the output stayed silent";
    }
}
} // namespace
