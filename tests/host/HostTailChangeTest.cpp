// Room changes while a tail rings, through the built bundle: an impulse, then at 0.3 s a change of
// decay, size, positions or surfaces. What is in the room keeps ringing: a longer decay or another
// geometry never ends the tail sooner than leaving the room alone, a shorter decay never later.
// Under continuous sound the changes still cross-fade without a click and the new room takes over.

#include "TailChanges.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace qv::testhost;

const std::string kBundle = QV_BUNDLE_PATH;
constexpr double kWindowS = 0.01; // the tail ends are counted in 10 ms windows

bool shortens (const TailChange& change)
{
    return change.name.find ("8 -> 0.5") != std::string::npos;
}

// Renders the change and the same without it; checks the tail ends against each other.
void expectTailKeptRinging (const TailChange& change, const TailRenderOptions& options, const TailEnd& untouched)
{
    SCOPED_TRACE (change.name);
    std::string error;
    const auto out = renderTailChange (kBundle, change, options, error);
    ASSERT_TRUE (out.has_value()) << error;
    const auto end = tailEndOf (*out, options.sampleRate);
    if (shortens (change))
    {
        EXPECT_LE (end.below60S, untouched.below60S + kWindowS);
        EXPECT_LE (end.below90S, untouched.below90S + kWindowS);
    }
    else
    {
        EXPECT_GE (end.below60S, untouched.below60S - kWindowS);
        EXPECT_GE (end.below90S, untouched.below90S - kWindowS);
    }
}

TailEnd untouchedEnd (const TailChange& change, TailRenderOptions options)
{
    options.apply = false;
    options.offline = true; // without a change real time renders the same
    std::string error;
    const auto out = renderTailChange (kBundle, change, options, error);
    EXPECT_TRUE (out.has_value()) << error;
    return out ? tailEndOf (*out, options.sampleRate) : TailEnd {};
}

class HostTailChange : public ::testing::TestWithParam<double>
{
};

TEST_P (HostTailChange, OfflineEveryChangeLetsTheTailRingOut)
{
    TailRenderOptions options;
    options.sampleRate = GetParam();
    for (const auto& change : standardTailChanges())
        if (! change.target.empty())
            expectTailKeptRinging (change, options, untouchedEnd (change, options));
}

INSTANTIATE_TEST_SUITE_P (Rates, HostTailChange, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const ::testing::TestParamInfo<double>& row) { return std::to_string ((int) row.param) + "Hz"; });

TEST (HostTailChangeRealtime, PacedRealTimeLetsTheTailRingOut)
{
    TailRenderOptions options;
    options.offline = false;
    for (const auto& change : standardTailChanges())
    {
        const bool picked = change.name.rfind ("decay 0.8", 0) == 0 || change.name.rfind ("width 6 -> 10", 0) == 0
                            || change.name == "listener move" || change.name.rfind ("surfaces", 0) == 0;
        if (picked)
            expectTailKeptRinging (change, options, untouchedEnd (change, options));
    }
}

// Under noise the changes fade over without a click, and the new room takes over: late in the
// render the output is that of a fresh instance of the new room fed the same noise.
TEST (HostTailChangeUnderSound, ChangesCrossFadeWithoutAClickAndTheNewRoomTakesOver)
{
    TailRenderOptions options;
    options.signal = "noise";
    std::string error;
    for (const auto& change : standardTailChanges())
    {
        const bool picked = change.name == "decay 0.8 -> 2 s" || change.name == "width 6 -> 10 m" || change.name == "source move"
                            || change.name.rfind ("surfaces", 0) == 0;
        if (! picked)
            continue;
        SCOPED_TRACE (change.name);
        auto longer = change;
        longer.seconds = 3.0;
        const auto out = renderTailChange (kBundle, longer, options, error);
        auto steadyOptions = options;
        steadyOptions.apply = false;
        const auto steady = renderTailChange (kBundle, longer, steadyOptions, error);
        // The new room from the start: the target values as the start.
        auto target = longer;
        target.start = change.target;
        const auto newRoom = renderTailChange (kBundle, target, steadyOptions, error);
        ASSERT_TRUE (out && steady && newRoom) << error;

        // A click would stand out above 8 kHz, where white noise's reverb is quietest.
        EXPECT_LE (highBandPeakDb (*out, options.sampleRate, 8000.0, 0.25),
                   std::max (highBandPeakDb (*steady, options.sampleRate, 8000.0, 0.25),
                             highBandPeakDb (*newRoom, options.sampleRate, 8000.0, 0.25))
                       + 1.0);

        double err = 0.0, ref = 0.0;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = (std::size_t) (2.5 * options.sampleRate); i < (*out)[c].size(); ++i)
            {
                const double d = (double) (*out)[c][i] - (*newRoom)[c][i];
                err += d * d;
                ref += (double) (*newRoom)[c][i] * (*newRoom)[c][i];
            }
        EXPECT_LT (err / ref, 1e-3);
    }
}
} // namespace
