/*
 * Runs the plug-in's audio path and saved state around the reverb engine. The constructor wires
 * the parameter tree, the block-settings source, the undo history and the analyser tap into the
 * engine. prepareToPlay records the rate, block size and bus widths and prepares the engine.
 * processBlock then rebuilds this block's settings from the parameters and the host tempo and
 * feeds the engine in chunks no longer than the prepared size. Input and output peaks are raised
 * on the audio thread and reset by the editor's reads.
 */
#include "plugin/RoomProcessor.h"

#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"
#include "plugin/PlainValues.h"
#include "plugin/PluginState.h"
#include "ui/RoomEditor.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace qv::room
{
namespace
{
// Largest absolute sample of the first numChannels channels; NaN samples are ignored.
float channelPeak (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    // A buffer flagged as cleared holds only zeros, so its peak is 0 without reading any sample.
    if (buffer.hasBeenCleared())
        return 0.0f;
    // Four running maxima side by side; a NaN sample never wins, as with std::max (peak, |x|).
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks = _mm_setzero_ps();
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        int i = 0;
        // _mm_max_ps returns its second operand when either operand is NaN, so keeping the running
        // maxima second is what leaves NaN samples out; the up to three leftover samples per
        // channel go through the scalar loop.
        for (; i + 4 <= numSamples; i += 4)
            peaks = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (data + i), magnitude), peaks);
        for (; i < numSamples; ++i)
            peak = std::max (peak, std::abs (data[i]));
    }
    // The four lane maxima and the scalar maximum each cover every channel, so they are merged
    // once, after all channels.
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    for (const float v : lanes)
        peak = std::max (peak, v);
    return peak;
}

// Only ever raises the stored value; the editor resets it by exchange.
void raisePeak (std::atomic<float>& stored, float value) noexcept
{
    // compare_exchange_weak reloads current when it fails, so the loop retries only while value is
    // still higher: with 0.5 stored, 0.3 writes nothing and 0.8 writes 0.8, even if the editor
    // reset the value to 0 in between.
    float current = stored.load (std::memory_order_relaxed);
    while (value > current && ! stored.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}

// Only mono and stereo pass, so no accepted layout has more than two channels per bus.
bool isMonoOrStereo (const juce::AudioChannelSet& set)
{
    return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
}
} // namespace

RoomProcessor::RoomProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // Looked up once by id; getBypassParameter hands this pointer to the host, and a missing or
    // non-bool parameter would leave it null.
    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (ids::kBypass));
    jassert (bypassParameter != nullptr);
    settingsSource = BlockSettingsSource::lookUp (parameters);
    blockSettings.listenTo (parameters);

    // The history captures and restores whole snapshots through this processor's own methods and
    // timestamps edits with the high-resolution millisecond counter.
    history = std::make_unique<EditHistory> (
        *this, [this] { return captureEditSnapshot(); },
        [this] (const EditSnapshot& target, const EditSnapshot& current) { restoreEditSnapshot (target, current); },
        [] { return juce::Time::getMillisecondCounterHiRes(); });

    // The analyser and its tap exist before the engine receives the tap pointer.
    analyser = std::make_unique<SpectrumAnalyser>();
    analyserTap = std::make_unique<AnalyserTap> (*analyser);
    engine.setWetTap (analyserTap.get());

    // Tone bands 1 to 3 are built from the parameter tree and given to the engine once, before any
    // prepare.
    engineSetToneBands ({ makeToneBand (parameters, 1), makeToneBand (parameters, 2), makeToneBand (parameters, 3) });
}

RoomProcessor::~RoomProcessor()
{
    // Released here so the engine's release runs while the analyser, tap and parameters still
    // exist.
    engineRelease();
}

void RoomProcessor::prepareToPlay (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    editorSampleRate.store (newSampleRate);
    // At least 1, so the chunks in processBlock are never empty; before any prepare maxBlock stays
    // 0 and processBlock silences the buffer instead.
    maxBlock = std::max (1, maximumBlockSize);

    const auto* inBus = getBus (true, 0);
    const auto* outBus = getBus (false, 0);
    // Bus widths are latched here; the block settings read these flags, not the live buses.
    inputMono.store (inBus != nullptr && inBus->getNumberOfChannels() == 1);
    outputMono.store (outBus != nullptr && outBus->getNumberOfChannels() == 1);

    // The scratch stands in for the right channel when the output is mono, so it must hold one
    // full chunk; it is reallocated only when its size differs.
    if (monoScratch.getNumChannels() != 2 || monoScratch.getNumSamples() != maxBlock)
        monoScratch.setSize (2, maxBlock);
    monoScratch.clear();

    // The analyser is prepared for no fewer than 128 samples per block, even when the host's
    // blocks are smaller.
    analyser->prepare (sampleRate, std::max (maxBlock, 128));
    // The engine starts from the parameters' current settings at the latest block tempo, in the
    // host's current offline mode.
    enginePrepare (sampleRate, makeEngineParams(), makePostEqParams(), isNonRealtime());
}

void RoomProcessor::releaseResources()
{
    engineRelease();
}

void RoomProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    // The base class records the flag first, so isNonRealtime agrees with what the engine is then
    // told.
    AudioProcessor::setNonRealtime (isNonRealtime);
    engineSetNonRealtime (isNonRealtime);
}

bool RoomProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    // The output needs at least as many channels as the input: mono to stereo and mono to mono
    // pass, stereo to mono is refused.
    return isMonoOrStereo (in) && isMonoOrStereo (out) && out.size() >= in.size();
}

double RoomProcessor::getTailLengthSeconds() const
{
    return engineTailSeconds();
}

juce::AudioProcessorParameter* RoomProcessor::getBypassParameter() const
{
    return bypassParameter;
}

juce::AudioProcessorEditor* RoomProcessor::createEditor()
{
    return new RoomEditor (*this);
}

void RoomProcessor::updateTempo() noexcept
{
    // Stays false without a play head or position, or when the bpm is missing, not finite or not
    // above 0; the block then reuses the latest usable host tempo, or 120.
    bool fromHost = false;
    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
            {
                lastHostTempoBpm = *bpm;
                fromHost = true;
            }
        }
    }
    blockTempoFromHost.store (fromHost, std::memory_order_relaxed);
    blockTempoBpm.store (lastHostTempoBpm, std::memory_order_relaxed);
}

void RoomProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int in = getTotalNumInputChannels();
    const int out = getTotalNumOutputChannels();
    const int n = buffer.getNumSamples();

    // Repeats the layout rules against the actual counts and requires a prepare, since sampleRate
    // and maxBlock are 0 until prepareToPlay; anything else is silenced rather than processed.
    const bool valid = in >= 1 && in <= 2 && out >= 1 && out <= 2 && out >= in && sampleRate > 0.0
                       && buffer.getNumChannels() >= out && maxBlock > 0;
    if (! valid)
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    // The tempo is stored before the settings are rebuilt, so this block's settings use this
    // block's host tempo.
    updateTempo();
    blockSettings.update (settingsSource, getBlockTempoBpm(), isInputMono(), isOutputMono());
    const EngineParams& engineParams = blockSettings.engine();
    const PostEqParams& postEqParams = blockSettings.postEq();

    // Taken over the input channels before the engine overwrites them in place.
    raisePeak (inputPeak, channelPeak (buffer, in, n));

    // Host blocks longer than the prepared size are split: with maxBlock 512 and n 1000 the engine
    // sees 512, then 488 samples.
    for (int offset = 0; offset < n;)
    {
        const int count = std::min (maxBlock, n - offset);
        float* left = buffer.getWritePointer (0, offset);
        // With a mono output the right channel is the start of scratch channel 1, which fits
        // because count never exceeds maxBlock; its result is discarded.
        float* right = out == 2 ? buffer.getWritePointer (1, offset) : monoScratch.getWritePointer (1);
        // A mono input is duplicated so the engine always receives two channels.
        if (in == 1)
            std::copy (left, left + count, right);
        // Every chunk of the block reuses the same settings and settings version.
        engineProcess (left, right, count, engineParams, postEqParams, blockSettings.version());
        offset += count;
    }

    // Covers only the output channels, so a mono output's scratch channel never reaches the meter.
    raisePeak (outputPeak, channelPeak (buffer, out, n));
}

EngineParams RoomProcessor::makeEngineParams() const noexcept
{
    // Built fresh from the parameter source, not from the per-block cache that processBlock uses.
    return qv::room::makeEngineParams (settingsSource, getBlockTempoBpm(), isInputMono(), isOutputMono());
}

PostEqParams RoomProcessor::makePostEqParams() const noexcept
{
    return qv::room::makePostEqParams (settingsSource);
}

double RoomProcessor::getPredelayMs() const noexcept
{
    return effectivePredelayMs (settingsSource, getBlockTempoBpm());
}

// State: the versioned "UlvenmarkeRoom" tree with the parameter values ("PARAMETERS") and the
// editor's "UI" state (locks, preset index, level range, a loaded user preset); see PluginState.h.
void RoomProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    writeState (parameters, uiState.get(), destData);
}

void RoomProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    readState (data, sizeInBytes, parameters, uiState, *history);
}

juce::String RoomProcessor::getCurrentPresetName() const
{
    return currentPresetName (uiState.get());
}

EditSnapshot RoomProcessor::captureEditSnapshot() const
{
    EditSnapshot snapshot;
    const auto& all = getParameters();

    // Only the first kEditParamCount parameters by index are captured; a parameter that is not
    // ranged keeps the snapshot's default entry.
    for (int i = 0; i < std::min (kEditParamCount, all.size()); ++i)
        if (const auto* p = dynamic_cast<const juce::RangedAudioParameter*> (all.getUnchecked (i)))
            snapshot.values[(size_t) i] = plainValueOf (*p);

    // The index and the user preset are two separate loads, so a write on another thread in
    // between can leave them unpaired.
    snapshot.presetIndex = uiState.getPresetIndex();
    snapshot.userPreset = uiState.getUserPreset();
    return snapshot;
}

void RoomProcessor::restoreEditSnapshot (const EditSnapshot& target, const EditSnapshot& current)
{
    const auto& all = getParameters();

    // Only values that differ from current are set, so one undo step does not notify the host
    // about every parameter.
    for (int i = 0; i < std::min (kEditParamCount, all.size()); ++i)
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (all.getUnchecked (i)))
            if (target.values[(size_t) i] != current.values[(size_t) i])
                setPlainValueNotifyingHost (*p, target.values[(size_t) i]);

    // Both are written when either differs; exchangePresetIndex stores the index as given, without
    // the clamp that UiStateStore::apply uses.
    if (target.presetIndex != current.presetIndex || target.userPreset != current.userPreset)
    {
        uiState.exchangePresetIndex (target.presetIndex);
        uiState.setUserPreset (target.userPreset);
    }
}

void RoomProcessor::acquireAnalyser()
{
    // Several views can share the analyser; only the first acquire switches it on.
    if (analyserUsers == 0)
        analyser->setActive (true);
    ++analyserUsers;
}

void RoomProcessor::releaseAnalyser()
{
    // An unmatched release is ignored, so the count never drops below 0.
    if (analyserUsers < 1)
        return;
    if (--analyserUsers == 0)
        analyser->setActive (false);
}

// ---- Engine link ---------------------------------------------------------------------------

void RoomProcessor::engineSetToneBands (const std::array<EqBandSettings, 3>& toneBands)
{
    engine.setEqBands (toneBands[0], toneBands[1], toneBands[2]);
}

void RoomProcessor::enginePrepare (double rate, const EngineParams& params, const PostEqParams& eq, bool offline)
{
    engine.prepare (rate, params, eq, offline);
}

void RoomProcessor::engineProcess (float* left, float* right, int numSamples, const EngineParams& params,
                                   const PostEqParams& eq, std::uint64_t settingsVersion) noexcept
{
    // The same pointers serve as input and output, so the engine processes the block in place.
    engine.process (left, right, left, right, numSamples, params, eq, settingsVersion);
}

void RoomProcessor::engineRelease()
{
    engine.release();
}

void RoomProcessor::engineSetNonRealtime (bool offline)
{
    engine.setNonRealtime (offline);
}

double RoomProcessor::engineTailSeconds() const
{
    return engine.tailSeconds();
}
} // namespace qv::room

// The framework calls this entry point to create each plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new qv::room::RoomProcessor();
}
