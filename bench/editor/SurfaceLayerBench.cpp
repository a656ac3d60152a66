// The room view's surface layer at the Room tab's size (1048 x 394 logical pixels): the light-map
// build, the software render of the textured surfaces at pixel scales 1, 1.5 and 2, and both together
// (what every frame of a wall drag costs). Target: light map plus render under 16 ms at scale 2, so
// a wall drag at the largest window stays above 60 paints per second.
//
// first_paints_while_textures_build: a view opened at pixel scale 2 in a process that has no
// textures yet, painted again and again until its background build of all nine has finished. Reports
// the first paint (the process's one-time costs, plain faces), the paint that first shows the
// textures (light map and render) and the longest of the others (target: under 16 ms; no paint waits
// for a build). Run it alone (--benchmark_filter=first_paints): an earlier benchmark may already
// have built the textures.

#include "plugin/RoomProcessor.h"
#include "ui/RoomBridge.h"
#include "ui/room/RoomDrawing.h"
#include "ui/room/RoomView.h"
#include "ui/room/SurfaceLayer.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>

namespace
{
using namespace qv::room::ui;

SurfaceLayer::Frame frameFor (int surface, double scale, RoomSize room = { 6.0, 7.0, 3.0 })
{
    return SurfaceLayer::Frame::fitted (room, 1048.0f, 394.0f, scale, surface);
}

// Args: surface index, pixel scale in per cent.
void lightMapBuild (benchmark::State& state)
{
    const auto frame = frameFor ((int) state.range (0), 1.0);
    LightMap map;
    for (auto _ : state)
        buildLightMap (map, frame.room, frame.projection, frame.viewWidth, frame.viewHeight, surfaceLookFor (frame.surface));
    state.SetLabel ((juce::String (map.width) + " x " + juce::String (map.height) + " cells").toStdString());
}
BENCHMARK (lightMapBuild)->Name ("surfaces/light_map")->Arg (0)->Arg (3)->Unit (benchmark::kMillisecond);

void surfaceRender (benchmark::State& state)
{
    const int surface = (int) state.range (0);
    const auto frame = frameFor (surface, (double) state.range (1) / 100.0);
    prepareSurfaceTextures (surface);
    SurfaceLayer layer;
    bool repaint = false;
    layer.update (frame, repaint); // light map, panel layout and the image exist
    const auto& look = surfaceLookFor (surface);
    const auto& panels = layer.getPanelLayout();
    const auto* back = look.hasPanels ? &panels.walls[0].current : nullptr;
    const auto* sides = look.hasPanels ? &panels.walls[1].current : nullptr;
    for (auto _ : state)
        layer.renderSurfaceImage (frame, look, back, sides, panels.fades);
    state.SetLabel ((juce::String (layer.getSurfaceImage().getWidth()) + " x " + juce::String (layer.getSurfaceImage().getHeight())).toStdString());
}

// A wall drag: every frame has another room, so the light map and the image are both made again.
void lightMapAndRender (benchmark::State& state)
{
    const int surface = (int) state.range (0);
    const double scale = (double) state.range (1) / 100.0;
    prepareSurfaceTextures (surface);
    SurfaceLayer layer;
    bool repaint = false;
    double width = 6.0;
    for (auto _ : state)
    {
        width = width > 7.0 ? 6.0 : width + 0.01;
        auto frame = frameFor (surface, scale, { width, 7.0, 3.0 });
        frame.nowMs = 1.0e6; // no panel fade running
        layer.update (frame, repaint);
    }
    state.SetLabel (("renders " + juce::String (layer.getRenderCount()) + ", light maps " + juce::String (layer.getLightMapVersion())).toStdString());
}

void renderArgs (benchmark::internal::Benchmark* b)
{
    for (const int surface : { 0, 3 })
        for (const int scale : { 100, 150, 200 })
            b->Args ({ surface, scale });
}
BENCHMARK (surfaceRender)->Name ("surfaces/render")->Apply (renderArgs)->Unit (benchmark::kMillisecond);
BENCHMARK (lightMapAndRender)->Name ("surfaces/light_map_and_render_per_drag_frame")->Apply (renderArgs)->Unit (benchmark::kMillisecond);

void firstPaintsWhileTexturesBuild (benchmark::State& state)
{
    if (surfaceTexturesReady (0))
    {
        state.SkipWithError ("textures already built in this process: run this benchmark alone");
        return;
    }
    for (auto _ : state)
    {
        qv::room::RoomProcessor processor;
        RoomBridge bridge (processor);
        RoomView view (bridge);
        view.setSize (1048, 394);
        juce::Image image (juce::Image::ARGB, 2096, 788, true);
        double first = 0.0, longestLater = 0.0, texturedPaint = 0.0;
        int paints = 0;
        // Paint as fast as possible until all nine textures exist; the view notices a finished look
        // through its message-thread update.
        while (view.getSurfaceLayer().getWarmup()->isRunning() || ! view.getSurfaceLayer().isShowingTextures (0))
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            const bool texturedBefore = view.getSurfaceLayer().getRenderCount() > 0;
            const auto start = std::chrono::steady_clock::now();
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (2.0f));
                view.paint (g);
            }
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            if (paints++ == 0)
                first = ms;
            else if (! texturedBefore && view.getSurfaceLayer().getRenderCount() > 0)
                texturedPaint = ms; // the paint that builds the light map and renders the layer
            else
                longestLater = std::max (longestLater, ms);
        }
        state.counters["first_paint_ms"] = first;
        state.counters["textured_paint_ms"] = texturedPaint;
        state.counters["longest_other_paint_ms"] = longestLater;
        state.counters["paints"] = paints;
    }
}
BENCHMARK (firstPaintsWhileTexturesBuild)->Name ("surfaces/first_paints_while_textures_build")->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
