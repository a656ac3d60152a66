#pragma once

#include "design/FftPlan.h"
#include "engine/analyser/DisplayFrame.h"
#include "engine/analyser/SampleFifo.h"

#include <array>
#include <atomic>
#include <complex>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::room
{
// Live spectrum of the wet signal for the EQ overlay. The audio thread only copies samples into
// lock-free FIFOs, and only while the analyser is active; all analysis runs on the message
// thread when the overlay pulls, and the result is published as a DisplayFrame.
class SpectrumAnalyser
{
public:
    static constexpr int kTaps = 3;
    static constexpr int kFifoCapacity = 131073; // one slot of a SampleFifo stays unused
    static constexpr int kRingLength = 32768;
    static constexpr int kFftOrder = 14;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr int kHop = kFftSize / 4;
    static constexpr int kMaxBins = 16385; // room for the largest FFT size
    static constexpr int kMaxPendingSamples = 40000000;

    // [message] Allocates every buffer (several MB: keep the object on the heap). Inactive and
    // unprepared: pull does nothing and copyFrame returns false.
    SpectrumAnalyser();

    // [message, from prepareToPlay while no block runs] Stores the rate and clears FIFOs, rings,
    // spectra (peaks included) and the frame. The block size sizes nothing. Never overlaps a pull.
    void prepare (double sampleRateHz, int blockSize);

    // [message] Pushing is wanted (an overlay is visible) or not. Keeps rings, spectra and frame.
    void setActive (bool shouldBeActive) noexcept { active.store (shouldBeActive, std::memory_order_release); }
    // [any]
    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }

    // [audio] Copies one block of a tap (0..2) into its FIFO; with one channel it fills both. A
    // block that does not fit is dropped whole. Never blocks or allocates.
    void push (int tap, const float* const* channels, int channelCount, int numSamples) noexcept;

    // [message] Drains the FIFOs and runs at most maxRuns due analyses; builds a frame when one ran.
    void pull (int maxRuns);

    // [message] False until a frame exists after prepare; otherwise copies the latest frame.
    bool copyFrame (analysis::DisplayFrame& out) const;

private:
    struct Ring
    {
        std::vector<float> samples;
        int position = 0;
        int fill = 0;
    };

    struct Spectrum
    {
        std::vector<float> smoothed;
        std::vector<float> peak;
        int fftSize = 0;
        bool hasData = false;
        bool initialised = false;
    };

    struct Tap
    {
        SampleFifo fifo { kFifoCapacity };
        std::array<std::vector<float>, 2> buffers;
        std::array<Ring, 2> rings;
        std::array<Spectrum, 2> spectra;
        int samplesSinceAnalysis = 0; // counted on channel 0
    };

    void drain (Tap& tap);
    void analyse (Tap& tap, int channel, double hopSeconds, const analysis::AnalyserSettings& s);
    void buildFrame();
    float bandPowerDb (const std::vector<float>& powers, int bins, double binWidth, double low, double high,
                       double centre) const noexcept;

    std::atomic<bool> active { false };
    double sampleRate = 0.0;
    std::array<std::unique_ptr<Tap>, kTaps> taps;

    rvb::room::design::cp::FftPlan fftPlan;
    std::vector<float> window;
    std::vector<std::complex<double>> fftBuffer;
    std::array<std::vector<float>, 2> drainBuffers;
    std::vector<float> averageSmoothed;
    std::vector<float> averagePeak;
    std::unique_ptr<analysis::DisplayFrame> building;

    mutable std::mutex settingsMutex;
    analysis::AnalyserSettings settings;

    std::mutex pullMutex; // keeps prepare and pull apart
    mutable std::mutex frameMutex;
    std::unique_ptr<analysis::DisplayFrame> frame;
    bool hasFrame = false;
    std::int64_t frameSequence = 0;
};
} // namespace qv::room
