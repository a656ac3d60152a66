#include "plugin/PlainValues.h"

#include <cmath>

namespace qv::room
{
float plainValueAt (const juce::RangedAudioParameter& parameter, float normalised)
{
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (parameter.convertFrom0to1 (normalised)));
}

float plainValueOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

float normalisedForPlain (const juce::RangedAudioParameter& parameter, float plain)
{
    // Far enough for the steepest range (a log range's top end moves a plain float step every
    // few normalised steps); cheap enough for a whole preset on the message thread.
    constexpr int kMaxSteps = 256;

    if (! std::isfinite (plain))
        return parameter.convertTo0to1 (plain);

    const auto& range = parameter.getNormalisableRange();
    plain = juce::jlimit (range.start, range.end, plain);

    const float direct = parameter.convertTo0to1 (plain);
    float best = direct;
    float bestError = std::abs (plainValueAt (parameter, direct) - plain);
    float up = direct, down = direct;

    for (int step = 0; step < kMaxSteps && bestError > 0.0f; ++step)
    {
        up = std::nextafter (up, 1.0f);
        down = std::nextafter (down, 0.0f);

        for (const float t : { up, down })
        {
            const float error = std::abs (plainValueAt (parameter, t) - plain);

            if (error < bestError)
            {
                best = t;
                bestError = error;
            }
        }
    }

    return best;
}

bool setPlainValueNotifyingHost (juce::RangedAudioParameter& parameter, float plain)
{
    // A parameter that reads back `plain` already is left alone: a value read back from it (state,
    // A/B, undo) is then restored exactly. Its default may read back a value that no normalised
    // value set later reads back (0.71 on a skewed Q range), so writing it would move the value.
    const float current = plainValueOf (parameter);
    if (plain == current)
        return false;

    const float target = normalisedForPlain (parameter, plain);

    // NaN on either side counts as a change, so a broken value is always repaired.
    if (plainValueAt (parameter, target) == current)
        return false;

    parameter.setValueNotifyingHost (target);
    return true;
}
} // namespace qv::room
