#pragma once

#include <array>
#include <cstdint>

namespace qv::analysis
{
// How the spectrum is analysed. Fixed at construction; a copy travels in every frame.
struct AnalyserSettings
{
    int fftSizeIndex = 1;    // into 4,096 / 16,384 / 32,768 points
    int source = 2;          // 0 tap 0, 1 tap 1, 2 both (tap 0 first)
    int channelMode = 0;     // 0: left and right averaged into one trace per tap
    int tilt = 0;            // no slope applied to the display
    double smoothingS = 0.25;
    bool frozen = false;
    double decayDb = 90.0;   // release depth; with the smoothing time this gives 100 dB/s
};

// A fixed-size picture of the spectrum for the EQ overlay: up to four traces of 512 points on a
// logarithmic frequency axis. Plain data, copied whole.
struct DisplayFrame
{
    static constexpr int kPoints = 512;
    static constexpr int kMaxTraces = 4;

    struct Trace
    {
        int tap = 0;
        int channel = 0; // 0 for a trace averaged over the channels
    };

    std::int64_t sequence = 0; // 1 for the first frame after prepare; 0 in an empty frame
    double sampleRate = 0.0;
    AnalyserSettings settings;
    int traceCount = 0;
    std::array<Trace, kMaxTraces> traces {};
    std::array<float, kPoints> frequencies {};
    std::array<std::array<float, kPoints>, kMaxTraces> levelDb {};
    std::array<std::array<float, kPoints>, kMaxTraces> peakDb {};
};
} // namespace qv::analysis
