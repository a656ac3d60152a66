#include "plugin/PluginState.h"

#include "plugin/EditHistory.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PlainValues.h"
#include "plugin/PresetFile.h"
#include "plugin/PresetTree.h"
#include "plugin/StateMigrations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace qv::room
{
namespace
{
const juce::Identifier kVersionProperty { "version" };
const juce::Identifier kParametersType { "PARAMETERS" };
const juce::Identifier kParamType { "PARAM" };
const juce::Identifier kIdProperty { "id" };
const juce::Identifier kValueProperty { "value" };
const juce::Identifier kUiType { "UI" };
const juce::Identifier kMixLock { "mix_lock" };
const juce::Identifier kSourceLock { "source_lock" };
const juce::Identifier kPresetIndex { "preset_index" };
const juce::Identifier kLevelRangeDb { "level_range_db" };

// A stored value as a finite number. XML gives text, which must be a plain decimal number; text
// with anything else (words, "nan", "inf", units) is unreadable.
bool readFiniteValue (const juce::var& v, double& out)
{
    if (v.isString())
    {
        const auto text = v.toString().trim();

        if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
            return false;

        out = text.getDoubleValue();
    }
    else if (v.isDouble() || v.isInt() || v.isInt64() || v.isBool())
    {
        out = static_cast<double> (v);
    }
    else
    {
        return false;
    }

    return std::isfinite (out);
}

// The first "PARAM" child of each id, found in one pass (a damaged state may hold very many
// children).
std::map<juce::String, juce::ValueTree> firstParamById (const juce::ValueTree& parameters)
{
    std::map<juce::String, juce::ValueTree> out;

    for (const auto& child : parameters)
        if (child.hasType (kParamType))
            out.emplace (child.getProperty (kIdProperty).toString(), child);

    return out;
}

// One "PARAM" per parameter, in layout order. Each parameter is first set to the exact value it
// will load (the framework then sees no change): the stored value clamped to the range, or the
// default when the tree holds no finite number for it. Without that the framework would keep the
// current value of a parameter the tree lacks. Out-of-range values are clamped here because a
// custom (log) range maps them to NaN otherwise.
juce::ValueTree makeLoadableTree (const juce::ValueTree& stored, juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree loadable (kParametersType);
    const auto storedById = firstParamById (stored);

    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr)
            continue;

        juce::ValueTree child (kParamType);
        child.setProperty (kIdProperty, ranged->paramID, nullptr);

        const auto& range = ranged->getNormalisableRange();
        float normalised = ranged->getDefaultValue();
        double value = 0.0;

        const auto found = storedById.find (ranged->paramID);

        if (found != storedById.end() && readFiniteValue (found->second.getProperty (kValueProperty), value))
        {
            const auto plain = static_cast<float> (juce::jlimit ((double) range.start, (double) range.end, value));
            normalised = normalisedForPlain (*ranged, plain);
            child.setProperty (kValueProperty, plainValueAt (*ranged, normalised), nullptr);
        }

        const auto* current = parameters.getRawParameterValue (ranged->paramID);

        if (current == nullptr || current->load() != plainValueAt (*ranged, normalised))
            ranged->setValueNotifyingHost (normalised);

        loadable.appendChild (child, nullptr);
    }

    return loadable;
}

// Whether JUCE's XML reader can be trusted with a text, judged without parsing it. The reader
// recurses once per open element, so a few hundred kilobytes of nested tags overflow the host
// thread's stack; it loops forever on a processing instruction followed by text inside an
// element; it expands DTD entities recursively; and its UTF-8 reading runs past the end of a text
// cut inside a multi-byte character. A state this plug-in wrote is well-formed UTF-8 without zero
// bytes, has the XML declaration at its start, no "<!" and fewer than 200 elements, so texts with
// "<!", with "<?" after the first element, or with more than 2,048 opening tags (a bound on the
// nesting that needs no model of the reader) are refused, as is anything but strict UTF-8.
bool isSafeToParse (const char* text, size_t length)
{
    constexpr int kMaxOpeningTags = 2048;

    if (! isStrictUtf8 (text, length))
        return false;

    int openingTags = 0;

    for (size_t i = 0; i + 1 < length; ++i)
    {
        if (text[i] != '<')
            continue;

        const char next = text[i + 1];

        if (next == '!' || (next == '?' && openingTags > 0))
            return false;

        if (next != '/' && next != '?' && ++openingTags > kMaxOpeningTags)
            return false;
    }

    return true;
}

// What AudioProcessor::getXmlFromBinary reads, for texts the reader can be trusted with.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto length = std::min (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;

    if (! isSafeToParse (text, (size_t) length))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

UiState readUiState (const juce::ValueTree& uiTree, juce::AudioProcessorValueTreeState& parameters)
{
    UiState ui;
    ui.mixLock = static_cast<bool> (uiTree.getProperty (kMixLock, false));
    ui.sourceLock = static_cast<bool> (uiTree.getProperty (kSourceLock, false));
    ui.presetIndex = static_cast<int> (uiTree.getProperty (kPresetIndex, 0));
    ui.levelRangeDb = static_cast<float> (static_cast<double> (uiTree.getProperty (kLevelRangeDb, 12.0)));

    if (ui.presetIndex == -1)
    {
        UserPreset preset;

        if (parsePresetTree (uiTree.getChildWithName (kPresetTreeType), parameters, preset).wasOk())
            ui.userPreset = std::make_shared<const UserPreset> (std::move (preset));
    }

    return ui;
}
} // namespace

juce::ValueTree makeStateTree (juce::AudioProcessorValueTreeState& parameters, const UiState& ui)
{
    juce::ValueTree root (kStateType);
    root.setProperty (kVersionProperty, kStateVersion, nullptr);
    root.appendChild (parameters.copyState(), nullptr);

    juce::ValueTree uiTree (kUiType);
    uiTree.setProperty (kMixLock, ui.mixLock, nullptr);
    uiTree.setProperty (kSourceLock, ui.sourceLock, nullptr);
    uiTree.setProperty (kPresetIndex, ui.presetIndex, nullptr);
    uiTree.setProperty (kLevelRangeDb, ui.levelRangeDb, nullptr);

    if (ui.presetIndex == -1 && ui.userPreset != nullptr)
        uiTree.appendChild (makePresetTree (*ui.userPreset), nullptr);

    root.appendChild (uiTree, nullptr);
    return root;
}

void writeState (juce::AudioProcessorValueTreeState& parameters, const UiState& ui, juce::MemoryBlock& dest)
{
    if (auto xml = makeStateTree (parameters, ui).createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, dest);
}

juce::String currentPresetName (const UiState& ui)
{
    if (ui.presetIndex == -1)
        return ui.userPreset != nullptr ? ui.userPreset->name : juce::String ("Custom");

    return factoryPresetName (ui.presetIndex);
}

void resetParametersToDefaults (juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* p : parameters.processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
}

void loadStateTree (const juce::ValueTree& root, juce::AudioProcessorValueTreeState& parameters,
                    UiStateStore& ui, EditHistory& history)
{
    const auto stored = root.getChildWithName (kParametersType);
    const int version = root.hasProperty (kVersionProperty) ? static_cast<int> (root.getProperty (kVersionProperty)) : 0;

    if (! root.hasType (kStateType) || version < 1 || ! stored.isValid())
    {
        resetParametersToDefaults (parameters);
        ui.apply (UiState {});
        history.requestReset();
        return;
    }

    // Versions above the current one load as the current one.
    auto migrated = stored;

    if (version <= 2)
        migrated = migratePositionParams (migrated);

    if (version < kStateVersion)
        migrated = migrateEqParams (migrated);

    parameters.replaceState (makeLoadableTree (migrated, parameters));
    history.requestReset();

    ui.apply (readUiState (root.getChildWithName (kUiType), parameters));
}

void readState (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters,
                UiStateStore& ui, EditHistory& history)
{
    const auto xml = readStateXml (data, sizeInBytes);
    loadStateTree (xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree {}, parameters, ui, history);
}
} // namespace qv::room
