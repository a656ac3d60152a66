#pragma once

#include "engine/RoomEngineHost.h"
#include "engine/WetTap.h"
#include "engine/analyser/SpectrumAnalyser.h"
#include "plugin/ABComparison.h"
#include "plugin/BlockSettings.h"
#include "plugin/EditHistory.h"
#include "settings/EngineParams.h"
#include "plugin/UiState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace qv::room
{
// The plug-in's audio processor: owns the 82 parameters ("PARAMETERS" state), turns every host
// block into one EngineParams and one PostEqParams and hands the audio to the engine in pieces no
// longer than the prepared block size. Starts no thread and no timer of its own.
class RoomProcessor final : public juce::AudioProcessor
{
public:
    RoomProcessor();
    ~RoomProcessor() override;

    // [message] (or the host's preparing thread, never during processBlock)
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void setNonRealtime (bool isNonRealtime) noexcept override;

    // [audio] No allocation, no lock.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "QV Room"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    // The system's own bypass, also the host's bypass control (so the wrapper adds none). [any]
    juce::AudioProcessorParameter* getBypassParameter() const override;

    // [any]
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    // The parameters' value-tree state; getParameters stays the framework's parameter list. [any]
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }

    // The editor's stored state (locks, current preset, EQ plot range). [any]
    UiState getUiState() const { return uiState.get(); }
    void applyUiState (const UiState& ui) { uiState.apply (ui); }
    UiStateStore& getUiStateStore() noexcept { return uiState; }
    juce::String getCurrentPresetName() const;

    // Whole-state undo and redo; refused while a gesture or transaction is open. [message]
    bool undo() { return history->undo(); }
    bool redo() { return history->redo(); }
    bool canUndo() { return history->canUndo(); }
    bool canRedo() { return history->canRedo(); }
    EditHistory& getHistory() noexcept { return *history; }

    // A/B comparison; refused (false) while a gesture or transaction is open. [message]
    bool copyAb() { return qv::parameters::copyAb (abState, parameters, *history); }
    bool toggleAb() { return qv::parameters::toggleAb (abState, parameters, *history); }
    bool isAbCurrentA() const noexcept { return abState.currentIsA; }

    // Presets (defined in PresetLoader.cpp and PresetSaver.cpp). Each successful load or save is
    // one undo step. A factory load never fails (the index is clamped) and, off the message
    // thread, opens no undo step; user loads and saves refuse other threads and open edits.
    void loadFactoryPreset (int index);
    juce::Result loadUserPreset (const juce::File& file);
    juce::Result saveUserPreset (const juce::File& folder, const juce::String& name,
                                 bool replacementConfirmed, const juce::MemoryBlock* expectedBytes);

    // The history's snapshot of every parameter's plain value and the current preset. [message]
    EditSnapshot captureEditSnapshot() const;
    // Sets the parameters that differ from `current` (no gestures) and the preset. [message]
    void restoreEditSnapshot (const EditSnapshot& target, const EditSnapshot& current);

    // Largest absolute input / output sample since the last read; reading resets to 0. [message]
    float readInputPeak() noexcept { return inputPeak.exchange (0.0f); }
    float readOutputPeak() noexcept { return outputPeak.exchange (0.0f); }

    // Tempo of the latest block (120 BPM until a host reports one) and whether the host reported
    // a usable tempo in that block. [any]
    double getBlockTempoBpm() const noexcept { return blockTempoBpm.load (std::memory_order_relaxed); }
    bool isBlockTempoFromHost() const noexcept { return blockTempoFromHost.load (std::memory_order_relaxed); }

    // The rate given to the last prepareToPlay, 0 before. [any]
    double getEditorSampleRate() const noexcept { return editorSampleRate.load (std::memory_order_relaxed); }

    // The main buses had one channel at the last prepare. [any]
    bool isInputMono() const noexcept { return inputMono.load (std::memory_order_relaxed); }
    bool isOutputMono() const noexcept { return outputMono.load (std::memory_order_relaxed); }

    // This block's settings from the parameters' current values at the block tempo. [any]
    EngineParams makeEngineParams() const noexcept;
    PostEqParams makePostEqParams() const noexcept;

    // Effective predelay in ms (synced note at the block tempo, or predelay_ms), unrounded. [any]
    double getPredelayMs() const noexcept;

    // The live spectrum of the wet signal: pushed only while at least one view wants it; the
    // views pull and copy frames from the analyser. [message]
    void acquireAnalyser();
    void releaseAnalyser();
    int getAnalyserUserCount() const noexcept { return analyserUsers; }
    SpectrumAnalyser& getAnalyser() noexcept { return *analyser; }

private:
    // Engine link: the processor's only calls into the reverb engine. Until the engine's first
    // prepared design is installed the audio passes through unchanged and the tail is 0.
    void engineSetToneBands (const std::array<EqBandSettings, 3>& toneBands);
    void enginePrepare (double rate, const EngineParams&, const PostEqParams&, bool offline);
    void engineProcess (float* left, float* right, int numSamples, const EngineParams&, const PostEqParams&,
                        std::uint64_t settingsVersion) noexcept;
    void engineRelease();
    void engineSetNonRealtime (bool offline);
    double engineTailSeconds() const;

    void updateTempo() noexcept;

    // Forwards the wet equaliser's signal to the analyser. [audio]
    struct AnalyserTap final : WetTap
    {
        explicit AnalyserTap (SpectrumAnalyser& a) noexcept : analyser (a) {}
        bool isActive() const noexcept override { return analyser.isActive(); }
        void push (int tap, const float* left, const float* right, int numSamples) noexcept override
        {
            const float* channels[2] = { left, right };
            analyser.push (tap, channels, 2, numSamples);
        }
        SpectrumAnalyser& analyser;
    };

    juce::AudioProcessorValueTreeState parameters;
    // Before the engine, so the engine (which holds the tap) goes first.
    std::unique_ptr<SpectrumAnalyser> analyser;
    std::unique_ptr<AnalyserTap> analyserTap;
    int analyserUsers = 0; // message thread only
    RoomEngineHost engine; // after the parameters: destroyed (workers joined) before them
    juce::AudioParameterBool* bypassParameter = nullptr;
    BlockSettingsSource settingsSource; // the atomic raw values of the room, band and predelay parameters
    BlockSettingsCache blockSettings;   // [audio] this block's settings, rebuilt only after a parameter changed

    double lastHostTempoBpm = 120.0;
    std::atomic<double> blockTempoBpm { 120.0 };
    std::atomic<bool> blockTempoFromHost { false };

    juce::AudioBuffer<float> monoScratch;
    double sampleRate = 0.0;
    int maxBlock = 0;
    std::atomic<bool> inputMono { false };
    std::atomic<bool> outputMono { false };
    std::atomic<double> editorSampleRate { 0.0 };
    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };

    UiStateStore uiState;
    qv::parameters::AbState abState;
    std::unique_ptr<EditHistory> history;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoomProcessor)
};
} // namespace qv::room
