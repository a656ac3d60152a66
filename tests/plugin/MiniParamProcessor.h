#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace qv::room::testing
{
// A processor with one parameter of each kind and range shape a preset holds: log ranges whose
// start is not exact in binary, a stepped slope, a choice, booleans and bypass.
class MiniParamProcessor final : public juce::AudioProcessor
{
public:
    MiniParamProcessor() : state (*this, nullptr, "PARAMETERS", makeLayout()) {}

    static juce::NormalisableRange<float> logRange (float lo, float hi)
    {
        return { lo, hi,
                 [] (float a, float b, float t) { return a * std::pow (b / a, t); },
                 [] (float a, float b, float v) { return std::log (v / a) / std::log (b / a); } };
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        using namespace juce;
        AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "room_height_m", 1 }, "Height",
                                                           logRange (2.1f, 10.0f), 3.0f));
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "decay_s", 1 }, "Decay",
                                                           logRange (0.1f, 8.0f), 0.8f));
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "diffusion_pct", 1 }, "Diffusion",
                                                           NormalisableRange<float> (0.0f, 100.0f), 40.0f));
        layout.add (std::make_unique<AudioParameterBool> (ParameterID { "bypass", 1 }, "Bypass", false));
        layout.add (std::make_unique<AudioParameterBool> (ParameterID { "post1_on", 1 }, "EQ 1 on", false));
        layout.add (std::make_unique<AudioParameterChoice> (
            ParameterID { "post1_type", 1 }, "EQ 1 type",
            StringArray { "Bell", "Low shelf", "High shelf", "Low cut", "High cut", "Notch" }, 0));
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "post1_slope_db", 1 }, "EQ 1 slope",
                                                           NormalisableRange<float> (12.0f, 48.0f, 6.0f), 12.0f));
        layout.add (std::make_unique<AudioParameterBool> (ParameterID { "predelay_sync", 4 }, "Predelay sync", false));
        return layout;
    }

    const juce::String getName() const override { return "Mini"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};
} // namespace qv::room::testing
