/*
 * Wraps one JUCE-hosted VST3 instance. load resolves the bundle against the working directory,
 * takes the first class found and keeps the instance with its rate and block size in Impl. It
 * fails unless a Session keeps JUCE initialised. Parameters are addressed either by their index in
 * the instance's list or by a string id that findParameter resolves. A render calls the setters,
 * then prepare, then process for each block, then release, all on the session's thread.
 */
#include "TestHost.h"
#include "HostedPluginImpl.h"

#include "plugin/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <cmath>
#include <map>

namespace qv::testhost
{
namespace
{
// JUCE's VST3 wrapper gives each parameter the hash of its string id as VST3 id, with the top bit
// cleared; that maps the ids hosts see back to the plug-in's own.
std::uint32_t vstIdFor (const juce::String& id)
{
    return static_cast<std::uint32_t> (id.hashCode()) & 0x7fffffffu;
}

// Built once on first use, this maps each of the plug-in's ids, by masked hash, back to its text;
// if two ids shared a masked hash, only the later one would remain.
const std::map<std::uint32_t, std::string>& knownIds()
{
    static const auto map = [] {
        std::map<std::uint32_t, std::string> m;
        for (const auto& id : qv::room::allParamIds())
            m[vstIdFor (id)] = id.toStdString();
        return m;
    }();
    return map;
}

// load refuses to create an instance while no Session is alive, since only a Session initialises
// JUCE.
std::atomic<int> liveSessions { 0 };

// JUCE's hosted parameters carry the VST3 id as their string id, which is read here as an integer;
// any other parameter falls back to its index.
std::uint32_t vstIdOf (juce::AudioProcessorParameter* p)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
        return static_cast<std::uint32_t> (hosted->getParameterID().getLargeIntValue());
    return static_cast<std::uint32_t> (p->getParameterIndex());
}
} // namespace

// Processing and parameter access happen on the session's (message) thread, as in an offline render.
struct Session::Impl
{
    // Keeps JUCE's GUI initialisation alive for as long as the Session exists.
    juce::ScopedJuceInitialiser_GUI juce;
};

Session::Session() : impl (std::make_unique<Impl>())
{
    // Atomic, so sessions can be made and destroyed on any thread.
    ++liveSessions;
}

Session::~Session()
{
    --liveSessions;
}


HostedPlugin::HostedPlugin (std::unique_ptr<Impl> i) : impl (std::move (i)) {}

HostedPlugin::~HostedPlugin()
{
    // An Impl without an instance is skipped.
    if (impl != nullptr && impl->instance != nullptr)
        impl->instance->releaseResources();
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const std::string& bundlePath, double sampleRate, int blockSize,
                                                  std::string& error)
{
    if (liveSessions.load() == 0)
    {
        error = "no test host session";
        return nullptr;
    }
    // A relative path resolves against the current working directory; an absolute one is used as
    // it is.
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath));
    if (! bundle.exists())
    {
        error = "no such bundle: " + bundle.getFullPathName().toStdString();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no VST3 class found in " + bundle.getFullPathName().toStdString();
        return nullptr;
    }

    juce::String message;
    // Only the first class is used when the bundle holds several; prepare can change the rate and
    // block size later.
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, message);
    if (instance == nullptr)
    {
        error = "cannot create an instance: " + message.toStdString();
        return nullptr;
    }

    auto impl = std::make_unique<Impl>();
    impl->instance = std::move (instance);
    impl->sampleRate = sampleRate;
    impl->blockSize = blockSize;
    return std::unique_ptr<HostedPlugin> (new HostedPlugin (std::move (impl)));
}

std::string HostedPlugin::name() const
{
    return impl->instance->getName().toStdString();
}

std::vector<BusInfo> HostedPlugin::buses() const
{
    std::vector<BusInfo> out;
    // Inputs come first, then outputs, each in bus order.
    for (const bool isInput : { true, false })
    {
        for (int i = 0; i < impl->instance->getBusCount (isInput); ++i)
        {
            const auto* bus = impl->instance->getBus (isInput, i);
            out.push_back ({ isInput, bus->getName().toStdString(), bus->getNumberOfChannels(), bus->isEnabled() });
        }
    }
    return out;
}

int HostedPlugin::numParameters() const
{
    return impl->instance->getParameters().size();
}

std::vector<std::string> HostedPlugin::programs() const
{
    // JUCE's hosting lists programs only behind a program-change parameter; a host that shows
    // program lists reads them from the component's unit info, as done here.
    std::vector<std::string> names;
    struct ComponentOf final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            // Only a VST3 instance calls this, so for other formats component stays null and the
            // list comes back empty.
            component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
        }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    impl->instance->getExtensions (visitor);
    auto* component = visitor.component;
    if (component == nullptr)
        return names;
    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    // A successful queryInterface adds a reference; every path past this check reaches the release
    // below.
    if (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&unitInfo)) != Steinberg::kResultOk
        || unitInfo == nullptr)
        return names;
    for (Steinberg::int32 list = 0; list < unitInfo->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo listInfo {};
        if (unitInfo->getProgramListInfo (list, listInfo) != Steinberg::kResultOk)
            continue;
        for (Steinberg::int32 k = 0; k < listInfo.programCount; ++k)
        {
            Steinberg::Vst::String128 name {};
            // A name that cannot be read is left out, so positions in the result can skip
            // programs.
            if (unitInfo->getProgramName (listInfo.id, k, name) == Steinberg::kResultOk)
                names.push_back (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))).toStdString());
        }
    }
    unitInfo->release();
    return names;
}

std::vector<ParameterInfo> HostedPlugin::parameters() const
{
    std::vector<ParameterInfo> out;
    const auto& params = impl->instance->getParameters();
    auto* bypass = impl->instance->getBypassParameter();
    for (auto* p : params)
    {
        ParameterInfo info;
        info.index = p->getParameterIndex();
        info.vstId = vstIdOf (p);
        const auto known = knownIds().find (info.vstId);
        // Falls back to the VST3 id in decimal, such as "12345", when it matches no known id;
        // findParameter accepts either form.
        info.id = known != knownIds().end() ? known->second : std::to_string (info.vstId);
        info.name = p->getName (128).toStdString();
        info.label = p->getLabel().toStdString();
        info.defaultNormalised = p->getDefaultValue();
        info.defaultText = p->getText (info.defaultNormalised, 128).toStdString();
        info.minText = p->getText (0.0f, 128).toStdString();
        info.maxText = p->getText (1.0f, 128).toStdString();
        info.numSteps = p->isDiscrete() ? p->getNumSteps() : 0;
        info.isBypass = p == bypass;
        info.automatable = p->isAutomatable();
        out.push_back (info);
    }
    return out;
}

// Returns the list index of the first parameter whose known id or decimal VST3 id equals the text,
// or -1 if none does.
int HostedPlugin::findParameter (const std::string& id) const
{
    const auto& params = impl->instance->getParameters();
    for (auto* p : params)
    {
        const auto vstId = vstIdOf (p);
        const auto known = knownIds().find (vstId);
        if ((known != knownIds().end() && known->second == id) || std::to_string (vstId) == id)
            return p->getParameterIndex();
    }
    return -1;
}

float HostedPlugin::getNormalised (int index) const
{
    return impl->instance->getParameters()[index]->getValue();
}

void HostedPlugin::setNormalised (int index, float normalised)
{
    auto* p = impl->instance->getParameters()[index];
    // The value is clamped first, so 1.5 sets 1.0 and -0.2 sets 0.0.
    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
}

std::string HostedPlugin::textAt (int index, float normalised) const
{
    return impl->instance->getParameters()[index]->getText (normalised, 128).toStdString();
}

bool HostedPlugin::setPlain (const std::string& id, double plainValue, std::string& error)
{
    const int index = findParameter (id);
    if (index < 0)
    {
        error = "unknown parameter id: " + id;
        return false;
    }
    if (! std::isfinite (plainValue))
    {
        error = "not a finite value for " + id;
        return false;
    }
    auto* p = impl->instance->getParameters()[index];
    float normalised = 0.0f;
    // A discrete parameter with one step or none takes the text path, like a continuous one.
    if (p->isDiscrete() && p->getNumSteps() > 1)
    {
        // Choices and switches count from 0 in whole steps.
        const int maxIndex = p->getNumSteps() - 1;
        // With 3 steps maxIndex is 2, so 1.4 rounds to step 1 and gives normalised 0.5, while 2.6
        // rounds to 3 and is refused.
        const auto step = std::lround (plainValue);
        if (step < 0 || step > maxIndex)
        {
            error = id + " takes 0 to " + std::to_string (maxIndex);
            return false;
        }
        normalised = (float) step / (float) maxIndex;
    }
    else
    {
        // The plug-in's own parsing turns the plain value into its normalised one; a unit keeps
        // lengths in metres whatever unit system the texts use.
        auto text = juce::String (plainValue, 6, false);
        // Only a parameter labelled "m" gets the unit; the number is written with six decimals.
        if (p->getLabel() == "m")
            text << " m";
        // There is no range check here: the plug-in's parser alone decides the normalised value.
        normalised = p->getValueForText (text);
    }
    p->setValueNotifyingHost (normalised);
    return true;
}

bool HostedPlugin::setLayout (int inputChannels, int outputChannels)
{
    // One channel maps to mono, two to stereo, and any other count, such as 4, to discrete
    // channels.
    const auto setFor = [] (int channels) {
        return channels == 1 ? juce::AudioChannelSet::mono()
             : channels == 2 ? juce::AudioChannelSet::stereo()
                             : juce::AudioChannelSet::discreteChannels (channels);
    };
    auto layout = impl->instance->getBusesLayout();
    // Only the first input and output bus change. A plug-in lacking either kind of bus is refused
    // without asking it; otherwise its own answer is returned.
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    layout.inputBuses.getReference (0) = setFor (inputChannels);
    layout.outputBuses.getReference (0) = setFor (outputChannels);
    return impl->instance->setBusesLayout (layout);
}

int HostedPlugin::inputChannels() const
{
    return impl->instance->getTotalNumInputChannels();
}

int HostedPlugin::outputChannels() const
{
    return impl->instance->getTotalNumOutputChannels();
}

void HostedPlugin::prepare (double sampleRate, int blockSize)
{
    impl->sampleRate = sampleRate;
    impl->blockSize = blockSize;
    // Sets the details, then prepares with the same values; render and the state command call this
    // before process.
    impl->instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    impl->instance->prepareToPlay (sampleRate, blockSize);
}

void HostedPlugin::release()
{
    impl->instance->releaseResources();
}

void HostedPlugin::setOffline (bool offline)
{
    impl->instance->setNonRealtime (offline);
}

void HostedPlugin::process (std::vector<std::vector<float>>& channels)
{
    if (channels.empty())
        return;
    std::vector<float*> pointers;
    for (auto& ch : channels)
        pointers.push_back (ch.data());
    // The buffer refers to the vectors' memory, so processBlock's in-place output lands in
    // channels. Its length comes from the first channel, which every other channel must match or
    // exceed.
    juce::AudioBuffer<float> buffer (pointers.data(), (int) pointers.size(), (int) channels[0].size());
    juce::MidiBuffer midi;
    // Each block goes with an empty MIDI buffer.
    impl->instance->processBlock (buffer, midi);
}

std::vector<std::uint8_t> HostedPlugin::getState()
{
    juce::MemoryBlock block;
    impl->instance->getStateInformation (block);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    // The bytes are copied, so the vector outlives the MemoryBlock.
    return { bytes, bytes + block.getSize() };
}

void HostedPlugin::setState (const std::vector<std::uint8_t>& state)
{
    impl->instance->setStateInformation (state.data(), (int) state.size());
}

double HostedPlugin::tailSeconds() const
{
    return impl->instance->getTailLengthSeconds();
}

bool HostedPlugin::hasEditor() const
{
    return impl->instance->hasEditor();
}
} // namespace qv::testhost
