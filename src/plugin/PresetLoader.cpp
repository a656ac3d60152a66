#include "plugin/PresetLoader.h"

#include "plugin/FactoryPresets.h"
#include "plugin/ParameterIds.h"
#include "plugin/PresetFile.h"
#include "plugin/RoomProcessor.h"

namespace qv::room
{
namespace
{
void setNormalisedWithGesture (juce::RangedAudioParameter& parameter, float target)
{
    // NaN on either side counts as a change, so a broken value is always repaired.
    if (target == parameter.getValue())
        return;
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (target);
    parameter.endChangeGesture();
}

void setById (juce::AudioProcessorValueTreeState& state, const char* id, float plainValue)
{
    if (auto* parameter = state.getParameter (id))
        setParameterWithGesture (*parameter, plainValue);
    else
        jassertfalse;
}
} // namespace

void setParameterWithGesture (juce::RangedAudioParameter& parameter, float plainValue)
{
    setNormalisedWithGesture (parameter, parameter.convertTo0to1 (plainValue));
}

void applyFactoryPreset (juce::AudioProcessorValueTreeState& state, int index, bool mixLocked)
{
    for (auto* p : state.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (parameter == nullptr || parameter->paramID == ids::kBypass
            || (mixLocked && parameter->paramID == ids::kMixPct))
            continue;
        setNormalisedWithGesture (*parameter, parameter->getDefaultValue());
    }

    const auto& row = kFactoryPresets[static_cast<size_t> (clampFactoryPresetIndex (index))];
    setById (state, ids::kRoomWidthM, row.roomWidthM);
    setById (state, ids::kRoomDepthM, row.roomDepthM);
    setById (state, ids::kRoomHeightM, row.roomHeightM);
    setById (state, ids::kDecayS, row.decayS);
    setById (state, ids::kSurfaces, static_cast<float> (row.surfaces));
    setById (state, ids::kDiffusionPct, row.diffusionPct);
    setById (state, ids::kPredelayMs, row.predelayMs);
    setById (state, ids::kSourceXM, row.sourceXM);
    setById (state, ids::kSourceYM, row.sourceYM);
    setById (state, ids::kSourceHeightM, row.sourceHeightM);
    setById (state, ids::kSourceWidthM, row.sourceWidthM);
    setById (state, ids::kListenerXM, row.listenerXM);
    setById (state, ids::kListenerYM, row.listenerYM);
    setById (state, ids::kListenerHeightM, row.listenerHeightM);
    if (! mixLocked)
        setById (state, ids::kMixPct, row.mixPct);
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
    applyFactoryPreset (getParameters(), index, ui.isMixLocked());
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
    if (auto r = readPresetFile (file, getParameters(), read); r.failed())
        return r;
    const auto preset = std::make_shared<const UserPreset> (std::move (read));

    auto& ui = getUiStateStore();
    history.beginTransaction();
    applyUserPresetValues (getParameters(), *preset, ui.isMixLocked());
    ui.setUserPreset (preset);
    ui.exchangePresetIndex (-1);
    history.endTransaction();
    return juce::Result::ok();
}
} // namespace qv::room
