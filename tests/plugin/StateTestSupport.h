#pragma once

// Helpers for tests that set, save and load the processor's parameters and state.

#include "plugin/RoomProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <map>
#include <string>

namespace qv::room::test
{
// The host's binary form of an XML text: JUCE's header (magic, length) and the text with its
// terminating zero, exactly as copyXmlToBinary lays it out, but without parsing the text first.
inline juce::MemoryBlock rawStateBlock (const std::string& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.size());
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return block;
}

inline void loadXml (RoomProcessor& proc, const std::string& xmlText)
{
    const auto block = rawStateBlock (xmlText);
    proc.setStateInformation (block.getData(), (int) block.getSize());
}

inline juce::RangedAudioParameter& param (RoomProcessor& proc, const juce::String& id)
{
    auto* p = proc.getValueTreeState().getParameter (id);
    jassert (p != nullptr);
    return *p;
}

// The plain value the processor reads (the parameter state's raw value).
inline float plainValue (RoomProcessor& proc, const juce::String& id)
{
    return proc.getValueTreeState().getRawParameterValue (id)->load();
}

inline float defaultPlainValue (RoomProcessor& proc, const juce::String& id)
{
    auto& p = param (proc, id);
    return p.convertFrom0to1 (p.getDefaultValue());
}

// Equal to the default up to the float steps of mapping plain -> normalised -> plain.
inline bool isDefault (RoomProcessor& proc, const juce::String& id)
{
    const float value = plainValue (proc, id), expected = defaultPlainValue (proc, id);
    return std::abs (value - expected) <= 1e-6f * std::max (1.0f, std::abs (expected));
}

inline void setPlain (RoomProcessor& proc, const juce::String& id, float value)
{
    auto& p = param (proc, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// A user's knob drag: one gesture around the change.
inline void dragTo (RoomProcessor& proc, const juce::String& id, float value)
{
    auto& p = param (proc, id);
    p.beginChangeGesture();
    p.setValueNotifyingHost (p.convertTo0to1 (value));
    p.endChangeGesture();
}

// Records what every parameter of a processor tells its listeners (as a host would see it): the
// gestures begun and ended, and the last normalised value sent, per parameter index.
struct GestureLog final : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~GestureLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    void parameterValueChanged (int index, float value) override { sent[index] = value; }
    void parameterGestureChanged (int index, bool starting) override { (starting ? begins : ends)[index]++; }

    // All gesture callbacks, begins and ends.
    int total() const
    {
        int n = 0;
        for (const auto* counts : { &begins, &ends })
            for (const auto& entry : *counts)
                n += entry.second;
        return n;
    }

    juce::AudioProcessor& processor;
    std::map<int, int> begins, ends;
    std::map<int, float> sent;
};

// Every parameter holds a finite value inside its range.
inline ::testing::AssertionResult allParametersDefined (RoomProcessor& proc)
{
    for (auto* p : proc.getParameters())
    {
        const float v = p->getValue();
        if (! std::isfinite (v) || v < 0.0f || v > 1.0f)
            return ::testing::AssertionFailure() << p->getName (64) << " holds " << v;
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult allParametersAtDefaults (RoomProcessor& proc)
{
    for (auto* p : proc.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (! isDefault (proc, ranged->paramID))
            return ::testing::AssertionFailure() << ranged->paramID << " holds " << plainValue (proc, ranged->paramID)
                                                 << ", default " << defaultPlainValue (proc, ranged->paramID);
    }
    return ::testing::AssertionSuccess();
}
} // namespace qv::room::test
