// What the settings popover, the help card and the quick tour cost when they react: a theme chip
// click (preferences file written, palette rebuilt, the whole editor repainted), one paint of the
// help card (it lays its five paragraphs out again on every paint) and one tour step with its paint.

#include "plugin/RoomProcessor.h"
#include "ui/RoomEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using qv::room::RoomEditor;

struct OpenEditor
{
    qv::room::RoomProcessor processor;
    std::unique_ptr<RoomEditor> editor { dynamic_cast<RoomEditor*> (processor.createEditor()) };
    qv::room::ui::RoomPanel& panel = editor->getPanel();
};

void paint (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    benchmark::DoNotOptimize (image.getPixelAt (1, 1));
}

void themeChipClickAndRepaint (benchmark::State& state)
{
    OpenEditor e;
    e.panel.getHeader().onSettings();
    auto& chips = e.panel.getSettings().getContent().chips;
    int i = 0;
    for (auto _ : state)
    {
        chips[(size_t) (i++ % 2)]->activate(); // Verdant, Aqua, Verdant, ...
        paint (*e.editor);
    }
}
BENCHMARK (themeChipClickAndRepaint)->Name ("settings/theme_chip_and_whole_repaint")->Unit (benchmark::kMillisecond);

void helpCardPaint (benchmark::State& state)
{
    OpenEditor e;
    e.panel.getSettings().onHelp();
    for (auto _ : state)
        paint (e.panel.getHelp());
}
BENCHMARK (helpCardPaint)->Name ("help/card_paint")->Unit (benchmark::kMicrosecond);

void tourStepAndPaint (benchmark::State& state)
{
    OpenEditor e;
    e.panel.startQuickTour();
    auto& tour = e.panel.getTour();
    int step = 0;
    for (auto _ : state)
    {
        tour.setStep (step++ % 5); // Room tab steps only: the EQ tab's own cost is the overlay's
        paint (tour);
    }
}
BENCHMARK (tourStepAndPaint)->Name ("tour/step_and_paint")->Unit (benchmark::kMicrosecond);
} // namespace
