#pragma once

// Watching parameters from editor tests: gesture edges and value changes of chosen parameters, and
// the number of undo steps the edit history holds. Message thread.

#include "plugin/RoomProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace qv::test
{
// Logs "begin <id>", "end <id>" and "value <id>" for every parameter it is attached to.
class ParameterProbe final : private juce::AudioProcessorParameter::Listener
{
public:
    ParameterProbe (qv::room::RoomProcessor& p, std::initializer_list<const char*> ids)
    {
        for (const auto* id : ids)
            if (auto* param = p.getValueTreeState().getParameter (id))
            {
                param->addListener (this);
                watched.push_back (param);
            }
    }
    ~ParameterProbe() override
    {
        for (auto* param : watched)
            param->removeListener (this);
    }

    std::vector<std::string> log;

    int count (const std::string& entry) const { return (int) std::count (log.begin(), log.end(), entry); }

private:
    std::string idOf (int index) const
    {
        for (auto* param : watched)
            if (param->getParameterIndex() == index)
                return param->getParameterID().toStdString();
        return "?";
    }
    void parameterValueChanged (int index, float) override { log.push_back ("value " + idOf (index)); }
    void parameterGestureChanged (int index, bool starting) override
    {
        log.push_back ((starting ? "begin " : "end ") + idOf (index));
    }

    std::vector<juce::RangedAudioParameter*> watched;
};

// Undoes everything the history holds and returns how many steps that took.
inline int undoAll (qv::room::RoomProcessor& processor)
{
    int steps = 0;
    while (steps < 1000 && processor.undo())
        ++steps;
    return steps;
}
} // namespace qv::test
