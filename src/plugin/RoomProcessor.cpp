#include "plugin/RoomProcessor.h"

namespace qv::room
{
RoomProcessor::RoomProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

RoomProcessor::~RoomProcessor() = default;

void RoomProcessor::prepareToPlay (double, int) {}
void RoomProcessor::releaseResources() {}

bool RoomProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannels();
    const auto out = layouts.getMainOutputChannels();
    return in >= 1 && in <= 2 && out >= 1 && out <= 2 && out >= in;
}

void RoomProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
} // namespace qv::room

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new qv::room::RoomProcessor();
}
