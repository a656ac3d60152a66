#pragma once

// The JUCE side of a HostedPlugin, shared by the files of the test host that need the instance.

#include "TestHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qv::testhost
{
struct HostedPlugin::Impl
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate = 48000.0;
    int blockSize = 512;
};
} // namespace qv::testhost
