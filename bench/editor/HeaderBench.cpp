// The header's share of the editor's time, with a full user preset folder.
// Targets: a refresh that finds nothing changed under 0.1 ms with 500 user presets in the folder;
// opening the preset menu (listing the folder, building the menu, showing and first painting its
// window) under 30 ms with 1,000. The menu needs an X display: run under xvfb-run, otherwise that
// benchmark reports itself skipped.

#include "XAtoms.h"

#include "plugin/ParameterIds.h"
#include "plugin/PresetSaver.h"
#include "plugin/RoomProcessor.h"
#include "ui/HeaderBar.h"
#include "ui/PillButton.h"
#include "ui/RoomBridge.h"
#include "ui/RoomEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace
{
using qv::room::RoomProcessor;
using qv::room::ui::HeaderBar;
using qv::room::ui::RoomBridge;

// `count` valid preset files in `folder`, "Preset 0000" onwards: one saved by the processor, the
// others copies of it under their own names.
void fillPresetFolder (RoomBridge& bridge, const juce::File& folder, int count)
{
    folder.deleteRecursively();
    folder.createDirectory();
    const juce::String firstName ("Preset 0000");
    bridge.saveUserPreset (folder, firstName, false, nullptr);
    const auto text = folder.getChildFile (firstName + qv::room::kPresetFileExtension).loadFileAsString();
    for (int i = 1; i < count; ++i)
    {
        const auto name = "Preset " + juce::String (i).paddedLeft ('0', 4);
        folder.getChildFile (name + qv::room::kPresetFileExtension)
            .replaceWithText (text.replace ("name=\"" + firstName + "\"", "name=\"" + name + "\""));
    }
}

void headerRefresh (benchmark::State& state, bool changing)
{
    RoomProcessor processor;
    RoomBridge bridge (processor);
    const auto folder = juce::File::createTempFile ("qv-bench-presets");
    fillPresetFolder (bridge, folder, 500);
    bridge.loadUserPreset (folder.getChildFile ("Preset 0250.qvroompreset"));
    bridge.setParameterValue (qv::room::ids::kMixPct, 44.0f); // loaded and edited
    {
        HeaderBar header (bridge, folder);
        header.refresh();
        bool high = false;
        for (auto _ : state)
        {
            if (changing)
            {
                high = ! high;
                bridge.setParameterValue (qv::room::ids::kMixPct, high ? 25.0f : 44.0f); // edited, then not
            }
            header.refresh();
        }
        state.SetLabel (header.getPresetButton().getTitle().toStdString());
    }
    folder.deleteRecursively();
}
BENCHMARK_CAPTURE (headerRefresh, unchanged, false)->Name ("header_refresh/unchanged_500_user_presets")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (headerRefresh, changing, true)->Name ("header_refresh/edited_flag_flips_500_user_presets")->Unit (benchmark::kMicrosecond);

// Listing the folder and building the menu, without showing it.
void buildPresetMenu (benchmark::State& state)
{
    RoomProcessor processor;
    RoomBridge bridge (processor);
    const auto folder = juce::File::createTempFile ("qv-bench-presets");
    fillPresetFolder (bridge, folder, (int) state.range (0));
    {
        HeaderBar header (bridge, folder);
        for (auto _ : state)
        {
            auto menu = header.makePresetMenu (qv::room::listPresetFiles (folder));
            benchmark::DoNotOptimize (menu.getNumItems());
        }
    }
    folder.deleteRecursively();
}
BENCHMARK (buildPresetMenu)->Name ("preset_menu/list_and_build")->Arg (1000)->Unit (benchmark::kMillisecond);

// The preset button pressed in a real window until the menu's window has painted once.
void openPresetMenu (benchmark::State& state)
{
    std::string error;
    if (std::getenv ("DISPLAY") == nullptr || ! qv::xdisplay::internWindowManagerAtoms (error))
    {
        state.SkipWithError ("needs an X display (run under xvfb-run)");
        return;
    }

    RoomProcessor processor;
    std::unique_ptr<qv::room::RoomEditor> editor (dynamic_cast<qv::room::RoomEditor*> (processor.createEditor()));
    auto& bridge = editor->getPanel().getBridge();
    fillPresetFolder (bridge, qv::room::presetFolder(), (int) state.range (0));
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setVisible (true);
    auto* mm = juce::MessageManager::getInstance();
    for (int i = 0; i < 200 && editor->getPeer() == nullptr; ++i)
        mm->runDispatchLoopUntil (10);
    mm->runDispatchLoopUntil (100);

    auto& header = editor->getPanel().getHeader();
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (auto _ : state)
    {
        header.getPresetButton().activate();
        auto* menuWindow = modal.getModalComponent (0);
        if (menuWindow == nullptr)
        {
            state.SkipWithError ("the menu did not open");
            break;
        }
        juce::Image image (juce::Image::ARGB, std::max (1, menuWindow->getWidth()), std::max (1, menuWindow->getHeight()), true);
        {
            juce::Graphics g (image);
            menuWindow->paintEntireComponent (g, true);
        }
        state.PauseTiming();
        state.SetLabel (std::to_string (menuWindow->getWidth()) + " x " + std::to_string (menuWindow->getHeight()));
        header.closeModal();
        for (int i = 0; i < 100 && modal.getNumModalComponents() > 0; ++i)
            mm->runDispatchLoopUntil (5);
        state.ResumeTiming();
    }
    editor.reset();
    qv::room::presetFolder().deleteRecursively();
}
BENCHMARK (openPresetMenu)->Name ("preset_menu/open_and_first_paint")->Arg (1000)->Unit (benchmark::kMillisecond);
} // namespace
