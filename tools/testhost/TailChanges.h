#pragma once

// Room changes made while a tail rings, rendered through a loaded bundle: when the output falls
// below -60 and -90 dB of its loudest 10 ms, offline or in real time paced by the wall clock.
// Standard library only, like TestHost.h.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::testhost
{
using PlainValues = std::vector<std::pair<std::string, double>>;

// One change: the room starts at `start` (set before prepare) and reaches `target` at the change
// time, as a step or along a linear ramp of plain values.
struct TailChange
{
    std::string name;
    PlainValues start;
    PlainValues target;
    double rampSeconds = 0.0; // 0: a step
    double seconds = 4.0;     // render length
    bool shortens = false;    // the new room's longest decay is shorter: the old tail is to be lost
};

struct TailRenderOptions
{
    double sampleRate = 48000.0;
    int blockSize = 256;
    bool offline = true;             // false: real time, each block waits for its wall-clock time
    double changeSeconds = 0.3;
    std::string signal = "impulse";  // an impulse at 0 s, or a continuous makeSignal name
    double signalSeconds = 0.0;      // a continuous signal stops here (0: it never does)
    double hitSeconds = -1.0;        // a unit impulse added here (below 0: none)
    bool apply = true;               // false renders the same without the change
    // Real time: when the new room's design has not been taken by the render's end, paced silence
    // follows (not part of the render) until it is or this long has passed.
    double waitForNewRoomS = 0.0;
};

struct TailEnd
{
    double below60S = 0.0; // end of the last 10 ms window within 60 dB of the loudest
    double below90S = 0.0;
};

// The changes a user makes across a break: decay up and down (a step and a ramp), low decay down,
// every dimension, a move of the source and of the listener, a surface change.
std::vector<TailChange> standardTailChanges();

using Render = std::vector<std::vector<float>>; // per channel

// What a render saw of the plug-in besides its output. The tail length the plug-in reports follows
// the design it plays, so it tells when a design was taken, as long as the rooms report different
// lengths. Times are in the render's samples; in real time they wait on the workers.
struct TailRenderReport
{
    double startTailS = 0.0; // reported after prepare: the old room's
    double newTailS = 0.0;   // reported by a fresh instance of the new room (the old room's without a change)
    // End of the first block after which the reported tail length changed: a first design of the
    // change was taken.
    std::optional<double> firstDesignTakenS;
    // End of the first block, once the change was made whole, after which the new room's tail
    // length was reported: the last design (a ramp's target) was taken. None when it never was;
    // past the render's end when it came while waiting for it.
    std::optional<double> designTakenS;

    // Whether the reported tail can tell when the new room came.
    bool showsNewRoom() const { return newTailS != startTailS; }
};

// Renders a change through a fresh instance (mix 100 %); the output, or nothing with a message.
std::optional<Render> renderTailChange (const std::string& bundlePath, const TailChange& change, const TailRenderOptions& options,
                                        std::string& error, TailRenderReport* report = nullptr);

// The same input through a fresh instance of the change's new room, left alone (offline, with no
// hit): what the change is to become.
std::optional<Render> renderNewRoom (const std::string& bundlePath, const TailChange& change, TailRenderOptions options,
                                     std::string& error);

TailEnd tailEndOf (const Render& output, double sampleRate);

// The tail length a fresh instance of the change's new room reports, prepared as `options` says
// (remembered per bundle, room, rate, block size and mode). Nothing with a message on failure.
std::optional<double> newRoomTailSeconds (const std::string& bundlePath, const TailChange& change, const TailRenderOptions& options,
                                          std::string& error);

// When a change to a shorter room has ended the old tail by its scheduled fade: once the change is
// made and its last design taken, the old room's tail fades over max(0.25 s, its longest decay / 4).
// That decay is estimated from the tail length the old room reported, which counts 1.6 x the decay
// and the room's buffers, so the estimate errs long. Infinite while the last design is not taken.
double scheduledFadeEndS (const TailChange& change, const TailRenderOptions& options, const TailRenderReport& report);

// The level of a hit at `hitSeconds`, in dB against the same hit in a fresh instance of the new
// room: `withHit` less `without` (the same render without the hit) over `lengthSeconds` from the
// hit, against `freshImpulse` (the new room given an impulse at 0) over as long.
double hitLevelDb (const Render& withHit, const Render& without, const Render& freshImpulse, double sampleRate, double hitSeconds,
                   double lengthSeconds);

// The largest energy of the output's content above `cutoffHz` in 10 ms windows from `fromSeconds`
// on, in dB (a click stands out there over a smooth input's reverb).
double highBandPeakDb (const Render& output, double sampleRate, double cutoffHz, double fromSeconds);

// The same energies window by window, from the first window on.
std::vector<double> highBandWindowsDb (const Render& output, double sampleRate, double cutoffHz);
} // namespace qv::testhost
