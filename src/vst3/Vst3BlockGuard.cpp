// The module's VST3 entry point. It hands out JUCE's factory behind a thin proxy whose audio
// component cuts host blocks longer than the maximum announced in setupProcessing into pieces of
// at most that size. JUCE 7's wrapper copies every block into buffers of the announced size, so a
// host that sends a longer block (against the VST3 contract) would otherwise overrun them. Every
// other call is forwarded unchanged. JUCE's own entry point is compiled under another name
// (see src/CMakeLists.txt).

#undef GetPluginFactory

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <array>
#include <atomic>

// JUCE's factory function, compiled under this name so that GetPluginFactory below can wrap it.
extern "C" Steinberg::IPluginFactory* PLUGIN_API JuceGetPluginFactory();

namespace qv::room::vst3
{
using namespace Steinberg;

// On success the returned pointer carries a reference of its own that the caller must release. A
// null object or a refused interface gives nullptr.
template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object != nullptr && object->queryInterface (Interface::iid, &result) == kResultOk)
        return static_cast<Interface*> (result);
    return nullptr;
}

// Reference counting shared by both proxies.
class RefCounted
{
protected:
    uint32 addReference() { return ++refCount; }
    // Counting starts at 1, so whoever creates the object holds the first reference; the release
    // that brings it to 0 deletes it through destroy.
    uint32 releaseReference()
    {
        const auto left = --refCount;
        if (left == 0)
            destroy();
        return left;
    }
    virtual void destroy() = 0;
    virtual ~RefCounted() = default;

private:
    std::atomic<uint32> refCount { 1 };
};

// Forwards every call to the wrapped JUCE component. Only setupProcessing, which records the
// announced block limit, and process, which splits longer blocks, do more.
class GuardedComponent final : public Vst::IComponent,
                               public Vst::IAudioProcessor,
                               public Vst::IUnitInfo,
                               public Vst::IConnectionPoint,
                               public Vst::IProcessContextRequirements,
                               private RefCounted
{
public:
    // Takes its own references on the wrapped object's interfaces.
    explicit GuardedComponent (FUnknown* object)
        : inner (object),
          component (queryFrom<Vst::IComponent> (object)),
          processor (queryFrom<Vst::IAudioProcessor> (object)),
          units (queryFrom<Vst::IUnitInfo> (object)),
          connection (queryFrom<Vst::IConnectionPoint> (object)),
          requirements (queryFrom<Vst::IProcessContextRequirements> (object))
    {
        // Keeps a reference on the object itself as well as the per-interface references from
        // queryFrom. The destructor releases all of them.
        inner->addRef();
    }

    // Only the component and processor interfaces are required; the factory hands out any object
    // without both as it is.
    bool isComplete() const { return component != nullptr && processor != nullptr; }

    // Optional interfaces are offered only when the wrapped object has them, so the forwarding
    // methods below never call through a null pointer.
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        void* self = nullptr;
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPluginBase::iid)
            || FUnknownPrivate::iidEqual (iid, Vst::IComponent::iid))
            self = static_cast<Vst::IComponent*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Vst::IAudioProcessor::iid))
            self = static_cast<Vst::IAudioProcessor*> (this);
        else if (units != nullptr && FUnknownPrivate::iidEqual (iid, Vst::IUnitInfo::iid))
            self = static_cast<Vst::IUnitInfo*> (this);
        else if (connection != nullptr && FUnknownPrivate::iidEqual (iid, Vst::IConnectionPoint::iid))
            self = static_cast<Vst::IConnectionPoint*> (this);
        else if (requirements != nullptr && FUnknownPrivate::iidEqual (iid, Vst::IProcessContextRequirements::iid))
            self = static_cast<Vst::IProcessContextRequirements*> (this);

        // Any other IID is answered by the wrapped object, and the host then gets the wrapped
        // object's pointer, not this proxy.
        if (self == nullptr)
            return inner->queryInterface (iid, obj); // the wrapper's private interfaces

        addReference();
        *obj = self;
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    // IPluginBase / IComponent
    tresult PLUGIN_API initialize (FUnknown* context) override { return component->initialize (context); }
    tresult PLUGIN_API terminate() override { return component->terminate(); }
    tresult PLUGIN_API getControllerClassId (TUID classId) override { return component->getControllerClassId (classId); }
    tresult PLUGIN_API setIoMode (Vst::IoMode mode) override { return component->setIoMode (mode); }
    int32 PLUGIN_API getBusCount (Vst::MediaType type, Vst::BusDirection dir) override { return component->getBusCount (type, dir); }
    tresult PLUGIN_API getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        return component->getBusInfo (type, dir, index, bus);
    }
    tresult PLUGIN_API getRoutingInfo (Vst::RoutingInfo& in, Vst::RoutingInfo& out) override { return component->getRoutingInfo (in, out); }
    tresult PLUGIN_API activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index, TBool state) override
    {
        return component->activateBus (type, dir, index, state);
    }
    tresult PLUGIN_API setActive (TBool state) override { return component->setActive (state); }
    tresult PLUGIN_API setState (IBStream* state) override { return component->setState (state); }
    tresult PLUGIN_API getState (IBStream* state) override { return component->getState (state); }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns, Vst::SpeakerArrangement* outputs,
                                           int32 numOuts) override
    {
        return processor->setBusArrangements (inputs, numIns, outputs, numOuts);
    }
    tresult PLUGIN_API getBusArrangement (Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        return processor->getBusArrangement (dir, index, arr);
    }
    tresult PLUGIN_API canProcessSampleSize (int32 size) override { return processor->canProcessSampleSize (size); }
    uint32 PLUGIN_API getLatencySamples() override { return processor->getLatencySamples(); }
    tresult PLUGIN_API setupProcessing (Vst::ProcessSetup& setup) override
    {
        const auto result = processor->setupProcessing (setup);
        // A rejected setup leaves the previous limit and sample size in force.
        if (result == kResultOk)
        {
            maxSamples.store (setup.maxSamplesPerBlock);
            sampleSize.store (setup.symbolicSampleSize);
        }
        return result;
    }
    tresult PLUGIN_API setProcessing (TBool state) override { return processor->setProcessing (state); }
    tresult PLUGIN_API process (Vst::ProcessData& data) override;
    uint32 PLUGIN_API getTailSamples() override { return processor->getTailSamples(); }

    // IUnitInfo
    int32 PLUGIN_API getUnitCount() override { return units->getUnitCount(); }
    tresult PLUGIN_API getUnitInfo (int32 index, Vst::UnitInfo& info) override { return units->getUnitInfo (index, info); }
    int32 PLUGIN_API getProgramListCount() override { return units->getProgramListCount(); }
    tresult PLUGIN_API getProgramListInfo (int32 index, Vst::ProgramListInfo& info) override
    {
        return units->getProgramListInfo (index, info);
    }
    tresult PLUGIN_API getProgramName (Vst::ProgramListID list, int32 index, Vst::String128 name) override
    {
        return units->getProgramName (list, index, name);
    }
    tresult PLUGIN_API getProgramInfo (Vst::ProgramListID list, int32 index, Vst::CString attribute, Vst::String128 value) override
    {
        return units->getProgramInfo (list, index, attribute, value);
    }
    tresult PLUGIN_API hasProgramPitchNames (Vst::ProgramListID list, int32 index) override
    {
        return units->hasProgramPitchNames (list, index);
    }
    tresult PLUGIN_API getProgramPitchName (Vst::ProgramListID list, int32 index, int16 pitch, Vst::String128 name) override
    {
        return units->getProgramPitchName (list, index, pitch, name);
    }
    Vst::UnitID PLUGIN_API getSelectedUnit() override { return units->getSelectedUnit(); }
    tresult PLUGIN_API selectUnit (Vst::UnitID id) override { return units->selectUnit (id); }
    tresult PLUGIN_API getUnitByBus (Vst::MediaType type, Vst::BusDirection dir, int32 bus, int32 channel, Vst::UnitID& unit) override
    {
        return units->getUnitByBus (type, dir, bus, channel, unit);
    }
    tresult PLUGIN_API setUnitProgramData (int32 list, int32 index, IBStream* data) override
    {
        return units->setUnitProgramData (list, index, data);
    }

    // IConnectionPoint
    tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override { return connection->connect (other); }
    tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override { return connection->disconnect (other); }
    tresult PLUGIN_API notify (Vst::IMessage* message) override { return connection->notify (message); }

    // IProcessContextRequirements
    uint32 PLUGIN_API getProcessContextRequirements() override { return requirements->getProcessContextRequirements(); }

private:
    // Private, so the object is deleted only through the last release.
    ~GuardedComponent() override
    {
        for (FUnknown* p : std::initializer_list<FUnknown*> { component, processor, units, connection, requirements })
            if (p != nullptr)
                p->release();
        inner->release();
    }
    void destroy() override { delete this; }

    // Buses and channels a split block can carry; more is not a layout this plug-in accepts.
    static constexpr int kMaxBuses = 4;
    // These match the sizes of the arrays offsetBuses fills.
    static constexpr int kMaxChannels = 8;

    FUnknown* inner;
    Vst::IComponent* component;
    Vst::IAudioProcessor* processor;
    Vst::IUnitInfo* units;
    Vst::IConnectionPoint* connection;
    Vst::IProcessContextRequirements* requirements;
    // 0 until a setup succeeds; while it is 0, process passes every block through.
    std::atomic<int32> maxSamples { 0 };
    // Picks which of the 32- or 64-bit channel pointer arrays process and offsetBuses use.
    std::atomic<int32> sampleSize { Vst::kSample32 };
};

namespace
{
// Points `piece` at the samples from `offset` of `whole`, with its own pointer arrays.
bool offsetBuses (const Vst::AudioBusBuffers* whole, int32 count, int32 offset, bool is64,
                  std::array<Vst::AudioBusBuffers, 4>& piece, std::array<std::array<void*, 8>, 4>& pointers)
{
    // More buses than piece can hold fails the whole split.
    if (count > (int32) piece.size())
        return false;
    for (int32 b = 0; b < count; ++b)
    {
        const auto& bus = whole[b];
        if (bus.numChannels > (int32) pointers[(size_t) b].size())
            return false;
        // Copies numChannels and silenceFlags; only the channel array is replaced below.
        piece[(size_t) b] = bus;
        for (int32 c = 0; c < bus.numChannels; ++c)
        {
            // Null channel buffers stay null; others move forward by offset samples.
            if (is64)
                pointers[(size_t) b][(size_t) c] = bus.channelBuffers64 != nullptr ? bus.channelBuffers64[c] + offset : nullptr;
            else
                pointers[(size_t) b][(size_t) c] = bus.channelBuffers32 != nullptr ? bus.channelBuffers32[c] + offset : nullptr;
        }
        // The piece's channel array points into pointers, so pointers must stay alive while the
        // inner process runs; both live in GuardedComponent::process's frame.
        if (is64)
            piece[(size_t) b].channelBuffers64 = reinterpret_cast<Vst::Sample64**> (pointers[(size_t) b].data());
        else
            piece[(size_t) b].channelBuffers32 = reinterpret_cast<Vst::Sample32**> (pointers[(size_t) b].data());
    }
    return true;
}

// Zeroes all numSamples of every output channel of the active width, skipping null buffers.
void clearOutputs (Vst::ProcessData& data, bool is64)
{
    for (int32 b = 0; b < data.numOutputs; ++b)
    {
        auto& bus = data.outputs[b];
        for (int32 c = 0; c < bus.numChannels; ++c)
        {
            if (is64 && bus.channelBuffers64 != nullptr && bus.channelBuffers64[c] != nullptr)
                std::fill_n (bus.channelBuffers64[c], data.numSamples, 0.0);
            else if (! is64 && bus.channelBuffers32 != nullptr && bus.channelBuffers32[c] != nullptr)
                std::fill_n (bus.channelBuffers32[c], data.numSamples, 0.0f);
        }
    }
}
} // namespace

// With a limit of 512 and a 1200-sample block, the inner processor sees pieces of 512, 512 and 176
// samples at offsets 0, 512 and 1024.
tresult PLUGIN_API GuardedComponent::process (Vst::ProcessData& data)
{
    const int32 limit = maxSamples.load (std::memory_order_relaxed);
    if (limit <= 0 || data.numSamples <= limit)
        return processor->process (data);

    const bool is64 = sampleSize.load (std::memory_order_relaxed) == Vst::kSample64;
    // Rebuilt for every piece from the host's buffers with that piece's offset.
    std::array<Vst::AudioBusBuffers, kMaxBuses> ins {}, outs {};
    std::array<std::array<void*, kMaxChannels>, kMaxBuses> inPointers {}, outPointers {};
    // Declared outside the loop so that piece.processContext still points at live memory while the
    // inner process runs.
    Vst::ProcessContext context {};
    const int32 total = data.numSamples;

    for (int32 offset = 0; offset < total;)
    {
        const int32 n = std::min (limit, total - offset);
        // The layout is the same for every piece, so in practice this fails on the first piece,
        // before any output is written.
        if (! offsetBuses (data.inputs, data.numInputs, offset, is64, ins, inPointers)
            || ! offsetBuses (data.outputs, data.numOutputs, offset, is64, outs, outPointers))
        {
            clearOutputs (data, is64); // a layout this plug-in never accepts: silence, never an overrun
            return kResultOk;
        }

        // Copies the other fields, such as process mode, sample size and output parameter and
        // event queues, from the host's block.
        Vst::ProcessData piece = data;
        piece.numSamples = n;
        piece.inputs = data.numInputs > 0 ? ins.data() : nullptr;
        piece.outputs = data.numOutputs > 0 ? outs.data() : nullptr;
        if (offset > 0)
        {
            // Parameter changes and events belong to the block's start; the clock moves on.
            piece.inputParameterChanges = nullptr;
            piece.inputEvents = nullptr;
            if (data.processContext != nullptr)
            {
                context = *data.processContext;
                // Shifts both clocks so each piece reports the time of its own first sample.
                context.projectTimeSamples += offset;
                context.continousTimeSamples += offset;
                piece.processContext = &context;
            }
        }

        const auto result = processor->process (piece);
        // A failure stops the split; later samples are left unprocessed and the inner result is
        // returned.
        if (result != kResultOk)
            return result;
        offset += n;
    }
    // The inner processor wrote silence flags only into the piece's bus copies, so the host's
    // flags are reset to 0, meaning not silent.
    for (int32 b = 0; b < data.numOutputs; ++b)
        data.outputs[b].silenceFlags = 0;
    return kResultOk;
}

// Wraps JUCE's factory, takes over the reference it was given, and wraps each audio component it
// creates in a GuardedComponent.
class GuardedFactory final : public IPluginFactory3, private RefCounted
{
public:
    explicit GuardedFactory (IPluginFactory* factory)
        : inner (factory), inner2 (queryFrom<IPluginFactory2> (factory)), inner3 (queryFrom<IPluginFactory3> (factory))
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        // Every accepted IID returns the same IPluginFactory3 pointer. Versions 2 and 3 are
        // offered only if the wrapped factory has them.
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPluginFactory::iid)
            || (inner2 != nullptr && FUnknownPrivate::iidEqual (iid, IPluginFactory2::iid))
            || (inner3 != nullptr && FUnknownPrivate::iidEqual (iid, IPluginFactory3::iid)))
        {
            addReference();
            *obj = static_cast<IPluginFactory3*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
    int32 PLUGIN_API countClasses() override { return inner->countClasses(); }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return inner->getClassInfo (index, info); }
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
    {
        return inner2 != nullptr ? inner2->getClassInfo2 (index, info) : kNotImplemented;
    }
    tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
    {
        return inner3 != nullptr ? inner3->getClassInfoUnicode (index, info) : kNotImplemented;
    }
    tresult PLUGIN_API setHostContext (FUnknown* context) override
    {
        return inner3 != nullptr ? inner3->setHostContext (context) : kNotImplemented;
    }

    // Objects without both component and processor interfaces, such as a controller, pass through
    // unwrapped.
    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;
        void* created = nullptr;
        const auto result = inner->createInstance (cid, iid, &created);
        if (result != kResultOk || created == nullptr)
            return result;

        // Every interface pointer is also a pointer to its FUnknown.
        auto* object = static_cast<FUnknown*> (created);
        auto* guarded = new GuardedComponent (object);
        if (! guarded->isComplete())
        {
            // The proxy's references are released; created still holds the creation reference and
            // goes to the host with it.
            guarded->release();
            *obj = created; // not the audio component: handed out as it is
            return kResultOk;
        }
        object->release();
        TUID tuid;
        // Copies the requested IID into a TUID to match queryInterface's parameter type.
        std::copy_n (iid, sizeof (TUID), tuid);
        const auto queried = guarded->queryInterface (tuid, obj);
        guarded->release();
        return queried;
    }

private:
    ~GuardedFactory() override
    {
        if (inner3 != nullptr)
            inner3->release();
        if (inner2 != nullptr)
            inner2->release();
        inner->release();
    }
    void destroy() override;

    IPluginFactory* inner;
    IPluginFactory2* inner2;
    IPluginFactory3* inner3;
};

// The single live factory; GetPluginFactory reuses it while it has references.
GuardedFactory* globalFactory = nullptr;

void GuardedFactory::destroy()
{
    // Clearing it lets the next GetPluginFactory call build a new factory.
    if (globalFactory == this)
        globalFactory = nullptr;
    delete this;
}
} // namespace qv::room::vst3

// Every call returns a pointer carrying one reference for the caller: the first builds the
// factory, later calls add a reference.
extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    using qv::room::vst3::globalFactory;
    if (globalFactory == nullptr)
    {
        auto* juceFactory = JuceGetPluginFactory();
        // If JUCE gives no factory, none is returned and nothing is cached.
        if (juceFactory == nullptr)
            return nullptr;
        globalFactory = new qv::room::vst3::GuardedFactory (juceFactory);
    }
    else
    {
        globalFactory->addRef();
    }
    return globalFactory;
}
