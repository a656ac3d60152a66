// The EQ overlay's figures on a real processor: a full curve update (all eight bands redesigned and
// evaluated at 1,024 points) and an unchanged one, one node-drag step (two parameter writes, the
// re-read, the curve and the range fit), the overlay's paint at scale 1 and 1.5 with six bands, the
// readout card and a live spectrum, and one spectrum tick (pull, analysis when a hop is due, the
// frame's smoothing and the strip's repaint request) with 1/60 s of audio per tick.
// Targets: full update < 0.5 ms, unchanged < 5 us, drag step < 2 ms, paint < 8 ms (1) and
// < 15 ms (1.5), spectrum tick < 3 ms on average.

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/RoomBridge.h"
#include "ui/eq/EqOverlay.h"
#include "ui/eq/EqOverlayImpl.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

namespace
{
using namespace qv::room;
using namespace qv::room::ui;

void initialiseJuce()
{
    // A preferences folder of its own; the message thread is the benchmark's thread.
    static const bool once = [] {
        char pattern[] = "/tmp/qv-bench-editor-XXXXXX";
        if (const char* home = mkdtemp (pattern))
            setenv ("XDG_CONFIG_HOME", home, 1);
        return true;
    }();
    static juce::ScopedJuceInitialiser_GUI juce;
    juce::ignoreUnused (once);
}

std::array<BandState, 8> someBands (double gainOffset)
{
    std::array<BandState, 8> bands {};
    const int types[] = { 3, 0, 0, 1, 0, 2, 5, 4 };
    const double hz[] = { 40, 120, 450, 900, 2500, 6000, 9000, 18000 };
    for (size_t b = 0; b < bands.size(); ++b)
    {
        bands[b].on = true;
        bands[b].type = types[b];
        bands[b].frequency = hz[b];
        bands[b].gain = 3.0 + gainOffset - (double) b;
        bands[b].q = 1.2;
        bands[b].slope = 48.0; // the longest cascades
    }
    return bands;
}

void BM_CurveUpdateFull (benchmark::State& state)
{
    CurveCache cache;
    const auto a = someBands (0.0), b = someBands (0.5);
    cache.update (a, true, 48000.0);
    bool flip = false;
    for (auto _ : state)
    {
        flip = ! flip;
        benchmark::DoNotOptimize (cache.update (flip ? b : a, true, 48000.0));
    }
}
BENCHMARK (BM_CurveUpdateFull)->Unit (benchmark::kMicrosecond);

void BM_CurveUpdateUnchanged (benchmark::State& state)
{
    CurveCache cache;
    const auto a = someBands (0.0);
    cache.update (a, true, 48000.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (cache.update (a, true, 48000.0));
}
BENCHMARK (BM_CurveUpdateUnchanged)->Unit (benchmark::kMicrosecond);

// A processor with six bands, the overlay at the panel's size, shown, with a live spectrum.
struct Scene
{
    RoomProcessor processor;
    std::unique_ptr<RoomBridge> bridge;
    std::unique_ptr<EqOverlay> overlay;
    std::mt19937 random { 3 };
    juce::AudioBuffer<float> block { 2, 800 };
    juce::MidiBuffer midi;

    Scene()
    {
        initialiseJuce();
        processor.prepareToPlay (48000.0, 800);
        bridge = std::make_unique<RoomBridge> (processor);
        const int types[] = { 3, 0, 1, 0, 2, 0 };
        const float hz[] = { 40, 180, 400, 1500, 7000, 12000 };
        for (int b = 0; b < 6; ++b)
        {
            const auto id = [b] (const char* field) { return bandParamId (b + 1, field); };
            bridge->setParameterValue (id (ids::kBandType), (float) types[b]);
            bridge->setParameterValue (id (ids::kBandFreqHz), hz[b]);
            bridge->setParameterValue (id (ids::kBandGainDb), 4.0f - 2.0f * (float) b);
            bridge->setParameterValue (id (ids::kBandSlopeDb), 24.0f);
            bridge->setParameterValue (id (ids::kBandOn), 1.0f);
        }
        overlay = std::make_unique<EqOverlay> (*bridge);
        overlay->setBounds (0, 0, 1076, 452);
        overlay->setVisible (true); // holds the analyser
        for (int i = 0; i < 120; ++i)
            tick (0.5 + i / 60.0);
        overlay->selectBand (3);
        overlay->refresh();
    }

    // 1/60 s of noise through the plug-in, then the overlay's spectrum tick.
    void feed()
    {
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (c, i, noise (random));
        processor.processBlock (block, midi);
    }
    void tick (double seconds)
    {
        feed();
        overlay->getImpl().spectrumTick (seconds);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_NodeDragStep (benchmark::State& state)
{
    auto& s = scene();
    auto& impl = s.overlay->getImpl();
    const auto node = impl.nodePosition (3);
    const auto& source = juce::Desktop::getInstance().getMainMouseSource();
    const auto event = [&] (juce::Point<float> p) {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, p, juce::ModifierKeys::leftButtonModifier, 0, 0, 0, 0, 0, s.overlay.get(), s.overlay.get(),
                                 now, p, now, 1, false);
    };
    s.overlay->mouseDown (event (node));
    int i = 0;
    for (auto _ : state)
    {
        ++i;
        s.overlay->mouseDrag (event (node + juce::Point<float> ((float) (i % 40), (float) -(i % 25))));
    }
    s.overlay->mouseUp (event (node));
}
BENCHMARK (BM_NodeDragStep)->Unit (benchmark::kMicrosecond);

void BM_OverlayPaint (benchmark::State& state)
{
    auto& s = scene();
    const float scale = (float) state.range (0) / 100.0f;
    juce::Image image (juce::Image::ARGB, (int) std::ceil (1076 * scale), (int) std::ceil (452 * scale), true);
    for (auto _ : state)
    {
        s.overlay->getImpl().lastInteractionMs = juce::Time::getMillisecondCounterHiRes(); // the card stays
        image.clear (image.getBounds(), juce::Colour (0xff100e14));
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        s.overlay->paintEntireComponent (g, false);
    }
    state.counters["scale"] = scale;
}
BENCHMARK (BM_OverlayPaint)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);

void BM_SpectrumTick (benchmark::State& state)
{
    auto& s = scene();
    double seconds = 10.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        s.feed();
        seconds += 1.0 / 60.0;
        state.ResumeTiming();
        s.overlay->getImpl().spectrumTick (seconds);
    }
}
BENCHMARK (BM_SpectrumTick)->Unit (benchmark::kMicrosecond);
} // namespace
