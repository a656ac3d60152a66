// Room changes while a tail rings, through the built bundle: an impulse, then at 0.3 s a change of
// decay, size, positions or surfaces. What is in the room keeps ringing: a longer decay or another
// geometry never ends the tail sooner than leaving the room alone. A shorter decay ends it by the
// old room's scheduled fade, in silence as under sound, and a hit after it rings in the new room.
// Under continuous sound the changes still cross-fade without a click and the new room takes over.

#include "TailChanges.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <tuple>

namespace qv::testhost
{
// Test parameters print as their change's name.
void PrintTo (const TailChange& change, std::ostream* out)
{
    *out << change.name;
}
} // namespace qv::testhost

namespace
{
using namespace qv::testhost;

const std::string kBundle = QV_BUNDLE_PATH;
constexpr double kWindowS = 0.01; // the tail ends are counted in 10 ms windows
// Past the scheduled fade: the new room's first arrival and the windows, plus in real time the
// wait for a slot (a start at most every 150 ms).
constexpr double kOfflineLateS = 0.1;
constexpr double kRealtimeLateS = 0.25;
// Longer renders of the changes that shorten the room only show how long the untouched room rings.
constexpr double kShorterRoomRenderS = 6.0;

// Input: an impulse, or noise that stops 20 ms after the change.
TailRenderOptions withInput (TailRenderOptions options, bool soundStops)
{
    if (soundStops)
    {
        options.signal = "noise";
        options.signalSeconds = options.changeSeconds + 0.02;
    }
    return options;
}

// When a change to a shorter room must have ended the tail: the old room's scheduled fade, or the
// new room's own tail of the same input, whichever is later.
double latestEndS (const TailChange& change, const TailRenderOptions& options, const TailRenderReport& report,
                   const Render& newRoom)
{
    return std::max (scheduledFadeEndS (change, options, report) + (options.offline ? kOfflineLateS : kRealtimeLateS),
                     tailEndOf (newRoom, options.sampleRate).below90S + kWindowS);
}

void expectEndedBy (const TailEnd& end, double latestS)
{
    EXPECT_LE (end.below60S, latestS);
    EXPECT_LE (end.below90S, latestS);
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

// In real time the new room comes when a worker has designed it, and a busy machine can delay that
// past what a render can show. Such a render is tried again (longer, where that helps); when no try
// shows the change a note is printed, and only a design that never came, not even in a minute of
// silence after the last try, fails. Offline the design is made inside the render: one try.
constexpr int kRealtimeTries = 3;
constexpr double kNewRoomWaitS = 60.0;

struct TailRun
{
    TailChange change; // as rendered
    Render out;
    TailRenderReport report;
};

// After the last try that could not show the change: why, as a note, or a failure when the new
// room never came.
void noteUnshown (const TailChange& change, const TailRenderOptions& options, const TailRenderReport& report, const std::string& what)
{
    if (options.offline)
        ADD_FAILURE() << "offline, " << what;
    else if (report.showsNewRoom() && ! report.designTakenS)
        ADD_FAILURE() << "the new room's design never came, not even " << kNewRoomWaitS << " s after the render";
    else
        std::cout << "[ NOTE     ] " << change.name << ": " << what << " in " << kRealtimeTries
                  << " tries (the last design came at " << report.designTakenS.value_or (-1.0) << " s): not measured\n";
}

// Renders `change` until `shows` accepts the render, each real-time try `growth` times as long as
// the one before. Nothing when no try did.
std::optional<TailRun> renderShowing (TailChange change, TailRenderOptions options, double growth,
                                      const std::function<bool (const TailRun&)>& shows, const std::string& what)
{
    const int tries = options.offline ? 1 : kRealtimeTries;
    for (int attempt = 1; attempt <= tries; ++attempt, change.seconds *= growth)
    {
        options.waitForNewRoomS = attempt == tries ? kNewRoomWaitS : 0.0;
        TailRun run { change, {}, {} };
        std::string error;
        auto out = renderTailChange (kBundle, change, options, error, &run.report);
        if (! out)
        {
            ADD_FAILURE() << error;
            return std::nullopt;
        }
        run.out = std::move (*out);
        if (shows (run))
            return run;
        if (attempt == tries)
            noteUnshown (change, options, run.report, what);
    }
    return std::nullopt;
}

// Renders the change and checks its tail end: a shorter room's against the latest end it may have
// once its last design was taken, every other change's against the same render without the
// change, once a design of it was taken while that render still rang.
void expectTailEnd (const TailChange& change, const TailRenderOptions& options)
{
    SCOPED_TRACE (change.name);
    std::string error;
    if (change.shortens)
    {
        const auto late = options.offline ? kOfflineLateS : kRealtimeLateS;
        const auto run = renderShowing (change, options, 2.0, [&] (const TailRun& r) {
            return scheduledFadeEndS (r.change, options, r.report) + late < r.change.seconds;
        }, "the old tail's fade did not end within the render");
        if (! run)
            return;
        const auto newRoom = renderNewRoom (kBundle, run->change, options, error);
        ASSERT_TRUE (newRoom.has_value()) << error;
        expectEndedBy (tailEndOf (run->out, options.sampleRate), latestEndS (run->change, options, run->report, *newRoom));
        return;
    }
    const auto untouched = untouchedEnd (change, options);
    // A change whose new room reports the old tail length shows no design: it is checked as it is.
    const auto run = renderShowing (change, options, 1.0, [&] (const TailRun& r) {
        return ! r.report.showsNewRoom() || (r.report.firstDesignTakenS && *r.report.firstDesignTakenS < untouched.below90S);
    }, "no design of the change came while the untouched tail rang");
    if (! run)
        return;
    const auto end = tailEndOf (run->out, options.sampleRate);
    EXPECT_GE (end.below60S, untouched.below60S - kWindowS);
    EXPECT_GE (end.below90S, untouched.below90S - kWindowS);
}

// A click stands out above 8 kHz: window by window from `fromS` on, the output holds no more there
// than the untouched room or the new room given the same input (3 dB for the two overlapping).
// Windows 100 dB below the output's loudest are left out.
void expectNoClick (const Render& out, const Render& untouched, const Render& newRoom, double sampleRate, double fromS)
{
    const auto changed = highBandWindowsDb (out, sampleRate, 8000.0);
    const auto before = highBandWindowsDb (untouched, sampleRate, 8000.0);
    const auto after = highBandWindowsDb (newRoom, sampleRate, 8000.0);
    const double floor = *std::max_element (changed.begin(), changed.end()) - 100.0;
    double worst = -300.0;
    std::size_t worstWindow = 0;
    for (auto w = (std::size_t) std::lround (fromS / kWindowS); w < changed.size(); ++w)
        if (changed[w] > floor && changed[w] - std::max (before[w], after[w]) > worst)
        {
            worst = changed[w] - std::max (before[w], after[w]);
            worstWindow = w;
        }
    EXPECT_LE (worst, 3.0) << "at " << (double) worstWindow * kWindowS << " s";
}

// A hit 1 s after a step, in paced real time: its first 0.3 s (the early sound and the onset of
// the late field, where a longer room's tail would stand out) against a fresh instance's, with the
// same render without the hit taken away. Both renders must have taken the new design well before
// the hit; when a busy machine delays it, the pair is tried again with the hit 2 s, then 4 s after
// the change.
void expectHitInTheNewRoom (TailChange change, const TailRenderOptions& options)
{
    SCOPED_TRACE (change.name + ", a hit after the change");
    std::string error;
    change.seconds = options.changeSeconds + 1.5;
    const auto freshImpulse = renderNewRoom (kBundle, change, options, error);
    ASSERT_TRUE (freshImpulse.has_value()) << error;
    double afterS = 1.0;
    for (int attempt = 1; attempt <= kRealtimeTries; ++attempt, afterS *= 2.0)
    {
        SCOPED_TRACE ("the hit " + std::to_string (afterS).substr (0, 3) + " s after the change");
        auto plain = options;
        plain.waitForNewRoomS = attempt == kRealtimeTries ? kNewRoomWaitS : 0.0;
        auto hit = plain;
        hit.hitSeconds = options.changeSeconds + afterS;
        change.seconds = hit.hitSeconds + 0.5;
        TailRenderReport hitReport, plainReport;
        const auto withHit = renderTailChange (kBundle, change, hit, error, &hitReport);
        const auto without = withHit ? renderTailChange (kBundle, change, plain, error, &plainReport) : std::nullopt;
        ASSERT_TRUE (without.has_value()) << error;
        ASSERT_TRUE (hitReport.showsNewRoom());
        const auto takenBeforeTheHit = [&] (const TailRenderReport& r) {
            return r.designTakenS && *r.designTakenS <= hit.hitSeconds - 0.1;
        };
        if (takenBeforeTheHit (hitReport) && takenBeforeTheHit (plainReport))
        {
            EXPECT_NEAR (hitLevelDb (*withHit, *without, *freshImpulse, hit.sampleRate, hit.hitSeconds, 0.3), 0.0, 0.25);
            return;
        }
        if (attempt == kRealtimeTries)
            noteUnshown (change, plain, takenBeforeTheHit (hitReport) ? plainReport : hitReport,
                         "the new design did not come 0.1 s before the hit");
    }
}

class HostTailChange : public ::testing::TestWithParam<double>
{
};

TEST_P (HostTailChange, OfflineEveryChangeLetsTheTailRingOut)
{
    TailRenderOptions options;
    options.sampleRate = GetParam();
    for (const auto& change : standardTailChanges())
        if (! change.target.empty() && ! change.shortens)
            expectTailEnd (change, options);
}

INSTANTIATE_TEST_SUITE_P (Rates, HostTailChange, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const ::testing::TestParamInfo<double>& row) { return std::to_string ((int) row.param) + "Hz"; });

std::vector<TailChange> shorterRooms()
{
    std::vector<TailChange> rows;
    for (auto change : standardTailChanges())
        if (change.shortens)
        {
            change.seconds = std::min (change.seconds, kShorterRoomRenderS);
            rows.push_back (change);
        }
    return rows;
}

// "decay 8 -> 0.5 s, 1 s ramp" as decay_8_to_0p5_s_1_s_ramp.
std::string testName (const TailChange& change)
{
    std::string name;
    for (std::size_t i = 0; i < change.name.size(); ++i)
    {
        const auto c = (unsigned char) change.name[i];
        if (change.name.compare (i, 2, "->") == 0)
        {
            name += "to";
            ++i;
        }
        else if (c == '.')
            name += 'p';
        else if (std::isalnum (c))
            name += (char) c;
        else if (! name.empty() && name.back() != '_')
            name += '_';
    }
    while (! name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

// One change to a shorter room at one rate.
class HostShorterRoom : public ::testing::TestWithParam<std::tuple<double, TailChange>>
{
};

// Lowering the decay after an impulse, or when the sound stops 20 ms after the change: the old
// tail ends by its scheduled fade (or the new room's own tail of the same input), without a click,
// and a hit 100 ms or 1 s after the change rings in the new room at a fresh instance's level.
TEST_P (HostShorterRoom, OfflineTheTailEndsAndTheNextHitRingsInTheNewRoom)
{
    const auto& change = std::get<1> (GetParam());
    TailRenderOptions impulse;
    impulse.sampleRate = std::get<0> (GetParam());
    std::string error;
    const auto freshImpulse = renderNewRoom (kBundle, change, impulse, error);
    ASSERT_TRUE (freshImpulse.has_value()) << error;
    for (const bool soundStops : { false, true })
    {
        SCOPED_TRACE (soundStops ? "noise that stops 20 ms after the change" : "after an impulse");
        const auto options = withInput (impulse, soundStops);
        auto untouchedOptions = options;
        untouchedOptions.apply = false;
        TailRenderReport report;
        const auto out = renderTailChange (kBundle, change, options, error, &report);
        const auto untouched = out ? renderTailChange (kBundle, change, untouchedOptions, error) : std::nullopt;
        const auto newRoom = untouched ? renderNewRoom (kBundle, change, options, error) : std::nullopt;
        ASSERT_TRUE (newRoom.has_value()) << error;
        ASSERT_TRUE (report.designTakenS.has_value()) << "the new room's design was never taken";

        expectEndedBy (tailEndOf (*out, options.sampleRate), latestEndS (change, options, report, *newRoom));
        expectNoClick (*out, *untouched, *newRoom, options.sampleRate, options.changeSeconds);

        for (const double after : { 0.1, 1.0 })
        {
            auto hit = options;
            hit.hitSeconds = options.changeSeconds + change.rampSeconds + after;
            const auto withHit = renderTailChange (kBundle, change, hit, error);
            ASSERT_TRUE (withHit.has_value()) << error;
            EXPECT_NEAR (hitLevelDb (*withHit, *out, *freshImpulse, options.sampleRate, hit.hitSeconds, 1.0), 0.0, 0.25)
                << "a hit " << after << " s after the change";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndChanges, HostShorterRoom,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0), ::testing::ValuesIn (shorterRooms())),
                          [] (const ::testing::TestParamInfo<std::tuple<double, TailChange>>& row) {
                              return std::to_string ((int) std::get<0> (row.param)) + "Hz_" + testName (std::get<1> (row.param));
                          });

TEST (HostTailChangeRealtime, PacedRealTimeLetsTheTailRingOut)
{
    TailRenderOptions options;
    options.offline = false;
    for (const auto& change : standardTailChanges())
    {
        const bool picked = change.name.rfind ("decay 0.8", 0) == 0 || change.name.rfind ("width 6 -> 10", 0) == 0
                            || change.name == "listener move" || change.name.rfind ("surfaces", 0) == 0;
        if (picked)
            expectTailEnd (change, options);
    }
}

// In paced real time a lower decay ends the tail too, after an impulse and when the sound stops
// just after the change, and a hit a second after a step rings in the new room. (After a ramp the
// last design may still be on its way then: a long room's cold design takes up to seconds.)
TEST (HostTailChangeRealtime, PacedRealTimeAShorterRoomEndsTheTail)
{
    TailRenderOptions impulse;
    impulse.offline = false;
    for (auto change : standardTailChanges())
    {
        if (! change.shortens || change.name.rfind ("decay", 0) != 0)
            continue;
        change.seconds = std::min (change.seconds, kShorterRoomRenderS);
        for (const bool soundStops : { false, true })
        {
            SCOPED_TRACE (soundStops ? "noise that stops 20 ms after the change" : "after an impulse");
            expectTailEnd (change, withInput (impulse, soundStops));
        }
        if (change.rampSeconds == 0.0)
            expectHitInTheNewRoom (change, impulse);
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
        const bool picked = change.name == "decay 0.8 -> 2 s" || change.name == "decay 2 -> 0.8 s"
                            || change.name == "width 6 -> 10 m" || change.name == "source move"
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
        const auto newRoom = renderNewRoom (kBundle, longer, options, error);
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
