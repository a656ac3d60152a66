#pragma once

// What the editor script checks and measures beyond single actions: plug-in states compared, the
// preferences file read, a window capture compared with a picture, the process's CPU time and heap,
// and host automation played on an audio thread of its own.

#include "TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qv::testhost
{
// The plug-in's own state tree inside a state as the host saves it; null when unreadable.
std::unique_ptr<juce::XmlElement> pluginStateXml (const std::vector<std::uint8_t>& bytes);

// "" when the two saved states are the same bytes; else the parameters and attributes that differ
// ("mix_pct 40 -> 35; UI preset_index 2 -> -1"), or a note that only the bytes differ.
std::string describeStateDifference (const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& actual);

// A value of the plug-in's preferences file (room.xml under the user's application data), empty
// when the file or the key is missing.
std::string readPreference (const std::string& key);

// Two pictures of one size compared per pixel: how many differ by more than `tolerance` in some
// channel, the largest difference, the mean difference and the box around the differing pixels.
struct ScreenDifference
{
    bool comparable = false;
    std::string error;
    int width = 0, height = 0;
    long long differing = 0;
    int largest = 0;
    double mean = 0.0;
    juce::Rectangle<int> box;
    double fraction() const { return width * height > 0 ? (double) differing / (width * height) : 1.0; }
    std::string describe() const;
};
// `diffFile` (when given) receives a picture of the differences: unchanged pixels dimmed, the
// differing ones red.
ScreenDifference compareImages (const juce::Image& actual, const juce::Image& expected, int tolerance,
                                const juce::File& diffFile = {});

// CPU time (user + system) of this process so far, and of the calling thread, in seconds.
double processCpuSeconds();
double threadCpuSeconds();
// Heap in use (malloc arena) and resident set, in bytes.
std::size_t heapInUseBytes();
std::size_t residentBytes();

// Host automation as an audio device drives it: prepared at 48 kHz with 64-sample blocks, one
// block every 64 samples of real time on a thread of its own, and before each block every
// parameter of the instance set to a new value (a slow triangle per parameter, each its own speed
// and phase), silence in. Without automation it plays: a 440 Hz sine in, nothing written. The
// output is discarded.
class AutomationRun
{
public:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 64;

    AutomationRun (HostedPlugin&, bool automate);
    ~AutomationRun();

    void start();
    void stop();
    bool isRunning() const noexcept { return thread.joinable(); }

    long long blocks() const noexcept { return blocksDone.load(); }
    int numParameters() const noexcept { return (int) lastValues.size(); }
    // The values written before the last block (valid after stop).
    const std::vector<float>& lastWritten() const noexcept { return lastValues; }
    // The most a block started after it was due, in ms.
    double worstLatenessMs() const noexcept { return worstLateMs; }
    // The time the audio thread spent setting parameters (the host's and the plug-in's listeners
    // included): per change on average, and the longest one block's writes took, in us.
    double meanWriteUs() const noexcept
    {
        return blocks() > 0 ? writesSeconds * 1.0e6 / ((double) blocks() * numParameters()) : 0.0;
    }
    double worstBlockWritesUs() const noexcept { return worstWritesUs; }
    // The audio thread's CPU time so far (this run), in seconds.
    double audioCpuSeconds() const noexcept { return cpuSeconds.load(); }
    bool isAutomating() const noexcept { return automating; }

    static float valueAt (int parameter, long long block);

private:
    void run();

    HostedPlugin& plugin;
    const bool automating;
    std::atomic<double> cpuSeconds { 0.0 };
    std::thread thread;
    std::atomic<bool> stopping { false };
    std::atomic<long long> blocksDone { 0 };
    std::vector<float> lastValues;
    double worstLateMs = 0.0;
    double worstWritesUs = 0.0;
    double writesSeconds = 0.0;
};
} // namespace qv::testhost
