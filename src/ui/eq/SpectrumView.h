#pragma once

#include "engine/analyser/DisplayFrame.h"
#include "ui/Theme.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>

namespace qv::room::ui
{
// The live spectrum under the EQ curves: holds the analyser while active, takes the newest display
// frame on each tick, smooths each trace across frequency (a triangle 1/12 octave wide) and in time
// (15 ms rise, 180 ms fall) and draws the traces on a fixed 0 to -120 dB scale. A plain object of
// the overlay, not a component. Message thread.
class SpectrumView
{
public:
    using Frame = qv::analysis::DisplayFrame;
    static constexpr int kPoints = Frame::kPoints;
    static constexpr int kMaxTraces = Frame::kMaxTraces;
    static constexpr double kRiseSeconds = 0.015;
    static constexpr double kFallSeconds = 0.18;
    static constexpr double kMaxStepSeconds = 0.25;
    static constexpr float kFloorDb = -120.0f;

    // activate(true) acquires the analyser, activate(false) releases it; pullFrame fills a frame
    // and returns whether it wrote a new one.
    SpectrumView (std::function<void (bool)> activate, std::function<bool (Frame&)> pullFrame);
    ~SpectrumView();

    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }

    // Takes a new frame when there is one and eases the drawn values; true when they moved enough
    // to repaint.
    bool update (double nowSeconds, bool reducedMotion);

    // The highest point of the drawn traces on the plot (its bottom when nothing is drawn).
    float traceTop (juce::Rectangle<float> plot, double sampleRate) const;

    void paint (juce::Graphics&, juce::Rectangle<float> plot, double sampleRate, const qv::ui::Palette&) const;

    // The weighted mean of each point's neighbours within half of `octaves`, weights c + 1 - |k - j|.
    static std::array<float, kPoints> smoothAcrossFrequency (const std::array<float, kPoints>& values,
                                                             double pointsPerOctave, double octaves);

    // For tests: the drawn values of a trace and the held frame.
    const std::array<float, kPoints>& drawnValues (int trace) const { return smoothers[(size_t) trace].values; }
    const std::array<float, kPoints>& targetValues (int trace) const { return targets[(size_t) trace]; }
    bool hasStarted (int trace) const { return smoothers[(size_t) trace].started; }
    bool holdsFrame() const noexcept { return hasFrame; }

private:
    struct TraceSmoother
    {
        std::array<float, kPoints> values {};
        bool started = false;
    };

    int drawnTraceCount() const noexcept;
    // Point i of a trace on the plot.
    juce::Point<float> pointOf (int trace, int i, juce::Rectangle<float> plot, double sampleRate) const;

    std::function<void (bool)> activate;
    std::function<bool (Frame&)> pullFrame;
    bool active = false;
    Frame frame;
    Frame incoming;
    bool hasFrame = false;
    std::array<std::array<float, kPoints>, kMaxTraces> targets {};
    std::array<TraceSmoother, kMaxTraces> smoothers {};
    double lastUpdateSeconds = 0.0;
};
} // namespace qv::room::ui
