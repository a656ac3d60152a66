// The reverb's tail through the built bundle, as a host hears it: an impulse into the default
// room decays smoothly and the same on every run, a room-width sweep under noise makes no click,
// and the tail length the host reads covers the audible tail.

#include "TestHost.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <random>

namespace
{
using namespace qv::testhost;

const std::string kBundle = QV_BUNDLE_PATH;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// The wet signal alone of the default room (mix 100 %), prepared at 48 kHz for 512 samples.
std::unique_ptr<HostedPlugin> wetPlugin()
{
    std::string error;
    auto plugin = HostedPlugin::load (kBundle, kRate, kBlock, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin == nullptr)
        return plugin;
    EXPECT_TRUE (plugin->setLayout (2, 2));
    EXPECT_TRUE (plugin->setPlain ("mix_pct", 100.0, error)) << error;
    plugin->prepare (kRate, kBlock);
    return plugin;
}

// Runs `input` (a whole number of host blocks) through the plug-in; `beforeBlock` may change
// parameters.
std::vector<std::vector<float>> play (HostedPlugin& plugin, const std::vector<std::vector<float>>& input,
                                      const std::function<void (std::size_t)>& beforeBlock = {})
{
    std::vector<std::vector<float>> out (2, std::vector<float> (input[0].size()));
    std::vector<std::vector<float>> block (2, std::vector<float> (kBlock));
    for (std::size_t start = 0; start < input[0].size(); start += kBlock)
    {
        if (beforeBlock)
            beforeBlock (start);
        for (std::size_t c = 0; c < 2; ++c)
            std::copy (input[c].begin() + (std::ptrdiff_t) start, input[c].begin() + (std::ptrdiff_t) start + kBlock, block[c].begin());
        plugin.process (block);
        for (std::size_t c = 0; c < 2; ++c)
            std::copy (block[c].begin(), block[c].end(), out[c].begin() + (std::ptrdiff_t) start);
    }
    return out;
}

TEST (HostLateTail, AnImpulseDecaysSmoothlyTheSameOnEveryRunWithinTheReportedTail)
{
    const std::size_t length = 563 * (std::size_t) kBlock; // about 6 s
    std::vector<std::vector<float>> impulse (2, std::vector<float> (length, 0.0f));
    impulse[0][0] = impulse[1][0] = 1.0f;

    auto first = wetPlugin();
    ASSERT_NE (first, nullptr);
    const double tailS = first->tailSeconds();
    if (tailS == 0.0)
        GTEST_SKIP() << "no room design plays";
    const auto out = play (*first, impulse);
    auto second = wetPlugin();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (play (*second, impulse), out) << "renders differ";

    // Energy per 10 ms window, in dB.
    const std::size_t window = 480;
    std::vector<double> db;
    bool finite = true, denormal = false;
    for (std::size_t start = 0; start + window <= length; start += window)
    {
        double e = 0.0;
        for (std::size_t i = start; i < start + window; ++i)
            for (const auto& ch : out)
            {
                const float v = ch[i];
                finite = finite && std::isfinite (v);
                denormal = denormal || (v != 0.0f && std::abs (v) < FLT_MIN);
                e += (double) v * v;
            }
        db.push_back (10.0 * std::log10 (e + 1e-300));
    }
    EXPECT_TRUE (finite);
    EXPECT_FALSE (denormal);
    const auto peak = (std::size_t) (std::max_element (db.begin(), db.end()) - db.begin());
    std::size_t audibleEnd = peak;
    for (std::size_t w = peak; w < db.size(); ++w)
        if (db[w] > db[peak] - 60.0)
            audibleEnd = w + 1;
    // Past the early field (150 ms) the tail never jumps up by more than a window's fluctuation.
    for (std::size_t w = std::max<std::size_t> (peak, 15) + 1; w < audibleEnd; ++w)
        EXPECT_LT (db[w] - db[w - 1], 3.0) << "window " << w;
    EXPECT_LT (audibleEnd, db.size()) << "the tail never fell 60 dB";
    EXPECT_GE (tailS, (double) audibleEnd * window / kRate);
}

TEST (HostLateTail, SweepingTheRoomWidthUnderNoiseMakesNoClick)
{
    // Noise low-passed around 300 Hz: its own steps are small, so a click would stand out.
    const std::size_t length = 938 * (std::size_t) kBlock; // about 10 s
    std::vector<std::vector<float>> noise (2, std::vector<float> (length));
    qv::test::SeededRandom rng (42);
    const auto n = [] (qv::test::SeededRandom& r) { return r.normal (0.0f, 0.3f); };
    const float a = std::exp (-2.0f * 3.14159265f * 300.0f / (float) kRate);
    for (auto& ch : noise)
    {
        float y1 = 0.0f, y2 = 0.0f;
        for (auto& v : ch)
        {
            y1 = a * y1 + (1.0f - a) * n (rng);
            y2 = a * y2 + (1.0f - a) * y1;
            v = 8.0f * y2;
        }
    }
    const auto largestStep = [] (const std::vector<std::vector<float>>& out) {
        double step = 0.0;
        for (const auto& ch : out)
            for (std::size_t i = (std::size_t) kRate; i < ch.size(); ++i) // past the tail's build-up
                step = std::max (step, (double) std::abs (ch[i] - ch[i - 1]));
        return step;
    };

    auto steady = wetPlugin();
    ASSERT_NE (steady, nullptr);
    if (steady->tailSeconds() == 0.0)
        GTEST_SKIP() << "no room design plays";
    const double own = largestStep (play (*steady, noise));

    auto swept = wetPlugin();
    ASSERT_NE (swept, nullptr);
    std::string error;
    bool allSet = true;
    const auto out = play (*swept, noise, [&] (std::size_t start) {
        const double widthM = 6.0 * std::pow (2.0, std::sin (2.0 * 3.14159265358979 * (double) start / (double) length));
        allSet = swept->setPlain ("room_width_m", widthM, error) && allSet;
    });
    EXPECT_TRUE (allSet) << error;
    for (const auto& ch : out)
        for (const float v : ch)
            ASSERT_TRUE (std::isfinite (v));
    EXPECT_LT (largestStep (out), 1.5 * own);
}
} // namespace
