/*
 * Keeps the drawn state of a live spectrum: it asks its owner to acquire or release the analyser,
 * pulls display frames through a callback, smooths each trace and paints it. update must run on
 * each tick while active. It takes a frame only when its sequence differs from the held one, turns
 * each trace into a frequency-smoothed target, then moves the drawn values toward the targets at
 * separate rise and fall rates. paint and traceTop read the drawn values and place them by the
 * held frame's frequencies.
 */
#include "ui/eq/SpectrumView.h"

#include "ui/eq/EqBands.h"

#include <cmath>

namespace qv::room::ui
{
SpectrumView::SpectrumView (std::function<void (bool)> activateIn, std::function<bool (Frame&)> pullFrameIn)
    : activate (std::move (activateIn)), pullFrame (std::move (pullFrameIn))
{
}

SpectrumView::~SpectrumView()
{
    // Releases the analyser if it is still held.
    if (active)
    {
        active = false;
        lastUpdateSeconds = 0.0;
        if (activate)
            activate (false);
    }
}

void SpectrumView::setActive (bool a)
{
    if (a == active)
        return;
    active = a;
    // A restart has no previous time, so its first update takes no time step.
    lastUpdateSeconds = 0.0;
    if (activate)
        activate (a);
}

std::array<float, SpectrumView::kPoints> SpectrumView::smoothAcrossFrequency (const std::array<float, kPoints>& v,
                                                                             double pointsPerOctave, double octaves)
{
    // The half-width in points, at least 1: 24 points per octave over 1/12 octave gives 1, so the
    // weights are 1, 2, 1.
    const int c = std::max (1, (int) std::lround (pointsPerOctave * octaves * 0.5));
    std::array<float, kPoints> out {};
    for (int j = 0; j < kPoints; ++j)
    {
        double sum = 0.0, weights = 0.0;
        for (int k = std::max (0, j - c); k <= std::min (kPoints - 1, j + c); ++k)
        {
            // Near the ends the window is cut off, and dividing by the sum of the remaining
            // weights renormalises it.
            const double w = c + 1 - std::abs (k - j);
            sum += w * v[(size_t) k];
            weights += w;
        }
        out[(size_t) j] = (float) (sum / weights);
    }
    return out;
}

int SpectrumView::drawnTraceCount() const noexcept
{
    return hasFrame ? std::clamp (frame.traceCount, 0, kMaxTraces) : 0;
}

bool SpectrumView::update (double now, bool reducedMotion)
{
    if (! active)
        return false;

    bool arrived = false;
    // Each pull starts from an empty frame.
    incoming = Frame {};
    if (pullFrame && pullFrame (incoming) && (! hasFrame || incoming.sequence != frame.sequence))
    {
        frame = incoming;
        hasFrame = true;
        arrived = true;
        const double first = frame.frequencies[0];
        const double last = frame.frequencies[kPoints - 1];
        // Points per octave come from the end frequencies, assuming log spacing: 241 points from
        // 20 Hz to 20480 Hz give 24. An unusable span falls back to 1.
        const double ppo = first > 0.0 && first < last ? (kPoints - 1) / std::log2 (last / first) : 1.0;
        for (int t = 0; t < std::min (frame.traceCount, kMaxTraces); ++t)
            targets[(size_t) t] = smoothAcrossFrequency (frame.levelDb[(size_t) t], ppo, 1.0 / 12.0);
    }
    if (! hasFrame)
        return false;

    // There is no step on the first update or when time goes backwards, and gaps over 0.25 s count
    // as 0.25 s.
    const double dt = lastUpdateSeconds > 0.0 && now >= lastUpdateSeconds ? std::min (kMaxStepSeconds, now - lastUpdateSeconds)
                                                                           : 0.0;
    lastUpdateSeconds = now;

    const int n = frame.traceCount;
    if (n <= 0)
        return false;

    // The fraction of the gap closed this tick: at dt 1/60 s it is about 0.67 when rising and 0.09
    // when falling, so peaks jump up and decay slowly.
    const float rise = (float) (1.0 - std::exp (-dt / kRiseSeconds));
    const float fall = (float) (1.0 - std::exp (-dt / kFallSeconds));
    bool repaintNeeded = false;
    for (int t = 0; t < std::min (n, kMaxTraces); ++t)
    {
        auto& s = smoothers[(size_t) t];
        const auto& target = targets[(size_t) t];
        if (reducedMotion)
        {
            // Under reduced motion a trace jumps to its target on each new frame and otherwise
            // stays still.
            if (arrived || ! s.started)
            {
                s.values = target;
                s.started = true;
                repaintNeeded = true;
            }
            continue;
        }
        // A trace's first values are its target, with no easing up from zero.
        if (! s.started)
        {
            s.values = target;
            s.started = true;
            repaintNeeded = true;
            continue;
        }
        float largest = 0.0f;
        for (size_t i = 0; i < (size_t) kPoints; ++i)
            largest = std::max (largest, std::abs (target[i] - s.values[i]));
        // Measured before the step, so repaints continue while any point is still 0.01 dB or more
        // from its target.
        repaintNeeded = repaintNeeded || largest >= 0.01f;
        if (dt > 0.0)
            for (size_t i = 0; i < (size_t) kPoints; ++i)
            {
                auto& v = s.values[i];
                v += (target[i] - v) * (target[i] > v ? rise : fall);
            }
    }
    return repaintNeeded;
}

juce::Point<float> SpectrumView::pointOf (int trace, int i, juce::Rectangle<float> plot, double sampleRate) const
{
    // x is logarithmic from 10 Hz at the left to plotMaxFrequency at the right. Frequencies are
    // floored at 1e-3 Hz to keep the log finite.
    const double lnLow = std::log (10.0);
    const double span = std::log (plotMaxFrequency (sampleRate)) - lnLow;
    const double f = std::max (1.0e-3, (double) frame.frequencies[(size_t) i]);
    const float x = plot.getX() + plot.getWidth() * (float) ((std::log (f) - lnLow) / span);
    const float v = std::max (smoothers[(size_t) trace].values[(size_t) i], kFloorDb);
    // -120 dB lies on the bottom and 0 dB on the top, so -60 dB is at mid-height; values above 0
    // are clamped to the top.
    const float y = plot.getBottom() - (v - kFloorDb) / -kFloorDb * plot.getHeight();
    return { x, std::clamp (y, plot.getY(), plot.getBottom()) };
}

float SpectrumView::traceTop (juce::Rectangle<float> plot, double sampleRate) const
{
    float top = plot.getBottom();
    // Only started traces count, and a smaller y is higher on the plot.
    for (int t = 0; t < drawnTraceCount(); ++t)
        if (smoothers[(size_t) t].started)
            for (int i = 0; i < kPoints; ++i)
                top = std::min (top, pointOf (t, i, plot, sampleRate).y);
    return top;
}

void SpectrumView::paint (juce::Graphics& g, juce::Rectangle<float> plot, double sampleRate,
                          const qv::ui::Palette& palette) const
{
    const int n = drawnTraceCount();
    if (n == 0)
        return;

    // The pre-equaliser traces first, so the post-equaliser ones lie over them.
    for (int pass = 0; pass < 2; ++pass)
        for (int t = 0; t < n; ++t)
        {
            const int kind = frame.traces[(size_t) t].tap;
            if ((pass == 0) != (kind == 0) || ! smoothers[(size_t) t].started)
                continue;

            // Tap 0 traces are drawn as muted lines. The others are accent lines over a fill that
            // fades from 35% alpha at the plot's top to none at its bottom.
            const auto colour = kind == 0 ? palette.theme.textMuted.withAlpha (0.65f) : palette.theme.accent;
            juce::Path path;
            path.startNewSubPath (pointOf (t, 0, plot, sampleRate));
            for (int i = 1; i < kPoints; ++i)
                path.lineTo (pointOf (t, i, plot, sampleRate));

            if (kind != 0)
            {
                auto area = path;
                area.lineTo (pointOf (t, kPoints - 1, plot, sampleRate).x, plot.getBottom());
                area.lineTo (pointOf (t, 0, plot, sampleRate).x, plot.getBottom());
                area.closeSubPath();
                g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.35f), 0.0f, plot.getY(),
                                                         colour.withAlpha (0.0f), 0.0f, plot.getBottom(), false));
                g.fillPath (area);
            }
            g.setColour (colour);
            g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }
}
} // namespace qv::room::ui
