// libFuzzer entry for the state loader: every input is loaded twice into one processor, once as
// the raw block a host hands over and once as XML text behind JUCE's binary header. After each
// load every parameter must hold a finite value in range, the UI state must be in its limits and
// undo and redo must be empty.
#include "plugin/RoomProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// The migration's log line would otherwise flood the fuzzer's output.
struct SilentLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

qv::room::RoomProcessor& processor()
{
    // Never destroyed: JUCE's shutdown list must not run after the other statics are gone.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI(); // makes this thread the message thread
    static auto* instance = new qv::room::RoomProcessor();
    static SilentLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    juce::ignoreUnused (juce);
    return *instance;
}

void check (qv::room::RoomProcessor& proc, const char* form)
{
    for (auto* p : proc.getParameters())
    {
        const float v = p->getValue();
        if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
        {
            std::fprintf (stderr, "%s load left %s at %f\n", form, p->getName (64).toRawUTF8(), (double) v);
            std::abort();
        }
    }

    const auto ui = proc.getUiState();
    if (ui.presetIndex < -1 || ui.presetIndex > 11 || ! std::isfinite (ui.levelRangeDb) || ui.levelRangeDb <= 0.0f
        || proc.canUndo() || proc.canRedo())
    {
        std::fprintf (stderr, "%s load left an undefined UI state or history\n", form);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& proc = processor();
    auto* param = proc.getValueTreeState().getParameter ("mix_pct");

    // A recorded edit, so that a load that fails to clear the history shows.
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.1f : 0.9f);
    param->endChangeGesture();

    proc.setStateInformation (data, (int) size);
    check (proc, "raw");

    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (data, size);
    out.writeByte (0);
    out.flush();
    proc.setStateInformation (block.getData(), (int) block.getSize());
    check (proc, "xml");
    return 0;
}
