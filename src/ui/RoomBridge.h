#pragma once

#include "design/CaseDef.h"
#include "engine/analyser/DisplayFrame.h"
#include "plugin/UiState.h"
#include "ui/Clock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace qv::room
{
class RoomProcessor;
}

namespace qv::room::ui
{
using RoomParams = qv::rvb::room::design::a1::Params;

// The editor's only link to the processor: parameters by id and plain value, change gestures and
// coalesced edits, undo and redo, A/B, presets, the stored UI state, the analyser and the current
// room. Every parameter change, from any thread, reaches the editor as one onChange on the message
// thread per message-loop turn. Message thread, except parameterValueChanged.
class RoomBridge final : private juce::AudioProcessorParameter::Listener, private juce::AsyncUpdater
{
public:
    static constexpr int kCoalesceMs = 300;
    static constexpr int kAnalysisHopsPerPull = 8;
    static constexpr double kFallbackSampleRate = 48000.0;
    static constexpr float kPresetTolerance = 1.0e-5f;

    explicit RoomBridge (RoomProcessor&);
    ~RoomBridge() override;

    // Called after every change that the header or the views must show.
    std::function<void()> onChange;

    // ---- Parameters (ids of the layout; an unknown id is ignored, or reads 0) ----
    juce::RangedAudioParameter* getParameter (const juce::String& id) const;
    float getParameterValue (const juce::String& id) const;
    float getParameterDefault (const juce::String& id) const;
    // Snaps to the range's legal values and sets the value when it differs; no gesture of its own.
    void setParameterValue (const juce::String& id, float plainValue);
    const std::vector<juce::RangedAudioParameter*>& getParameters() const noexcept { return parameters; }

    // Opens (or extends by 300 ms) one undo step for a burst of key, wheel or accessibility edits.
    void beginCoalescedEdit();
    void closeCoalescedEdit();
    bool isCoalescing() const noexcept { return coalescing; }

    // ---- Edit history, A/B, presets ----
    void undo();
    void redo();
    bool canUndo();
    bool canRedo();
    void copyAb();
    void toggleAb();
    int getNumFactoryPresets() const noexcept;
    juce::String getFactoryPresetName (int index) const;
    void loadFactoryPreset (int index);
    juce::Result loadUserPreset (const juce::File&);
    juce::Result saveUserPreset (const juce::File& folder, const juce::String& name, bool replaceConfirmed,
                                 const juce::MemoryBlock* expectedBytes);
    int getPresetIndex() const;
    bool isModifiedFromPreset() const;

    // ---- Stored UI state, analyser, room, processor ----
    UiState getUiState() const;
    bool isMixLocked() const;
    // Each tells the host that the state changed (outside the parameters) when the value changed.
    void setMixLock (bool);
    void setSourceLock (bool);
    void setLevelRange (float db);
    // Calls must pair: true acquires the analyser, false releases it.
    void setAnalyserActive (bool);
    bool pullDisplayFrame (qv::analysis::DisplayFrame&);
    double getSampleRate() const;
    RoomParams getRoomParams() const;
    RoomProcessor& getProcessor() const noexcept { return processor; }
    int getChangeCounter() const noexcept { return changeCounter; }

private:
    friend class GestureScope;

    // [any] Only flags the asynchronous update.
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;
    void coalesceTimerExpired();
    void notify();
    // Stores the UI state and tells the host when a saved field changed.
    void applyUiState (const UiState&);

    RoomProcessor& processor;
    int changeCounter = 0;
    std::vector<juce::RangedAudioParameter*> parameters;
    bool coalescing = false;
    OneShotTimer coalesceTimer;

    JUCE_DECLARE_NON_COPYABLE (RoomBridge)
};

// One undo step with change gestures over a list of parameters: opened on construction (transaction
// first, then the gestures in the given order), closed on destruction (gestures ended in the same
// order, then the transaction, then onChange). Views keep one across events in a unique_ptr.
class GestureScope
{
public:
    GestureScope (RoomBridge&, std::initializer_list<const char*> ids);
    GestureScope (RoomBridge&, std::vector<juce::String> ids);
    ~GestureScope();

    GestureScope (const GestureScope&) = delete;
    GestureScope& operator= (const GestureScope&) = delete;

private:
    void open (const std::vector<juce::String>& ids);

    RoomBridge& bridge;
    std::vector<juce::RangedAudioParameter*> opened;
};

// The room's natural reverberation time by Eyring: 0.161 V / (-S ln(1 - a)), in seconds, with the
// surface's mean absorption a. No clamp. [any]
double naturalDecayOf (const RoomParams&);
} // namespace qv::room::ui
