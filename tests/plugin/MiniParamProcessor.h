/*
 * A stub processor whose value tree state holds eight parameters of the kinds a preset stores,
 * paired with a helper that returns a preset for seven of them. The constructor builds the state
 * from the static makeLayout, so the layout depends on no member of the object. The preset sets
 * the two log-range parameters to their range starts, 2.1 and 0.1, which float cannot hold
 * exactly.
 */
#pragma once

#include "plugin/PresetTree.h"
#include "support/StubProcessor.h"

#include <cmath>
#include <memory>

namespace qv::room::testing
{
// A processor with one parameter of each kind and range shape a preset holds: log ranges whose
// start is not exact in binary, a stepped slope, a choice, booleans and bypass.
class MiniParamProcessor final : public qv::testing::StubProcessor
{
public:
    MiniParamProcessor() : state (*this, nullptr, "PARAMETERS", makeLayout()) {}

    // Maps t in [0, 1] to a * (b / a)^t and back with the log ratio, so both ends must be
    // positive. For example, logRange (2.1, 10) at t = 0.5 gives sqrt (21), about 4.58.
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
        // This is the only version hint here other than 1.
        layout.add (std::make_unique<AudioParameterBool> (ParameterID { "predelay_sync", 4 }, "Predelay sync", false));
        return layout;
    }

    // The state has no undo manager and uses "PARAMETERS" as its tree type.
    juce::AudioProcessorValueTreeState state;
};

// A preset holding every parameter of MiniParamProcessor, range starts not exact in binary included.
inline UserPreset completeMiniPreset()
{
    UserPreset p;
    p.name = "Big Room";
    // post1_type 2.0 is the index of "High shelf" in the choice list, and a slope of 18 lies on a
    // 6 dB step.
    p.values = { { "room_height_m", 2.1f }, { "decay_s", 0.1f }, { "diffusion_pct", 40.0f },
                 { "post1_on", 1.0f }, { "post1_type", 2.0f }, { "post1_slope_db", 18.0f },
                 { "predelay_sync", 0.0f } };
    return p;
}
} // namespace qv::room::testing
