// The room view's whole paint with the listener's microphone stand lit (the floor hovered, so the
// ring glows and the stand brightens) and the six first-reflection rays shown, at the Room tab's
// size at scale 1 and 1.5; and the rays' computation alone. Compare with RoomViewPaintIdle: the
// stand and the rays should add under 2 ms per paint at scale 1.5.

#include "plugin/RoomProcessor.h"
#include "ui/RoomBridge.h"
#include "ui/room/ReflectionRays.h"
#include "ui/room/RoomView.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace
{
using namespace qv::room::ui;

struct FiguresRig
{
    FiguresRig()
    {
        // Preferences (the hint) go to a scratch folder, never the user's own.
        const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qv-bench-editor");
        scratch.createDirectory();
        setenv ("XDG_CONFIG_HOME", scratch.getFullPathName().toRawUTF8(), 1);
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        processor = std::make_unique<qv::room::RoomProcessor>();
        bridge = std::make_unique<RoomBridge> (*processor);
        view = std::make_unique<RoomView> (*bridge);
        view->setSize (1076, 452);
        view->setReducedMotion (true); // the glow jumps to full at the first paint
        view->setShowReflections (true);
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<qv::room::RoomProcessor> processor;
    std::unique_ptr<RoomBridge> bridge;
    std::unique_ptr<RoomView> view;
};

FiguresRig& figuresRig()
{
    static FiguresRig r;
    return r;
}

void paintInto (RoomView& view, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    view.paint (g);
}

void RoomViewPaintStandAndRays (benchmark::State& state)
{
    auto& r = figuresRig();
    const float scale = (float) state.range (0) / 100.0f;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (r.view->getWidth() * scale),
                       juce::roundToInt (r.view->getHeight() * scale), true);
    paintInto (*r.view, image, scale);

    // Hover the floor in front of the listener: the ring glows and the height handle shows.
    const auto floor = r.view->getAnchors().listenerFloor + juce::Point<float> (0.0f, 12.0f);
    const auto now = juce::Time::getCurrentTime();
    r.view->mouseMove ({ juce::Desktop::getInstance().getMainMouseSource(), floor, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                         r.view.get(), r.view.get(), now, floor, now, 1, false });
    paintInto (*r.view, image, scale);

    for (auto _ : state)
    {
        paintInto (*r.view, image, scale);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.counters["rays_computed"] = r.view->getRaysComputedCount();
    state.SetLabel ("hover kind " + std::to_string (r.view->getHoverKind()) + ", scale " + std::to_string (scale).substr (0, 3));
}

void FirstReflectionRays (benchmark::State& state)
{
    auto& r = figuresRig();
    const auto& room = r.view->getPreview();
    for (auto _ : state)
        benchmark::DoNotOptimize (firstReflectionRays (room));
}
} // namespace

BENCHMARK (RoomViewPaintStandAndRays)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);
BENCHMARK (FirstReflectionRays)->Unit (benchmark::kMicrosecond);
