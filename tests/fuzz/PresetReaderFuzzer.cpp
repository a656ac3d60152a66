// libFuzzer entry for the preset reader: every input is read as preset file content and, when it
// is XML at all, its tree is also handed to the tree validator directly. A refusal must carry a
// message; an accepted preset must hold only values its parameters can hold.
#include "plugin/PresetFile.h"
#include "plugin/RoomProcessor.h"

#include <cstdio>
#include <cstdlib>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    qv::room::RoomProcessor processor;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void check (const juce::Result& r, const qv::room::UserPreset& preset, juce::AudioProcessorValueTreeState& state)
{
    if (r.failed())
    {
        if (r.getErrorMessage().isEmpty() || ! preset.values.empty())
            std::abort();
        return;
    }
    if (! qv::room::isValidPresetName (preset.name))
        std::abort();
    for (const auto& [id, v] : preset.values)
    {
        const auto* parameter = state.getParameter (id);
        if (parameter == nullptr || id == "bypass")
            std::abort();
        const auto& range = parameter->getNormalisableRange();
        if (! (v >= range.start && v <= range.end))
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& state = fixture().processor.getValueTreeState();

    qv::room::UserPreset fromBytes;
    check (qv::room::parsePresetBytes (data, size, state, fromBytes), fromBytes, state);

    // The framework's string and XML code need valid UTF-8, and its parser hangs on some
    // processing instructions; the reader refuses both before parsing.
    if (size > qv::room::kMaxPresetFileBytes || ! qv::room::isStrictUtf8 (data, size))
        return 0;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), static_cast<int> (size));
    if (text.contains ("<?"))
        return 0;
    if (auto xml = juce::XmlDocument::parse (text))
    {
        qv::room::UserPreset fromTree;
        check (qv::room::parsePresetTree (juce::ValueTree::fromXml (*xml), state, fromTree), fromTree, state);
    }
    return 0;
}
