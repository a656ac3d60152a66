#include "plugin/PluginState.h"

#include "plugin/EditHistory.h"
#include "plugin/PresetTree.h"
#include "plugin/StateMigrations.h"

#include <cmath>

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

juce::ValueTree findParam (const juce::ValueTree& parameters, const juce::String& id)
{
    for (const auto& child : parameters)
        if (child.hasType (kParamType) && child.getProperty (kIdProperty).toString() == id)
            return child;

    return {};
}

// One "PARAM" per parameter, in layout order, with the stored value clamped to the parameter's
// range. A parameter the stored tree does not hold with a finite number is set to its default
// first and gets no "value", so the framework keeps that default rather than the current value.
// Out-of-range values are clamped here because a custom (log) range maps them to NaN otherwise.
juce::ValueTree makeLoadableTree (const juce::ValueTree& stored, juce::AudioProcessorValueTreeState& parameters)
{
    juce::ValueTree loadable (kParametersType);

    for (auto* p : parameters.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (ranged == nullptr)
            continue;

        juce::ValueTree child (kParamType);
        child.setProperty (kIdProperty, ranged->paramID, nullptr);

        double value = 0.0;
        const auto source = findParam (stored, ranged->paramID);

        if (source.isValid() && readFiniteValue (source.getProperty (kValueProperty), value))
        {
            const auto& range = ranged->getNormalisableRange();
            child.setProperty (kValueProperty, juce::jlimit ((double) range.start, (double) range.end, value), nullptr);
        }
        else
        {
            ranged->setValueNotifyingHost (ranged->getDefaultValue());
        }

        loadable.appendChild (child, nullptr);
    }

    return loadable;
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
    std::unique_ptr<juce::XmlElement> xml;

    if (data != nullptr && sizeInBytes > 0)
        xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    loadStateTree (xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree {}, parameters, ui, history);
}
} // namespace qv::room
