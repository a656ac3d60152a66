#include "plugin/PresetLoader.h"

#include "plugin/FactoryPresets.h"
#include "plugin/ParameterIds.h"
#include "plugin/PlainValues.h"
#include "plugin/PresetFile.h"
#include "plugin/RoomProcessor.h"

#include <algorithm>

namespace qv::room
{
namespace
{
// Sets normalised t in its own gesture unless the parameter already holds the value: either the
// same normalised value (how a fresh instance holds its defaults) or the same read-back plain value.
// NaN on either side counts as a change, so a broken value is always repaired.
void setNormalisedWithGesture (juce::RangedAudioParameter& parameter, float target, float asHostSees)
{
    if (asHostSees == parameter.getValue() || plainValueAt (parameter, target) == plainValueOf (parameter))
        return;
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (target);
    parameter.endChangeGesture();
}

} // namespace

void setParameterWithGesture (juce::RangedAudioParameter& parameter, float plainValue)
{
    setNormalisedWithGesture (parameter, normalisedForPlain (parameter, plainValue), parameter.convertTo0to1 (plainValue));
}

void applyFactoryPreset (juce::AudioProcessorValueTreeState& state, int index, bool mixLocked)
{
    const auto row = factoryPresetValues (kFactoryPresets[static_cast<size_t> (clampFactoryPresetIndex (index))]);

    // Each parameter is set once, to its row value or its default, so it sees at most one gesture.
    for (auto* p : state.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr || parameter->paramID == ids::kBypass
            || (mixLocked && parameter->paramID == ids::kMixPct))
            continue;

        const auto inRow = std::find_if (row.begin(), row.end(), [parameter] (const auto& entry) {
            return parameter->paramID == entry.first;
        });

        if (inRow != row.end())
            setParameterWithGesture (*parameter, inRow->second);
        else
            setNormalisedWithGesture (*parameter, parameter->getDefaultValue(), parameter->getDefaultValue());
    }
}

void applyUserPresetValues (juce::AudioProcessorValueTreeState& state, const UserPreset& preset, bool mixLocked)
{
    for (const auto& [id, value] : preset.values)
    {
        if (id == ids::kBypass || (mixLocked && id == ids::kMixPct))
            continue;
        if (auto* parameter = state.getParameter (id))
            setParameterWithGesture (*parameter, value);
    }
}

// ---- RoomProcessor's preset loads ----------------------------------------------------------

void RoomProcessor::loadFactoryPreset (int index)
{
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    auto& history = getHistory();
    if (onMessageThread)
        history.beginTransaction();

    auto& ui = getUiStateStore();
    applyFactoryPreset (getValueTreeState(), index, ui.isMixLocked());
    ui.exchangePresetIndex (clampFactoryPresetIndex (index));
    ui.setUserPreset ({});

    if (onMessageThread)
        history.endTransaction();
}

juce::Result RoomProcessor::loadUserPreset (const juce::File& file)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return juce::Result::fail ("Preset loading requires the message thread.");

    auto& history = getHistory();
    history.applyPendingReset();
    if (history.isEditOpen())
        return juce::Result::fail ("Finish the current control edit before loading.");

    UserPreset read;
    if (auto r = readPresetFile (file, getValueTreeState(), read); r.failed())
        return r;
    const auto preset = std::make_shared<const UserPreset> (std::move (read));

    auto& ui = getUiStateStore();
    history.beginTransaction();
    applyUserPresetValues (getValueTreeState(), *preset, ui.isMixLocked());
    ui.setUserPreset (preset);
    ui.exchangePresetIndex (-1);
    history.endTransaction();
    return juce::Result::ok();
}
} // namespace qv::room
