#include "plugin/PresetLoader.h"

#include "plugin/FactoryPresets.h"
#include "plugin/ParameterIds.h"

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
} // namespace qv::room
