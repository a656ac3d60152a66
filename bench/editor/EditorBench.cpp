// qv_bench_editor: what opening and running the editor costs, without a display.
// Targets: open to first full paint under 150 ms the first time in a process and under 50 ms after;
// an idle panel tick under 0.2 ms; a whole-window repaint at 1650 x 1173 (More open) under 25 ms.

#include "plugin/Preferences.h"
#include "plugin/RoomProcessor.h"
#include "ui/RoomEditor.h"

#include "TargetTable.h"
#include "XAtoms.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <thread>

namespace
{
using qv::room::RoomEditor;
using qv::room::RoomProcessor;

qv::room::RoomProcessor& processor()
{
    static RoomProcessor p;
    return p;
}

std::unique_ptr<RoomEditor> openEditor (int width)
{
    qv::room::RoomPreferences::instance().setEditorWidth (width);
    return std::unique_ptr<RoomEditor> (dynamic_cast<RoomEditor*> (processor().createEditor()));
}

void paintWhole (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
}

// Construction plus the first full paint. Registered first: its single run is the first editor of
// the process (typefaces parsed, caches built).
void openAndPaint (benchmark::State& state)
{
    const int width = (int) state.range (0);
    for (auto _ : state)
    {
        auto editor = openEditor (width);
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        paintWhole (*editor, image);
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (openAndPaint)->Name ("open_and_first_paint/first_in_process")->Arg (1100)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (openAndPaint)->Name ("open_and_first_paint/again")->Arg (1100)->Arg (1650)->Unit (benchmark::kMillisecond);

void idleTick (benchmark::State& state)
{
    auto editor = openEditor (1100);
    auto& panel = editor->getPanel();
    panel.timerCallback();
    for (auto _ : state)
        panel.timerCallback();
}
BENCHMARK (idleTick)->Name ("panel_tick/idle")->Unit (benchmark::kMicrosecond);

void repaintLargestWithMore (benchmark::State& state)
{
    auto editor = openEditor (1650);
    editor->getPanel().setMoreOpen (true);
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    state.SetLabel (std::to_string (editor->getWidth()) + " x " + std::to_string (editor->getHeight()));
    for (auto _ : state)
        paintWhole (*editor, image);
}
BENCHMARK (repaintLargestWithMore)->Name ("repaint/1650x1173_more")->Unit (benchmark::kMillisecond);

// Every parameter changed on another thread, then the message loop until the editor has heard of it.
void automationBurst (benchmark::State& state)
{
    auto editor = openEditor (1100);
    auto& bridge = editor->getPanel().getBridge();
    int heard = 0;
    bridge.onChange = [&heard] { ++heard; };
    bool high = false;
    for (auto _ : state)
    {
        high = ! high;
        heard = 0;
        std::thread automation ([&bridge, high] {
            for (auto* p : bridge.getParameters())
                p->setValueNotifyingHost (high ? 0.9f : 0.1f);
        });
        automation.join();
        while (heard == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
        if (heard != 1)
            state.SkipWithError ("more than one onChange for one burst");
    }
    bridge.onChange = nullptr;
}
BENCHMARK (automationBurst)->Name ("automation/82_parameters_other_thread")->Unit (benchmark::kMicrosecond);
// Benchmarks that need a process in which no editor has been opened yet.
constexpr const char* kAlone = "surfaces/first_paints_while_textures_build";

void runAloneInChild (const char* self, qv::bench::TargetTableReporter& table)
{
    setenv ("QV_BENCH_EDITOR_CHILD", "1", 1);
    juce::ChildProcess child;
    juce::String output;
    if (child.start (juce::StringArray { self, "--benchmark_filter=" + juce::String (kAlone), "--benchmark_format=json" },
                     juce::ChildProcess::wantStdOut))
        output = child.readAllProcessOutput();
    unsetenv ("QV_BENCH_EDITOR_CHILD");
    const auto json = juce::JSON::parse (output);
    if (const auto* runs = json["benchmarks"].getArray())
        for (const auto& run : *runs)
        {
            std::map<std::string, double> counters;
            if (auto* object = run.getDynamicObject())
                for (const auto& property : object->getProperties())
                    if (property.value.isDouble() || property.value.isInt() || property.value.isInt64())
                        counters[property.name.toString().toStdString()] = (double) property.value;
            const double scale = run["time_unit"].toString() == "ms" ? 1.0e3 : run["time_unit"].toString() == "us" ? 1.0 : 1.0e-3;
            const auto name = run["name"].toString().toStdString();
            table.addFigure (name, (double) run["real_time"] * scale, counters);
            std::printf ("%s (in a process of its own): first paint %.2f ms, textured paint %.2f ms, longest other %.2f ms\n",
                         name.c_str(), counters["first_paint_ms"], counters["textured_paint_ms"], counters["longest_other_paint_ms"]);
        }
    else
        std::printf ("%s: the child process gave no result\n", kAlone);
}
} // namespace

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/qv-bench-editor-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 1;
    // JUCE 7 finds ~/.config through HOME; XDG_CONFIG_HOME alone does not move it.
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", home, 1);
    // A window opened later (the preset menu's) needs the window-manager atoms before JUCE's X
    // layer starts, which an earlier benchmark may do without a window.
    if (std::getenv ("DISPLAY") != nullptr)
    {
        std::string error;
        qv::xdisplay::internWindowManagerAtoms (error);
    }
    int missed = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const bool filtered = std::any_of (argv + 1, argv + argc, [] (const char* a) {
            return std::string_view (a).rfind ("--benchmark_filter", 0) == 0;
        });
        const bool child = juce::SystemStats::getEnvironmentVariable ("QV_BENCH_EDITOR_CHILD", {}).isNotEmpty();
        benchmark::Initialize (&argc, argv);
        if (child)
            benchmark::RunSpecifiedBenchmarks();
        else
        {
            qv::bench::TargetTableReporter table;
            if (filtered)
                benchmark::RunSpecifiedBenchmarks (&table);
            else
            {
                // The whole set: what must be first in a process of its own runs in a child first.
                runAloneInChild (argv[0], table);
                benchmark::RunSpecifiedBenchmarks (&table, "-" + std::string (kAlone));
            }
            missed = table.missed();
        }
        benchmark::Shutdown();
    }
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return missed > 0 ? 2 : 0;
}
