// The room view's whole paint (textured surfaces, backdrop, edges, tints, figures) into an image at the
// Room tab's size, at scale 1 and 1.5: idle, and with a side wall dragged one pixel before every
// paint (each step writes the width, rebuilds the room record and re-projects). A drag stays above
// 60 paints per second while one step costs under 8 ms at scale 1.5. Also the paint with the
// listener's stand lit (the floor hovered) and the six reflection rays shown, and the rays'
// computation alone: the stand and the rays should add under 2 ms per paint at scale 1.5.

#include "plugin/RoomProcessor.h"
#include "ui/RoomBridge.h"
#include "ui/room/ReflectionRays.h"
#include "ui/room/RoomView.h"
#include "ui/room/SurfaceLayer.h"
#include "ui/room/SurfaceTextureWarmup.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace
{
using namespace qv::room::ui;

struct Rig
{
    Rig()
    {
        // Preferences (the hint) go to a scratch folder, never the user's own.
        const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qv-bench-editor");
        scratch.createDirectory();
        setenv ("XDG_CONFIG_HOME", scratch.getFullPathName().toRawUTF8(), 1);
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        processor = std::make_unique<qv::room::RoomProcessor>();
        bridge = std::make_unique<RoomBridge> (*processor);
        prepareAllSurfaceTextures(); // the view paints its textured surfaces from the start
        view = std::make_unique<RoomView> (*bridge);
        view->setSize (1076, 452);
    }

    juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) const
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, view.get(), view.get(), now, p, now, 1, false };
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<qv::room::RoomProcessor> processor;
    std::unique_ptr<RoomBridge> bridge;
    std::unique_ptr<RoomView> view;
};

Rig& rig()
{
    static Rig r;
    return r;
}

void paintOnce (RoomView& view, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    view.paint (g);
}

juce::Image imageFor (const RoomView& view, float scale)
{
    return { juce::Image::ARGB, juce::roundToInt (view.getWidth() * scale), juce::roundToInt (view.getHeight() * scale), true };
}

void RoomViewPaintIdle (benchmark::State& state)
{
    auto& r = rig();
    const float scale = (float) state.range (0) / 100.0f;
    auto image = imageFor (*r.view, scale);
    paintOnce (*r.view, image, scale);
    for (auto _ : state)
    {
        paintOnce (*r.view, image, scale);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.counters["backdrop_blended"] = r.view->getSurfaceLayer().hasBackdrop() ? 1.0 : 0.0;
    state.SetLabel ("scale " + std::to_string (scale).substr (0, 3));
}

void RoomViewPaintDuringWallDrag (benchmark::State& state)
{
    auto& r = rig();
    const float scale = (float) state.range (0) / 100.0f;
    auto image = imageFor (*r.view, scale);
    paintOnce (*r.view, image, scale);

    // Grab the right wall half-way up and half-way in, then sweep it out and back.
    const auto& wall = r.view->getFaces()[kFaceRight];
    const juce::Point<float> start ((float) (wall[0].x + wall[3].x) * 0.5f, (float) (wall[0].y + wall[1].y) * 0.5f - 20.0f);
    r.view->mouseDown (r.event (start));
    float dx = 0.0f, step = 1.0f;
    for (auto _ : state)
    {
        dx += step;
        if (dx > 60.0f || dx < 0.0f)
            step = -step;
        r.view->mouseDrag (r.event (start + juce::Point<float> (dx, 0.0f)));
        paintOnce (*r.view, image, scale);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    r.view->mouseUp (r.event (start + juce::Point<float> (dx, 0.0f)));
    state.counters["width_m"] = r.bridge->getParameterValue ("room_width_m");
    state.SetLabel ("scale " + std::to_string (scale).substr (0, 3));
}
void RoomViewPaintStandAndRays (benchmark::State& state)
{
    auto& r = rig();
    const float scale = (float) state.range (0) / 100.0f;
    auto image = imageFor (*r.view, scale);
    r.view->setShowReflections (true);
    r.view->setReducedMotion (true); // the glow is full at the first paint
    paintOnce (*r.view, image, scale);

    // Hover the floor in front of the listener: the ring glows, the stand brightens, the handle shows.
    const auto floor = r.view->getAnchors().listenerFloor + juce::Point<float> (0.0f, 12.0f);
    r.view->mouseMove (r.event (floor, {}));
    paintOnce (*r.view, image, scale);
    const int before = r.view->getRaysComputedCount();
    for (auto _ : state)
    {
        paintOnce (*r.view, image, scale);
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.counters["backdrop_blended"] = r.view->getSurfaceLayer().hasBackdrop() ? 1.0 : 0.0;
    state.counters["rays_per_paint"] = (double) (r.view->getRaysComputedCount() - before) / (double) state.iterations();
    state.SetLabel ("hover kind " + std::to_string (r.view->getHoverKind()) + ", scale " + std::to_string (scale).substr (0, 3));

    r.view->mouseExit (r.event (floor, {}));
    r.view->setReducedMotion (false);
    r.view->setShowReflections (false);
}

void FirstReflectionRays (benchmark::State& state)
{
    const auto& room = rig().view->getPreview();
    for (auto _ : state)
        benchmark::DoNotOptimize (firstReflectionRays (room));
}
} // namespace

BENCHMARK (RoomViewPaintIdle)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);
BENCHMARK (RoomViewPaintDuringWallDrag)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);
BENCHMARK (RoomViewPaintStandAndRays)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond);
BENCHMARK (FirstReflectionRays)->Unit (benchmark::kMicrosecond);
