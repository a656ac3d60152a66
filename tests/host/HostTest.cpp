// The built bundle as a VST3 host sees it: class info, buses, the 82 parameters, audio, state and
// the abuse real hosts put a plug-in through.

#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

namespace
{
using namespace qv::testhost;

// Loads the built VST3 bundle through the TestHost helpers and checks it as a host would: factory
// class info, the 82 parameters against a table of ids, names, ranges and defaults, bus layouts,
// bypassed audio, oversized blocks, bad samples, a separate audio thread, and state save and
// restore. A global gtest environment keeps one Session for the whole program, and each test loads
// its own HostedPlugin through loadPlugin. Tests that drive the plug-in directly call setLayout,
// then prepare, then process, then release. Defaults are compared in normalised form, so
// normalisedOf must mirror each parameter's plain-to-normalised mapping.
const std::string kBundle = QV_BUNDLE_PATH;

// SetUp runs once before the first test and TearDown once after the last, so a single Session
// spans every plug-in load in the program.
class SessionEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { session = std::make_unique<Session>(); }
    void TearDown() override { session.reset(); }

private:
    std::unique_ptr<Session> session;
};

// gtest takes ownership of the environment; the pointer is kept only so that the registration runs
// during static initialisation.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new SessionEnvironment());

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only return from void
// functions. A failed load records the host's error text and returns null, so each caller still
// needs its own ASSERT_NE.
std::unique_ptr<HostedPlugin> loadPlugin (double rate = 48000.0, int block = 512)
{
    std::string error;
    auto plugin = HostedPlugin::load (kBundle, rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// Chooses how normalisedOf turns a plain default into the normalised value the host reports.
enum class Map
{
    linear,
    log,
    square,
    steps
};

struct Expected
{
    std::string id;
    std::string name;
    Map map;
    // For steps entries min is 0 and max is count - 1, and skew is used only by linear entries.
    double min, max, defaultPlain, skew;
    int numSteps; // VST3 value count of switches and choices, else 0
};

// Mirrors the plug-in's mappings. Log gives the position on a log scale, square gives the root of
// plain over max (it assumes min 0), steps gives index over count - 1, and linear gives the
// position in the range raised to skew. Examples: width 6 in 2..20 gives log 3 / log 10 ≈ 0.477,
// distance_law 1 of 3 gives 0.5, and a band frequency of 1000 in 10..30000 with skew 0.25 gives
// (990 / 29990)^0.25 ≈ 0.426.
double normalisedOf (const Expected& e)
{
    switch (e.map)
    {
        case Map::log: return std::log (e.defaultPlain / e.min) / std::log (e.max / e.min);
        case Map::square: return std::sqrt (e.defaultPlain / e.max);
        case Map::steps: return e.defaultPlain / (e.numSteps - 1);
        case Map::linear: break;
    }
    return std::pow ((e.defaultPlain - e.min) / (e.max - e.min), e.skew);
}

// Lists the parameters in the order the host must see them, since each vector index is compared
// with a host index. There are 24 global entries, then 6 for each of 8 bands (48), then 8 band
// bypasses and 2 predelay-sync entries, 82 in all.
std::vector<Expected> expectedParameters()
{
    const auto lin = [] (std::string id, std::string name, double min, double max, double def, double skew = 1.0) {
        return Expected { std::move (id), std::move (name), Map::linear, min, max, def, skew, 0 };
    };
    const auto lg = [] (std::string id, std::string name, double min, double max, double def) {
        return Expected { std::move (id), std::move (name), Map::log, min, max, def, 1.0, 0 };
    };
    const auto choice = [] (std::string id, std::string name, int count, int def) {
        // A choice is a 0..count-1 step range whose count is also its expected numSteps.
        return Expected { std::move (id), std::move (name), Map::steps, 0, (double) count - 1, (double) def, 1.0, count };
    };
    std::vector<Expected> e {
        lg ("room_width_m", "Width", 2, 20, 6),
        lg ("room_depth_m", "Depth", 2, 25, 7),
        lg ("room_height_m", "Height", 2.1, 10, 3),
        lg ("decay_s", "Decay", 0.1, 8, 0.8),
        lg ("low_decay_x", "Low decay", 0.5, 2, 1),
        choice ("surfaces", "Surfaces", 4, 0),
        lin ("diffusion_pct", "Diffusion", 0, 100, 40),
        { "predelay_ms", "Predelay", Map::square, 0, 250, 0, 1.0, 0 },
        lin ("source_x_m", "Source X", -9.7, 9.7, -0.324),
        lin ("source_y_m", "Source Y", 0.24, 24.7, 5.676),
        lin ("source_height_m", "Source height", 0.3, 9.7, 1.5),
        lin ("source_width_m", "Source width", 0, 4, 1),
        lin ("listener_x_m", "Listener X", -9.7, 9.7, 0.54),
        lin ("listener_y_m", "Listener Y", 0.24, 24.7, 2.476),
        lin ("listener_height_m", "Listener height", 0.3, 9.7, 1.62),
        choice ("listener_mic", "Listener mic", 2, 0),
        choice ("distance_law", "Distance law", 3, 1),
        lin ("early_late_db", "Early/Late", -12, 12, 0),
        lin ("stereo_pct", "Stereo", 0, 150, 100),
        lin ("direct_db", "Direct", -60, 0, -60),
        lin ("mix_pct", "Mix", 0, 100, 25),
        lin ("output_db", "Output", -24, 12, 0),
        choice ("bypass", "Bypass", 2, 0),
        choice ("post_eq_on", "EQ on", 2, 1),
    };
    // Default frequency of bands 1 to 8, indexed by band - 1.
    const double freqs[] = { 1000, 1000, 1000, 80, 600, 2000, 5000, 12000 };
    // Skew that places Q 0.7071 at normalised 0.5 in 0.025..40, because ((0.7071 - 0.025) /
    // 39.975)^qSkew = 0.5 by construction.
    const double qSkew = std::log (0.5) / std::log ((0.7071 - 0.025) / (40.0 - 0.025));
    for (int band = 1; band <= 8; ++band)
    {
        const auto id = "post" + std::to_string (band) + "_";
        const auto name = "EQ " + std::to_string (band) + " ";
        e.push_back (choice (id + "on", name + "on", 2, 0));
        e.push_back (choice (id + "type", name + "type", 6, 0));
        e.push_back (lin (id + "freq_hz", name + "frequency", 10, 30000, freqs[band - 1], 0.25));
        e.push_back (lin (id + "gain_db", name + "gain", -30, 30, 0));
        // Bands 1 to 3 default to 0.7071, which is exactly normalised 0.5, and the others to 0.71,
        // just above it.
        e.push_back (lin (id + "q", name + "Q", 0.025, 40, band <= 3 ? 0.7071 : 0.71, qSkew));
        e.push_back (lin (id + "slope_db", name + "slope", 12, 48, 12));
    }
    // The band bypasses come after all eight bands' other parameters, not inside each band's
    // group.
    for (int band = 1; band <= 8; ++band)
        e.push_back (choice ("post" + std::to_string (band) + "_bypass", "EQ " + std::to_string (band) + " bypass", 2, 0));
    e.push_back (choice ("predelay_sync", "Predelay sync", 2, 0));
    e.push_back (choice ("predelay_note", "Predelay (note)", 7, 3));
    return e;
}

// Leading number of a parameter text ("18 dB/oct" -> 18).
double leadingNumber (const std::string& text)
{
    // Text with no leading number gives 0, because strtod returns 0 when nothing converts.
    return std::strtod (text.c_str(), nullptr);
}

TEST (HostClassInfo, OneReverbEffectClassFromTheVendor)
{
    std::string error;
    const auto factory = readFactoryInfo (kBundle, error);
    ASSERT_TRUE (factory.has_value()) << error;
    EXPECT_EQ (factory->vendor, "Ulvenmarke Audio");

    int audioClasses = 0;
    for (const auto& c : factory->classes)
    {
        SCOPED_TRACE (c.category);
        EXPECT_EQ (c.name, "QV Room");
        EXPECT_EQ (c.vendor, "Ulvenmarke Audio");
        EXPECT_EQ (c.version, "1.0.0");
        // rfind at position 0 can only match at the start, so this tests that the SDK version
        // string has the expected prefix.
        EXPECT_EQ (c.sdkVersion.rfind ("VST 3.7", 0), 0u) << c.sdkVersion;
        // Each class must be either the single audio module or a controller, and any other
        // category fails the else branch.
        if (c.category == "Audio Module Class")
        {
            ++audioClasses;
            EXPECT_EQ (c.subCategories, "Fx|Reverb");
        }
        else
        {
            EXPECT_EQ (c.category, "Component Controller Class");
        }
    }
    EXPECT_EQ (audioClasses, 1);
}

TEST (HostClassInfo, UnloadableBundleIsAnError)
{
    std::string error;
    EXPECT_FALSE (readFactoryInfo ("/nonexistent/Nothing.vst3", error).has_value());
    EXPECT_FALSE (error.empty());
    // Cleared so that the next check proves load writes its own error text rather than leaving
    // readFactoryInfo's.
    error.clear();
    EXPECT_EQ (HostedPlugin::load ("/nonexistent/Nothing.vst3", 48000.0, 512, error), nullptr);
    EXPECT_FALSE (error.empty());
}

TEST (HostParameters, EightyTwoInLayoutOrderWithBypassAtIndex22)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto params = plugin->parameters();
    const auto expected = expectedParameters();
    // Both sizes are asserted so the index loop cannot run past either vector.
    ASSERT_EQ (params.size(), 82u);
    ASSERT_EQ (expected.size(), 82u);

    int bypassCount = 0;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& p = params[i];
        const auto& e = expected[i];
        SCOPED_TRACE (std::to_string (i) + " " + e.id);
        EXPECT_EQ (p.index, (int) i);
        EXPECT_EQ (p.id, e.id);
        EXPECT_EQ (p.name, e.name);
        EXPECT_EQ (p.numSteps, e.numSteps);
        // The 2e-5 tolerance covers the plug-in's float normalised values against the double
        // computed here.
        EXPECT_NEAR (p.defaultNormalised, normalisedOf (e), 2e-5);
        EXPECT_TRUE (p.automatable);
        bypassCount += p.isBypass ? 1 : 0;
    }
    EXPECT_TRUE (params[22].isBypass);
    EXPECT_EQ (bypassCount, 1); // the plug-in's own bypass; the wrapper added none
    EXPECT_EQ (params.back().id, "predelay_note");
}

// Hosts that list programs show one named entry, and no program-change parameter joins the 82.
TEST (HostParameters, OneProgramNamedDefault)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->programs(), std::vector<std::string> { "Default" });
    EXPECT_EQ (plugin->numParameters(), 82);
}

TEST (HostParameters, PlainValuesAtNormalisedHalf)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    // Each plain value should land at normalised 0.5. sqrt(40) ≈ 6.3246 is the geometric middle of
    // 2..20, 62.5 = 250 × 0.5² on the square predelay, and 0.7071 is the Q that qSkew puts at 0.5,
    // checked on band 6 as well even though its default is 0.71.
    const struct
    {
        const char* id;
        double plain;
    } cases[] = { { "room_width_m", 6.3246 }, { "predelay_ms", 62.5 }, { "post1_q", 0.7071 }, { "post6_q", 0.7071 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        std::string error;
        ASSERT_TRUE (plugin->setPlain (c.id, c.plain, error)) << error;
        EXPECT_NEAR (plugin->getNormalised (plugin->findParameter (c.id)), 0.5, 2e-5);
    }
}

TEST (HostParameters, BandSlopeTakesOnlySixDbSteps)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const int index = plugin->findParameter ("post1_slope_db");
    ASSERT_GE (index, 0);
    std::set<int> seen;
    // Sweeps 201 normalised points from 0 to 1 inclusive and keeps the integer in front of each
    // text. The range 12 to 48 holds exactly 7 six-dB values, and no other value may appear.
    for (int i = 0; i <= 200; ++i)
        seen.insert ((int) leadingNumber (plugin->textAt (index, (float) i / 200.0f)));
    EXPECT_EQ (seen, (std::set<int> { 12, 18, 24, 30, 36, 42, 48 }));
}

TEST (HostParameters, UnknownIdsAndValuesOutOfReachAreErrors)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    std::string error;
    EXPECT_FALSE (plugin->setPlain ("no_such_id", 1.0, error));
    // surfaces has 4 choices, 0 to 3, so 4 is out of range, while 3 below is the highest valid
    // value.
    EXPECT_FALSE (plugin->setPlain ("surfaces", 4.0, error));
    EXPECT_FALSE (plugin->setPlain ("room_width_m", std::numeric_limits<double>::quiet_NaN(), error));
    EXPECT_TRUE (plugin->setPlain ("surfaces", 3.0, error)) << error;
}

TEST (HostAudio, BusLayouts)
{
    // Each case gives input and output channel counts and whether setLayout should accept them.
    // Accepted layouts have mono or stereo in, no more inputs than outputs, and at most stereo.
    const struct
    {
        int in, out;
        bool accepted;
    } cases[] = { { 1, 1, true }, { 1, 2, true }, { 2, 2, true }, { 2, 1, false }, { 6, 6, false }, { 2, 6, false } };
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    // Before any layout is set, the plug-in reports two buses, both stereo.
    const auto buses = plugin->buses();
    ASSERT_EQ (buses.size(), 2u);
    EXPECT_EQ (buses[0].channels, 2);
    EXPECT_EQ (buses[1].channels, 2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.in) + " -> " + std::to_string (c.out));
        EXPECT_EQ (plugin->setLayout (c.in, c.out), c.accepted);
    }
}

// Bypassed, the plug-in gives exactly its input (a mono input on both outputs); without the reverb
// engine it would pass it through anyway.
TEST (HostAudio, BypassedPassesAudioThroughSampleForSample)
{
    // Layouts, block sizes and rates all vary; the last case uses a 1-sample block at 22050 Hz.
    const struct
    {
        int in, out, block;
        double rate;
    } cases[] = { { 2, 2, 512, 48000.0 }, { 1, 2, 100, 44100.0 }, { 1, 1, 64, 96000.0 }, { 2, 2, 1, 22050.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.in) + " -> " + std::to_string (c.out) + ", block " + std::to_string (c.block));
        auto plugin = loadPlugin (c.rate, c.block);
        ASSERT_NE (plugin, nullptr);
        RenderOptions options;
        options.sampleRate = c.rate;
        options.blockSize = c.block;
        options.inputChannels = c.in;
        options.outputChannels = c.out;
        options.seconds = 0.05;
        options.signal = "noise";
        // Bypass is a two-value choice, so plain 1 switches it on.
        options.parameters = { { "bypass", 1.0 } };
        std::string error;
        const auto result = render (*plugin, options, error);
        ASSERT_TRUE (result.has_value()) << error;
        // min(ch, in - 1) maps every output of a mono input back to input 0, so both stereo
        // outputs must equal that one channel.
        for (int ch = 0; ch < c.out; ++ch)
            EXPECT_EQ (result->output[(size_t) ch], result->input[(size_t) std::min (ch, c.in - 1)]) << "channel " << ch;
    }
}

// A host block longer than announced in setupProcessing is cut into pieces inside the module, so
// nothing is lost, repeated or shifted.
TEST (HostAudio, BlocksLongerThanAnnouncedArriveWhole)
{
    // prepared is the block size passed to prepare and block the size actually processed. Each
    // case processes more than it announced, up to 128 times (8192 after 64).
    const struct
    {
        int in, out, prepared, block;
    } cases[] = { { 2, 2, 256, 1000 }, { 1, 2, 64, 8192 }, { 1, 1, 1, 37 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.in) + " -> " + std::to_string (c.out) + ", prepared " + std::to_string (c.prepared)
                      + ", block " + std::to_string (c.block));
        auto plugin = loadPlugin (48000.0, c.prepared);
        ASSERT_NE (plugin, nullptr);
        std::string error;
        // Bypass is set before prepare, so the processed buffer must equal its input bit for bit.
        ASSERT_TRUE (plugin->setPlain ("bypass", 1.0, error)) << error;
        ASSERT_TRUE (plugin->setLayout (c.in, c.out));
        plugin->prepare (48000.0, c.prepared);
        // The buffer holds max(in, out) channels and is processed in place, so the copy keeps the
        // input for comparison.
        auto channels = makeSignal ("noise", std::max (c.in, c.out), c.block, 48000.0);
        const auto input = channels;
        plugin->process (channels);
        for (int ch = 0; ch < c.out; ++ch)
            EXPECT_EQ (channels[(size_t) ch], input[(size_t) std::min (ch, c.in - 1)]) << "channel " << ch;
        plugin->release();
    }
}

TEST (HostAudio, SurvivesWhatHostsDo)
{
    const double rates[] = { 22050.0, 44100.0, 88200.0, 192000.0 };
    const int blocks[] = { 1, 3, 64, 480, 4096, 8192 };
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);
        // Each rate is prepared and released twice in a row on the same instance.
        for (int repeat = 0; repeat < 2; ++repeat)
        {
            // Prepared here for 256 samples, then blocks of every size up to 8192 (longer than
            // announced, against the VST3 contract) from another thread.
            plugin->prepare (rate, 256);
            // process runs on a different thread from prepare and release, and join ends that
            // thread before release is called.
            std::thread audio ([&] {
                for (const int n : blocks)
                {
                    auto channels = makeSignal ("noise", 2, n, rate);
                    // Every seventh sample is replaced, with the channel alternating by i % 2 and
                    // the value cycling NaN, +inf, -inf by i % 3. So i = 0 puts NaN in channel 0,
                    // i = 7 puts +inf in channel 1, and i = 14 puts -inf in channel 0.
                    for (int i = 0; i < n; i += 7)
                        channels[(size_t) (i % 2)][(size_t) i] = bad[(size_t) i % std::size (bad)];
                    plugin->process (channels);
                }
            });
            audio.join();
            plugin->release();
        }
    }
    // Still sound after the abuse: bypassed, exactly the input.
    std::string error;
    ASSERT_TRUE (plugin->setPlain ("bypass", 1.0, error)) << error;
    plugin->prepare (48000.0, 512);
    auto channels = makeSignal ("sine", 2, 512, 48000.0);
    const auto input = channels;
    plugin->process (channels);
    EXPECT_EQ (channels, input);
    plugin->release();
}

TEST (HostState, SavedStateLoadsIntoAFreshInstance)
{
    // Covers log, choice, linear, bypass and band values, each set away from its default so the
    // check below can tell a restored value from an untouched one.
    const std::vector<std::pair<std::string, double>> settings {
        { "room_width_m", 12.5 }, { "surfaces", 2 },       { "listener_x_m", -1.2 }, { "bypass", 1 },
        { "post3_type", 4 },      { "post3_slope_db", 30 }, { "predelay_note", 6 },  { "mix_pct", 60 },
    };
    auto first = loadPlugin();
    ASSERT_NE (first, nullptr);
    // Defaults are read before any change, for comparing with the restored instance and the
    // corrupted one.
    std::vector<float> defaults;
    for (int i = 0; i < first->numParameters(); ++i)
        defaults.push_back (first->getNormalised (i));

    std::string error;
    for (const auto& [id, value] : settings)
        ASSERT_TRUE (first->setPlain (id, value, error)) << error;
    first->prepare (48000.0, 512);
    // One silent stereo block is processed before saving, so the state is taken from an instance
    // that has run audio.
    std::vector<std::vector<float>> block (2, std::vector<float> (512, 0.0f));
    first->process (block);
    const auto state = first->getState();
    first->release();
    ASSERT_FALSE (state.empty());

    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    second->setState (state);
    // Compares each value with the saving instance's current value, within 1e-6.
    for (int i = 0; i < first->numParameters(); ++i)
        EXPECT_NEAR (second->getNormalised (i), first->getNormalised (i), 1e-6) << "parameter " << i;
    for (const auto& [id, value] : settings)
    {
        const int index = second->findParameter (id);
        EXPECT_NE (second->getNormalised (index), defaults[(size_t) index]) << id;
    }

    // Corrupt state is ignored: the instance keeps its values.
    auto third = loadPlugin();
    ASSERT_NE (third, nullptr);
    // First five arbitrary bytes, then the first half of a real state; afterwards every value must
    // still equal its default exactly.
    third->setState ({ 1, 2, 3, 4, 5 });
    std::vector<std::uint8_t> truncated (state.begin(), state.begin() + (std::ptrdiff_t) state.size() / 2);
    third->setState (truncated);
    for (int i = 0; i < third->numParameters(); ++i)
        EXPECT_EQ (third->getNormalised (i), defaults[(size_t) i]) << "parameter " << i;
}
} // namespace
