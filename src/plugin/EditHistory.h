#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <bitset>
#include <functional>
#include <memory>

namespace qv::room
{
struct UserPreset;

// Number of processor parameters a snapshot holds, in the layout order.
inline constexpr int kEditParamCount = 82;

// One complete editable state of the plug-in: the unit of undo and redo.
struct EditSnapshot
{
    std::array<float, kEditParamCount> values {}; // plain (unnormalised) values
    int presetIndex = 0;                           // -1 user preset or none, 0..11 factory preset
    std::shared_ptr<const UserPreset> userPreset;  // compared by identity, never by content

    // Float equality per value (so a NaN equals nothing), same index, same preset object.
    bool operator== (const EditSnapshot& other) const noexcept;
};

// Whole-state undo and redo built on juce::UndoManager. A step records the snapshots before and
// after one user edit: a change gesture on a parameter or a transaction around a compound change.
// Value changes without either (host automation, state loading) record nothing. A single-parameter
// gesture step less than 500 ms after the previous step on that same parameter joins it.
// Everything runs on the message thread except requestReset.
class EditHistory final : public juce::AudioProcessorParameter::Listener
{
public:
    using CaptureFn = std::function<EditSnapshot()>;
    using RestoreFn = std::function<void (const EditSnapshot& target, const EditSnapshot& current)>;
    using ClockFn = std::function<double()>; // milliseconds

    static constexpr int kUnitsPerStep = 352;
    static constexpr int kMaxUnits = 30000;
    static constexpr int kMinTransactions = 30;
    static constexpr double kMergeWindowMs = 500.0;

    // [message] Registers itself as a listener on every parameter of the processor. An empty clock
    // means juce::Time::getMillisecondCounterHiRes.
    EditHistory (juce::AudioProcessor& processor, CaptureFn capture, RestoreFn restore, ClockFn clock = {});
    ~EditHistory() override;

    void parameterValueChanged (int, float) override {}
    // [message] Gesture callbacks from other threads are ignored.
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // [message] Opens or nests a transaction; the outermost end records the step.
    void beginTransaction();
    void endTransaction();

    // [message] True while any parameter gesture or a transaction is open.
    bool isEditOpen() const noexcept { return gestures.any() || depth > 0; }

    // [any] Clears the history now on the message thread, otherwise before the next operation.
    void requestReset();
    // [message] Consumes a pending reset.
    void applyPendingReset();

    // [message] Undo and redo are refused (false) while an edit is open.
    bool undo();
    bool redo();
    bool canUndo();
    bool canRedo();

    // [message] Makes the next step start a new transaction (used by explicit operations).
    void clearMergeable() noexcept { lastMergeable = false; }

    // [message] Replaces the clock; tests drive merging with it.
    void setClock (ClockFn newClock) { clock = std::move (newClock); }

    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    // While one exists, gestures and transactions are ignored, so the parameter changes made by
    // undo, redo and A/B never open edits of their own.
    class ScopedSuspend
    {
    public:
        explicit ScopedSuspend (EditHistory& h) : history (h) { ++history.suspendCount; }
        ~ScopedSuspend() { --history.suspendCount; }
        ScopedSuspend (const ScopedSuspend&) = delete;
        ScopedSuspend& operator= (const ScopedSuspend&) = delete;

    private:
        EditHistory& history;
    };

private:
    void captureBefore();
    void commit();
    void clearNow();
    double now() const;

    juce::AudioProcessor& processor;
    CaptureFn capture;
    RestoreFn restore;
    ClockFn clock;
    juce::UndoManager undoManager { kMaxUnits, kMinTransactions };
    std::bitset<kEditParamCount> gestures;
    int depth = 0;
    int suspendCount = 0;
    EditSnapshot before;
    std::atomic<bool> resetPending { false };
    bool lastMergeable = false;
    bool openedByTransaction = false;
    int lastIndex = -1;
    double lastTimeMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (EditHistory)
};
} // namespace qv::room
