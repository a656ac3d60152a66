// Through the built bundle, as a host that exports right after a change: a state load or parameter
// changes, some real-time blocks, then offline processing without a new prepare. The export is
// the room of the current state from its first sample, and switching back and forth between real
// time and offline never brings an older room back.

#include "HostTestSupport.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using namespace qv::testhost;
using qv::testhost::test::sameSamples;

const std::string kBundle = QV_BUNDLE_PATH;
constexpr int kBlock = 256;

using Channels = std::vector<std::vector<float>>;

Channels silence (double rate, double seconds)
{
    return Channels (2, std::vector<float> ((std::size_t) std::lround (rate * seconds), 0.0f));
}

Channels impulseThenSilence (double rate, double seconds)
{
    auto c = silence (rate, seconds);
    c[0][0] = 1.0f;
    c[1][0] = 0.7f;
    return c;
}

// Processes `input` in host blocks; in real time each block waits for its time on the wall clock.
Channels play (HostedPlugin& plugin, const Channels& input, double rate, bool paced)
{
    Channels out (2);
    Channels block (2);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t offset = 0; offset < input[0].size(); offset += kBlock)
    {
        const auto n = std::min<std::size_t> (kBlock, input[0].size() - offset);
        if (paced)
            std::this_thread::sleep_until (start + std::chrono::microseconds ((long long) (1e6 * (double) offset / rate)));
        for (std::size_t c = 0; c < 2; ++c)
            block[c].assign (input[c].begin() + (std::ptrdiff_t) offset, input[c].begin() + (std::ptrdiff_t) (offset + n));
        plugin.process (block);
        for (std::size_t c = 0; c < 2; ++c)
            out[c].insert (out[c].end(), block[c].begin(), block[c].end());
    }
    return out;
}

// Energy of the difference over the energy of `reference`.
double relativeError (const Channels& a, const Channels& reference)
{
    double err = 0.0, ref = 0.0;
    for (std::size_t c = 0; c < reference.size(); ++c)
        for (std::size_t i = 0; i < reference[c].size(); ++i)
        {
            const double d = (double) a[c][i] - reference[c][i];
            err += d * d;
            ref += (double) reference[c][i] * reference[c][i];
        }
    return ref > 0.0 ? err / ref : err;
}

std::unique_ptr<HostedPlugin> loadPlugin (double rate)
{
    std::string error;
    auto plugin = HostedPlugin::load (kBundle, rate, kBlock, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin != nullptr)
    {
        EXPECT_TRUE (plugin->setLayout (2, 2));
    }
    return plugin;
}

// A fresh instance given `state`, prepared offline or in real time.
std::unique_ptr<HostedPlugin> freshInstance (const std::vector<std::uint8_t>& state, double rate, bool offline)
{
    auto plugin = loadPlugin (rate);
    if (plugin == nullptr)
        return plugin;
    plugin->setState (state);
    plugin->setOffline (offline);
    plugin->prepare (rate, kBlock);
    return plugin;
}

void setAll (HostedPlugin& plugin, const std::vector<std::pair<std::string, double>>& values)
{
    std::string error;
    for (const auto& [id, value] : values)
        EXPECT_TRUE (plugin.setPlain (id, value, error)) << error;
}

const std::vector<std::pair<std::string, double>> kChangedRoom { { "decay_s", 2.0 }, { "room_width_m", 9.0 },
                                                                 { "listener_y_m", 4.0 }, { "mix_pct", 60.0 } };

class HostOfflineSwitch : public ::testing::TestWithParam<double>
{
};

TEST_P (HostOfflineSwitch, AnExportRightAfterAChangeIsTheRoomOfTheCurrentState)
{
    const double rate = GetParam();
    std::vector<std::uint8_t> changedState;
    {
        auto other = loadPlugin (rate);
        ASSERT_NE (other, nullptr);
        setAll (*other, kChangedRoom);
        changedState = other->getState();
    }
    const auto input = impulseThenSilence (rate, 0.5);

    for (const bool stateLoad : { true, false })
        for (const double realtimeSeconds : { 0.0, 0.02, 0.1 })
        {
            SCOPED_TRACE (stateLoad ? "a state load" : "parameter changes in one real-time block");
            SCOPED_TRACE (realtimeSeconds);
            auto plugin = loadPlugin (rate);
            ASSERT_NE (plugin, nullptr);
            plugin->prepare (rate, kBlock);
            play (*plugin, silence (rate, 0.05), rate, true);
            if (stateLoad)
                plugin->setState (changedState);
            else
            {
                setAll (*plugin, kChangedRoom);
                play (*plugin, silence (rate, (double) kBlock / rate), rate, true);
            }
            if (realtimeSeconds > 0.0)
                play (*plugin, silence (rate, realtimeSeconds), rate, true);
            plugin->setOffline (true);
            const auto out = play (*plugin, input, rate, false);

            auto fresh = freshInstance (plugin->getState(), rate, true);
            ASSERT_NE (fresh, nullptr);
            EXPECT_TRUE (sameSamples (out, play (*fresh, input, rate, false)));
            EXPECT_EQ (plugin->tailSeconds(), fresh->tailSeconds());
            EXPECT_GT (plugin->tailSeconds(), 3.0); // the 2 s room, not the default one
        }
}

INSTANTIATE_TEST_SUITE_P (Rates, HostOfflineSwitch, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const ::testing::TestParamInfo<double>& row) { return std::to_string ((int) row.param) + "Hz"; });

// Real time, offline, real time, offline, with a change at the start of each phase and an impulse
// once it is made. Offline phases start quiet and equal a fresh offline instance bit for bit; real
// time ones equal a fresh real-time instance up to what is left of the previous phase's tail.
TEST (HostOfflineSwitchPhases, EveryPhasePlaysTheRoomOfItsState)
{
    constexpr double rate = 48000.0;
    auto plugin = loadPlugin (rate);
    ASSERT_NE (plugin, nullptr);
    plugin->prepare (rate, kBlock);
    play (*plugin, silence (rate, 0.05), rate, true);

    const struct
    {
        bool offline;
        std::vector<std::pair<std::string, double>> change;
    } phases[] { { false, { { "room_width_m", 9.0 }, { "mix_pct", 100.0 } } },
                 { true, { { "decay_s", 2.0 } } },
                 { false, { { "room_width_m", 4.0 }, { "decay_s", 1.2 } } },
                 { true, { { "room_height_m", 5.0 } } } };
    int index = 0;
    for (const auto& phase : phases)
    {
        SCOPED_TRACE (index++);
        plugin->setOffline (phase.offline);
        setAll (*plugin, phase.change);
        auto fresh = freshInstance (plugin->getState(), rate, phase.offline);
        ASSERT_NE (fresh, nullptr);
        if (! phase.offline)
        {
            // Real time: until the workers' design is staged (its tail is reported), however long a
            // busy machine takes over it, then long enough for its cross-fades. Every real-time
            // phase changes the reported tail, so the wait sees its design.
            ASSERT_NE (plugin->tailSeconds(), fresh->tailSeconds());
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (120);
            while (plugin->tailSeconds() != fresh->tailSeconds() && std::chrono::steady_clock::now() < until)
                play (*plugin, silence (rate, 0.05), rate, true);
            ASSERT_EQ (plugin->tailSeconds(), fresh->tailSeconds()) << "the design never came";
            play (*plugin, silence (rate, 0.2), rate, true);
        }

        // The impulse and its whole tail, so that the next phase starts quiet.
        const auto input = impulseThenSilence (rate, fresh->tailSeconds() + 0.2);
        const auto out = play (*plugin, input, rate, ! phase.offline);
        const auto expected = play (*fresh, input, rate, false);
        EXPECT_EQ (plugin->tailSeconds(), fresh->tailSeconds());
        if (phase.offline)
            EXPECT_TRUE (sameSamples (out, expected));
        else
            EXPECT_LT (relativeError (out, expected), 1e-6);
    }
}
} // namespace
