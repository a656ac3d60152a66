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
};

struct TailRenderOptions
{
    double sampleRate = 48000.0;
    int blockSize = 256;
    bool offline = true;             // false: real time, each block waits for its wall-clock time
    double changeSeconds = 0.3;
    std::string signal = "impulse";  // an impulse at 0 s, or a continuous makeSignal name
    double signalSeconds = 0.0;      // a continuous signal stops here (0: it never does)
    bool apply = true;               // false renders the same without the change
};

struct TailEnd
{
    double below60S = 0.0; // end of the last 10 ms window within 60 dB of the loudest
    double below90S = 0.0;
};

// The changes a user makes across a break: decay up and down, every dimension, a move of the
// source and of the listener, a surface change.
std::vector<TailChange> standardTailChanges();

// Renders a change through a fresh instance (mix 100 %); the output per channel, or nothing with a
// message.
std::optional<std::vector<std::vector<float>>> renderTailChange (const std::string& bundlePath, const TailChange& change,
                                                                 const TailRenderOptions& options, std::string& error);

TailEnd tailEndOf (const std::vector<std::vector<float>>& output, double sampleRate);

// The largest energy of the output's content above `cutoffHz` in 10 ms windows from `fromSeconds`
// on, in dB (a click stands out there over a smooth input's reverb).
double highBandPeakDb (const std::vector<std::vector<float>>& output, double sampleRate, double cutoffHz, double fromSeconds);
} // namespace qv::testhost
