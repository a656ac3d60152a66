/*
 * Renders room changes made while a reverb tail rings through freshly loaded instances of a
 * bundle, and measures the results: when the tail ends, how loud a later hit is, and how much
 * high-band energy the output holds. renderTailChange is the centre: it asks newRoomTailSeconds
 * for the target room's reported tail, loads a second instance at the start values, then feeds
 * blocks while valuesAt steps or ramps the parameters. After each block it watches the reported
 * tail length to time-stamp when designs were taken. renderNewRoom, tailEndOf, scheduledFadeEndS,
 * hitLevelDb and the high-band functions compare or score those renders; windowDb gives them their
 * shared 10 ms dB grid.
 */
#include "TailChanges.h"
#include "RoomMeasures.h"
#include "TestHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <map>
#include <thread>

namespace qv::testhost
{
// Each entry is name, start, target, ramp seconds, render seconds and, where given, shortens.
// "none" has empty start and target, so renderTailChange sends no values and it renders an
// untouched room.
std::vector<TailChange> standardTailChanges()
{
    return {
        { "none", {}, {}, 0.0, 4.0 },
        { "decay 0.8 -> 2 s", { { "decay_s", 0.8 } }, { { "decay_s", 2.0 } }, 0.0, 4.0 },
        { "decay 0.8 -> 2 s, 1 s ramp", { { "decay_s", 0.8 } }, { { "decay_s", 2.0 } }, 1.0, 4.0 },
        { "decay 0.3 -> 8 s", { { "decay_s", 0.3 } }, { { "decay_s", 8.0 } }, 0.0, 4.0 },
        { "decay 8 -> 0.5 s", { { "decay_s", 8.0 } }, { { "decay_s", 0.5 } }, 0.0, 16.0, true },
        { "decay 8 -> 0.5 s, 1 s ramp", { { "decay_s", 8.0 } }, { { "decay_s", 0.5 } }, 1.0, 16.0, true },
        { "decay 2 -> 0.8 s", { { "decay_s", 2.0 } }, { { "decay_s", 0.8 } }, 0.0, 4.0, true },
        { "decay 4.1 -> 2 s", { { "decay_s", 4.1 } }, { { "decay_s", 2.0 } }, 0.0, 8.0, true },
        { "low decay 2.0x -> 0.5x", { { "low_decay_x", 2.0 } }, { { "low_decay_x", 0.5 } }, 0.0, 4.0, true },
        { "width 6 -> 10 m", { { "room_width_m", 6.0 } }, { { "room_width_m", 10.0 } }, 0.0, 4.0 },
        { "width 6 -> 10 m, 1 s ramp", { { "room_width_m", 6.0 } }, { { "room_width_m", 10.0 } }, 1.0, 4.0 },
        { "width 6 -> 4 m", { { "room_width_m", 6.0 } }, { { "room_width_m", 4.0 } }, 0.0, 4.0 },
        { "depth 7 -> 12 m", { { "room_depth_m", 7.0 } }, { { "room_depth_m", 12.0 } }, 0.0, 4.0 },
        { "depth 7 -> 12 m, 1 s ramp", { { "room_depth_m", 7.0 } }, { { "room_depth_m", 12.0 } }, 1.0, 4.0 },
        { "height 3 -> 5 m", { { "room_height_m", 3.0 } }, { { "room_height_m", 5.0 } }, 0.0, 4.0 },
        { "height 3 -> 5 m, 1 s ramp", { { "room_height_m", 3.0 } }, { { "room_height_m", 5.0 } }, 1.0, 4.0 },
        { "source move", { { "source_x_m", -0.324 }, { "source_y_m", 5.676 } }, { { "source_x_m", 1.5 }, { "source_y_m", 3.5 } }, 0.0, 4.0 },
        { "listener move", { { "listener_x_m", 0.54 }, { "listener_y_m", 2.476 } }, { { "listener_x_m", -1.5 }, { "listener_y_m", 4.0 } }, 0.0, 4.0 },
        { "surfaces timber -> masonry", { { "surfaces", 0.0 } }, { { "surfaces", 2.0 } }, 0.0, 4.0 },
    };
}

namespace
{
// The plain values of `change` at time t: none before the change, the target's after it (or on the
// way along the ramp from the start's).
PlainValues valuesAt (const TailChange& change, const std::map<std::string, double>& from, double t, double changeS)
{
    PlainValues out;
    if (t < changeS)
        return out;
    // x runs from 0 to 1 across the ramp; a zero ramp jumps straight to 1. For example, with
    // changeS 0.3, a 1 s ramp and t 0.8, x is 0.5, so decay 0.8 -> 2 s sends 1.4.
    const double x = change.rampSeconds > 0.0 ? std::min (1.0, (t - changeS) / change.rampSeconds) : 1.0;
    for (const auto& [id, to] : change.target)
    {
        const auto f = from.find (id);
        // An id without a start value starts at its target, so it is sent unchanged throughout the
        // ramp.
        const double start = f != from.end() ? f->second : to;
        out.emplace_back (id, start + x * (to - start));
    }
    return out;
}

// Window energies (both channels) in dB, 10 ms each.
std::vector<double> windowDb (const Render& output, double sampleRate)
{
    // At 48 kHz a window is 480 samples; the floor of 1 keeps very low rates from looping forever.
    // A trailing partial window is dropped.
    const auto window = (std::size_t) std::max (1L, std::lround (0.01 * sampleRate));
    const std::size_t length = output.empty() ? 0 : output[0].size();
    std::vector<double> db;
    for (std::size_t start = 0; start + window <= length; start += window)
    {
        double e = 0.0;
        for (const auto& ch : output)
            for (std::size_t i = start; i < start + window; ++i)
                e += (double) ch[i] * ch[i];
        // Energy is summed over both channels before taking dB; the tiny offset turns an all-zero
        // window into about -3000 dB instead of minus infinity.
        db.push_back (10.0 * std::log10 (e + 1e-300));
    }
    return db;
}

// A fresh instance at mix 100 % with `values` set, prepared as `options` says.
std::unique_ptr<HostedPlugin> loadPrepared (const std::string& bundlePath, const PlainValues& values, const TailRenderOptions& options,
                                            std::string& error)
{
    auto plugin = HostedPlugin::load (bundlePath, options.sampleRate, options.blockSize, error);
    if (plugin == nullptr)
        return nullptr;
    // setLayout gives no message of its own, so the fallback text below covers a refused layout
    // while a setPlain failure keeps its own message.
    if (! plugin->setLayout (2, 2) || ! plugin->setPlain ("mix_pct", 100.0, error))
    {
        if (error.empty())
            error = "the plug-in refuses stereo";
        return nullptr;
    }
    for (const auto& [id, value] : values)
        if (! plugin->setPlain (id, value, error))
            return nullptr;
    // The mode is set before prepare because the plug-in learns it there.
    plugin->setOffline (options.offline);
    plugin->prepare (options.sampleRate, options.blockSize);
    return plugin;
}

// Where `t` (seconds from the render's start) falls on the wall clock.
std::chrono::steady_clock::time_point clockAt (std::chrono::steady_clock::time_point start, double t)
{
    return start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (t));
}
} // namespace

std::optional<double> newRoomTailSeconds (const std::string& bundlePath, const TailChange& change, const TailRenderOptions& options,
                                          std::string& error)
{
    // Designs are deterministic, so a room's reported tail is worth one cold design per process.
    static std::map<std::string, double> known;
    // The key holds every setting that changes the design: bundle, rate, block size, mode and the
    // target values in their listed order.
    auto key = bundlePath + "|" + std::to_string (options.sampleRate) + "|" + std::to_string (options.blockSize) + "|"
               + (options.offline ? "offline" : "real time");
    for (const auto& [id, value] : change.target)
        key += "|" + id + "=" + std::to_string (value);
    if (const auto found = known.find (key); found != known.end())
        return found->second;
    // A failed load returns before emplace, so failures are not remembered and a later call tries
    // again.
    auto plugin = loadPrepared (bundlePath, change.target, options, error);
    if (plugin == nullptr)
        return std::nullopt;
    const double tailS = plugin->tailSeconds();
    plugin->release();
    known.emplace (key, tailS);
    return tailS;
}

std::optional<Render> renderTailChange (const std::string& bundlePath, const TailChange& change, const TailRenderOptions& options,
                                        std::string& error, TailRenderReport* report)
{
    // With apply off or an empty target, no parameter is sent in the loop and no new-room instance
    // is loaded.
    const bool changes = options.apply && ! change.target.empty();
    std::optional<double> newTailS;
    // The new room's tail comes from its own instance, loaded before the rendering one, so the
    // report has a value to compare against.
    if (changes && (newTailS = newRoomTailSeconds (bundlePath, change, options, error)) == std::nullopt)
        return std::nullopt;
    auto plugin = loadPrepared (bundlePath, change.start, options, error);
    if (plugin == nullptr)
        return std::nullopt;
    std::map<std::string, double> from (change.start.begin(), change.start.end());

    // For example, 4 s at 48 kHz gives 192000 samples; the output is exactly this long.
    const int total = (int) std::lround (change.seconds * options.sampleRate);
    auto input = makeSignal (options.signal, 2, total, options.sampleRate);
    if (input.empty())
    {
        error = "unknown signal: " + options.signal;
        return std::nullopt;
    }
    // Samples from signalSeconds on are zeroed, clamped to the channel's end.
    if (options.signalSeconds > 0.0)
        for (auto& ch : input)
            std::fill (ch.begin() + std::min<std::ptrdiff_t> ((std::ptrdiff_t) ch.size(), std::lround (options.signalSeconds * options.sampleRate)),
                       ch.end(), 0.0f);
    // The hit goes into both channels and is dropped when it falls past the render's end.
    const long hitAt = options.hitSeconds >= 0.0 ? std::lround (options.hitSeconds * options.sampleRate) : -1;
    if (hitAt >= 0 && hitAt < total)
        for (auto& ch : input)
            ch[(std::size_t) hitAt] += 1.0f;

    Render output (2, std::vector<float> ((std::size_t) total));
    std::vector<std::vector<float>> block (2);
    TailRenderReport seen;
    seen.startTailS = plugin->tailSeconds();
    // Without a change the new tail equals the start tail, so showsNewRoom is false and
    // designTakenS stays empty.
    seen.newTailS = newTailS.value_or (seen.startTailS);
    double tailS = seen.startTailS;
    bool whole = false; // the change's last value has been sent
    // After each block: whether a design of the change, and the new room's, have been taken.
    const auto look = [&] (long samplesDone) {
        const double now = plugin->tailSeconds();
        const double t = (double) samplesDone / options.sampleRate;
        // Any change in the reported length marks the first design; later changes leave it alone.
        if (now != tailS && ! seen.firstDesignTakenS)
            seen.firstDesignTakenS = t;
        tailS = now;
        // The target's time is taken only once the whole change has been sent, so a passing value
        // equal to the target's length cannot mark it.
        if (whole && seen.showsNewRoom() && now == seen.newTailS && ! seen.designTakenS)
            seen.designTakenS = t;
    };
    const auto clockStart = std::chrono::steady_clock::now();
    for (int offset = 0; offset < total; offset += options.blockSize)
    {
        const int n = std::min (options.blockSize, total - offset);
        const double t = (double) offset / options.sampleRate;
        if (changes)
        {
            // Values are sampled once per block at its start, so a step lands on the first block
            // starting at or after changeSeconds: at 0.3 s, 48 kHz and 256-sample blocks, that is
            // the block at 14592 samples, about 0.304 s.
            for (const auto& [id, value] : valuesAt (change, from, t, options.changeSeconds))
                if (! plugin->setPlain (id, value, error))
                    return std::nullopt;
            // Set before processing, so the block that carries the ramp's last value is already
            // counted as whole.
            whole = whole || t >= options.changeSeconds + change.rampSeconds;
        }
        // Real time paces each block to start no earlier than its time since clockStart, so
        // background design work runs in wall-clock time.
        if (! options.offline)
            std::this_thread::sleep_until (clockAt (clockStart, t));
        for (std::size_t c = 0; c < 2; ++c)
            block[c].assign (input[c].begin() + offset, input[c].begin() + offset + n);
        plugin->process (block);
        for (std::size_t c = 0; c < 2; ++c)
            std::copy (block[c].begin(), block[c].end(), output[c].begin() + offset);
        // Times are taken at the block's end, in render samples.
        look (offset + n);
    }
    // Only real time waits: offline, designs are done inside the call.
    if (whole && seen.showsNewRoom() && ! seen.designTakenS && ! options.offline && options.waitForNewRoomS > 0.0)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                               std::chrono::duration<double> (options.waitForNewRoomS));
        // The sample count goes on past total, so a design found here is stamped after the
        // render's end; these silent blocks are not written to the output.
        for (long offset = total; ! seen.designTakenS && std::chrono::steady_clock::now() < until; offset += options.blockSize)
        {
            std::this_thread::sleep_until (clockAt (clockStart, (double) offset / options.sampleRate));
            for (auto& ch : block)
                ch.assign ((std::size_t) options.blockSize, 0.0f);
            plugin->process (block);
            look (offset + options.blockSize);
        }
    }
    plugin->release();
    if (report != nullptr)
        *report = seen;
    return output;
}

TailEnd tailEndOf (const Render& output, double sampleRate)
{
    const auto db = windowDb (output, sampleRate);
    TailEnd end;
    if (db.empty())
        return end;
    // The loudest window always passes both tests, so a non-empty render ends no earlier than its
    // first window.
    const double loudest = *std::max_element (db.begin(), db.end());
    const double window = std::round (0.01 * sampleRate) / sampleRate;
    for (std::size_t w = 0; w < db.size(); ++w)
    {
        // The value ends as the end of the last window above the threshold, not the first one
        // below it. For example, with the loudest at 0 dB and window 149 the last above -60 dB,
        // below60S is 1.5 s.
        if (db[w] > loudest - 60.0)
            end.below60S = (double) (w + 1) * window;
        if (db[w] > loudest - 90.0)
            end.below90S = (double) (w + 1) * window;
    }
    return end;
}

std::optional<Render> renderNewRoom (const std::string& bundlePath, const TailChange& change, TailRenderOptions options,
                                     std::string& error)
{
    // The copy starts at the target with no ramp, and apply is off, so the instance plays the new
    // room from prepare on.
    auto fresh = change;
    fresh.start = change.target;
    fresh.rampSeconds = 0.0;
    // options is a copy, so the caller's settings stay as they were.
    options.apply = false;
    options.offline = true; // without a change real time renders the same
    options.hitSeconds = -1.0;
    return renderTailChange (bundlePath, fresh, options, error);
}

double scheduledFadeEndS (const TailChange& change, const TailRenderOptions& options, const TailRenderReport& report)
{
    if (! report.designTakenS)
        return std::numeric_limits<double>::infinity();
    // The reported tail counts 1.6 x the decay plus buffers, so this estimate is never shorter
    // than the decay.
    const double longestDecayS = report.startTailS / 1.6;
    // The fade starts at the later of the design's arrival and the change's end. For example, a 16
    // s tail gives a 10 s decay and a 2.5 s fade; with the design at 0.35 s and a step at 0.3 s,
    // it ends at 2.85 s.
    return std::max (*report.designTakenS, options.changeSeconds + change.rampSeconds) + std::max (0.25, longestDecayS / 4.0);
}

double hitLevelDb (const Render& withHit, const Render& without, const Render& freshImpulse, double sampleRate, double hitSeconds,
                   double lengthSeconds)
{
    // The hit response is the difference from the hit sample on; the reference is the fresh
    // impulse from 0, both over the same length.
    const auto from = (std::size_t) std::lround (hitSeconds * sampleRate);
    const auto length = (std::size_t) std::lround (lengthSeconds * sampleRate);
    double response = 0.0, reference = 0.0;
    // Only channels present in all three renders count, and each range is clipped to its channel's
    // length.
    for (std::size_t c = 0; c < std::min ({ withHit.size(), without.size(), freshImpulse.size() }); ++c)
    {
        for (std::size_t i = from; i < std::min ({ from + length, withHit[c].size(), without[c].size() }); ++i)
        {
            const double d = (double) withHit[c][i] - without[c][i];
            response += d * d;
        }
        for (std::size_t i = 0; i < std::min (length, freshImpulse[c].size()); ++i)
            reference += (double) freshImpulse[c][i] * freshImpulse[c][i];
    }
    // 0 dB means the hit sounds as loud as in a fresh new room; both sums empty also gives 0 dB.
    return 10.0 * std::log10 ((response + 1e-300) / (reference + 1e-300));
}

std::vector<double> highBandWindowsDb (const Render& output, double sampleRate, double cutoffHz)
{
    std::vector<std::vector<float>> high;
    for (const auto& ch : output)
    {
        // Each channel is filtered whole, in double, then narrowed back to float so windowDb can
        // read it.
        const std::vector<double> in (ch.begin(), ch.end());
        const auto filtered = measure::highPass (in, cutoffHz, sampleRate);
        high.emplace_back (filtered.begin(), filtered.end());
    }
    return windowDb (high, sampleRate);
}

double highBandPeakDb (const Render& output, double sampleRate, double cutoffHz, double fromSeconds)
{
    const auto db = highBandWindowsDb (output, sampleRate, cutoffHz);
    // Windows are taken as 10 ms here, so 0.5 s starts at window 50; a negative start clamps to
    // the first.
    const auto first = (std::size_t) std::max (0L, std::lround (fromSeconds / 0.01));
    // Returned unchanged when no window lies at or after the start.
    double peak = -300.0;
    for (std::size_t w = first; w < db.size(); ++w)
        peak = std::max (peak, db[w]);
    return peak;
}
} // namespace qv::testhost
