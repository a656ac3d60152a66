/*
 * Connects the editor to RoomProcessor. The constructor keeps the ranged parameters and listens to
 * each one. A change from any thread triggers an async update, which becomes one onChange on the
 * message thread. Coalesced edits keep one history transaction open until a 300 ms one-shot timer
 * closes it. Undo, redo, A/B, preset loads and saves close it first, so that open step cannot
 * absorb their change. GestureScope holds a transaction and change gestures for its own lifetime.
 */
#include "ui/RoomBridge.h"

#include "design/RoomAcoustics.h"
#include "plugin/FactoryPresets.h"
#include "plugin/ParameterIds.h"
#include "plugin/PresetTree.h"
#include "plugin/RoomProcessor.h"

#include <cmath>

namespace qv::room::ui
{
RoomBridge::RoomBridge (RoomProcessor& p)
    : processor (p), coalesceTimer ([this] { coalesceTimerExpired(); })
{
    // Only ranged parameters are kept: the others are not listened to and are not checked by
    // isModifiedFromPreset.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            parameters.push_back (ranged);

    for (auto* parameter : parameters)
        parameter->addListener (this);
}

RoomBridge::~RoomBridge()
{
    // The timer is stopped first so it cannot fire during teardown. Any open step is then ended,
    // which still calls onChange, and a queued async update is cancelled before the listeners are
    // removed.
    coalesceTimer.stop();
    closeCoalescedEdit();
    cancelPendingUpdate();
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

void RoomBridge::notify()
{
    if (onChange)
        onChange();
}

void RoomBridge::parameterValueChanged (int, float)
{
    // Triggered only while a MessageManager exists; repeated triggers before the callback collapse
    // into one handleAsyncUpdate.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        triggerAsyncUpdate();
}

void RoomBridge::handleAsyncUpdate()
{
    notify();
}

juce::RangedAudioParameter* RoomBridge::getParameter (const juce::String& id) const
{
    return processor.getValueTreeState().getParameter (id);
}

float RoomBridge::getParameterValue (const juce::String& id) const
{
    // Stored normalised, returned as the plain value; an unknown id reads 0.
    if (auto* p = getParameter (id))
        return p->convertFrom0to1 (p->getValue());
    return 0.0f;
}

float RoomBridge::getParameterDefault (const juce::String& id) const
{
    if (auto* p = getParameter (id))
        return p->convertFrom0to1 (p->getDefaultValue());
    return 0.0f;
}

void RoomBridge::setParameterValue (const juce::String& id, float v)
{
    auto* p = getParameter (id);
    if (p == nullptr)
        return;

    // The range's own snap function, or its interval, then the range's ends.
    v = p->getNormalisableRange().snapToLegalValue (v);
    const float current = p->getValue();
    const float n = p->convertTo0to1 (v);
    // The plain value read back from a skewed or logarithmic range can land one step off its own
    // normalised value: the value the parameter already has is left alone either way.
    if (n == current || v == p->convertFrom0to1 (current))
        return;
    // The host receives the normalised value.
    p->setValueNotifyingHost (n);
}

void RoomBridge::beginCoalescedEdit()
{
    // Only the first call of a burst opens a transaction; later calls only restart the timer.
    // Example: edits at 0, 200 and 450 ms form one undo step, which closes at 750 ms.
    if (! coalescing)
    {
        processor.getHistory().beginTransaction();
        coalescing = true;
    }
    coalesceTimer.start (kCoalesceMs);
}

void RoomBridge::closeCoalescedEdit()
{
    coalesceTimer.stop();
    if (! coalescing)
        return;

    coalescing = false;
    processor.getHistory().endTransaction();
    // Tells the views that the open step has become a normal undo entry.
    notify();
}

void RoomBridge::coalesceTimerExpired()
{
    closeCoalescedEdit();
}

void RoomBridge::undo()
{
    closeCoalescedEdit();
    if (processor.undo())
        notify();
}

void RoomBridge::redo()
{
    closeCoalescedEdit();
    if (processor.redo())
        notify();
}

bool RoomBridge::canUndo()
{
    // An open coalesced step counts as undoable, and redo reads as unavailable, matching undo and
    // redo, which close the step first.
    return coalescing || processor.canUndo();
}

bool RoomBridge::canRedo()
{
    return ! coalescing && processor.canRedo();
}

void RoomBridge::copyAb()
{
    closeCoalescedEdit();
    processor.copyAb();
    notify();
}

void RoomBridge::toggleAb()
{
    closeCoalescedEdit();
    // changeCounter counts wholesale state replacements: A/B toggles and preset loads.
    // getChangeCounter exposes it.
    ++changeCounter;
    processor.toggleAb();
    notify();
}

int RoomBridge::getNumFactoryPresets() const noexcept
{
    return kNumFactoryPresets;
}

juce::String RoomBridge::getFactoryPresetName (int index) const
{
    if (index < 0 || index >= kNumFactoryPresets)
        return {};
    return kFactoryPresets[(size_t) index].name;
}

void RoomBridge::loadFactoryPreset (int index)
{
    if (index < 0 || index >= kNumFactoryPresets)
        return;

    closeCoalescedEdit();
    ++changeCounter;
    processor.loadFactoryPreset (index);
    notify();
}

juce::Result RoomBridge::loadUserPreset (const juce::File& file)
{
    closeCoalescedEdit();
    auto result = processor.loadUserPreset (file);
    if (result.wasOk())
    {
        // Only a successful load bumps the counter and calls onChange; a failed one just returns
        // its Result.
        ++changeCounter;
        notify();
    }
    return result;
}

juce::Result RoomBridge::saveUserPreset (const juce::File& folder, const juce::String& name, bool replaceConfirmed,
                                         const juce::MemoryBlock* expectedBytes)
{
    closeCoalescedEdit();
    auto result = processor.saveUserPreset (folder, name, replaceConfirmed, expectedBytes);
    // A successful save notifies but leaves changeCounter alone.
    if (result.wasOk())
        notify();
    return result;
}

int RoomBridge::getPresetIndex() const
{
    return processor.getUiState().presetIndex;
}

bool RoomBridge::isModifiedFromPreset() const
{
    const auto ui = processor.getUiState();
    const auto skipped = [&ui] (const juce::String& id) {
        // Bypass is never compared. The mix percentage is skipped only while the mix lock is on.
        return id == ids::kBypass || (ui.mixLock && id == ids::kMixPct);
    };

    // With a user preset, only ids stored in the preset are compared; parameters the preset omits,
    // or ids with no parameter, are ignored.
    if (ui.presetIndex == -1 && ui.userPreset != nullptr)
    {
        for (const auto& [id, stored] : ui.userPreset->values)
        {
            if (skipped (id))
                continue;
            if (auto* p = getParameter (id))
            {
                // The round trip through the plain value snaps the current value the same way the
                // stored plain value is converted. Both are compared normalised, within 1e-5.
                const float c = p->convertTo0to1 (p->convertFrom0to1 (p->getValue()));
                const float d = p->convertTo0to1 (stored);
                if (std::abs (c - d) > kPresetTolerance)
                    return true;
            }
        }
        return false;
    }

    // Any other index, such as -1 with no user preset, counts as modified.
    if (ui.presetIndex < 0 || ui.presetIndex >= kNumFactoryPresets)
        return true;

    const auto row = factoryPresetValues (kFactoryPresets[(size_t) ui.presetIndex]);
    for (auto* p : parameters)
    {
        const auto id = p->getParameterID();
        if (skipped (id))
            continue;

        // A factory row may list only some ids; a parameter it omits is expected at its default.
        float expected = p->getDefaultValue();
        for (const auto& [rowId, value] : row)
            if (id == rowId)
                expected = p->convertTo0to1 (value);

        // Unlike the user-preset path, the raw normalised value is compared here, with no round
        // trip.
        if (std::abs (p->getValue() - expected) > kPresetTolerance)
            return true;
    }
    return false;
}

UiState RoomBridge::getUiState() const
{
    return processor.getUiState();
}

bool RoomBridge::isMixLocked() const
{
    return processor.getUiState().mixLock;
}

// The locks and the level range live in the plug-in state but outside the parameters: a host that
// is not told would close a project whose only change is one of them without asking to save.
void RoomBridge::applyUiState (const UiState& ui)
{
    // Both sides are read back from the processor, so the comparison sees what was stored, not
    // what was asked for.
    const auto before = processor.getUiState();
    processor.applyUiState (ui);
    const auto after = processor.getUiState();
    if (before.mixLock != after.mixLock || before.sourceLock != after.sourceLock || before.levelRangeDb != after.levelRangeDb)
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void RoomBridge::setMixLock (bool on)
{
    auto ui = processor.getUiState();
    ui.mixLock = on;
    applyUiState (ui);
    notify();
}

void RoomBridge::setSourceLock (bool on)
{
    auto ui = processor.getUiState();
    ui.sourceLock = on;
    applyUiState (ui);
    notify();
}

void RoomBridge::setLevelRange (float db)
{
    auto ui = processor.getUiState();
    ui.levelRangeDb = db;
    // Unlike the two lock setters, this does not call onChange.
    applyUiState (ui);
}

void RoomBridge::setAnalyserActive (bool on)
{
    if (on)
        processor.acquireAnalyser();
    else
        processor.releaseAnalyser();
}

bool RoomBridge::pullDisplayFrame (qv::analysis::DisplayFrame& frame)
{
    // Asks the analyser to pull 8 hops, then reports whether a frame could be copied.
    processor.getAnalyser().pull (kAnalysisHopsPerPull);
    return processor.getAnalyser().copyFrame (frame);
}

double RoomBridge::getSampleRate() const
{
    const double rate = processor.getEditorSampleRate();
    // A rate of zero or less falls back to 48 kHz.
    return rate > 0.0 ? rate : kFallbackSampleRate;
}

RoomParams RoomBridge::getRoomParams() const
{
    return qv::rvb::room::design::cp::makeCaseDef (processor.makeEngineParams()).params;
}

GestureScope::GestureScope (RoomBridge& b, std::initializer_list<const char*> ids) : bridge (b)
{
    open (std::vector<juce::String> (ids.begin(), ids.end()));
}

GestureScope::GestureScope (RoomBridge& b, std::vector<juce::String> ids) : bridge (b)
{
    open (ids);
}

void GestureScope::open (const std::vector<juce::String>& ids)
{
    // The transaction opens before any gesture. Unknown ids are skipped, so the destructor ends
    // only the gestures that were begun.
    bridge.processor.getHistory().beginTransaction();
    for (const auto& id : ids)
        if (auto* p = bridge.getParameter (id))
        {
            opened.push_back (p);
            p->beginChangeGesture();
        }
}

GestureScope::~GestureScope()
{
    for (auto* p : opened)
        p->endChangeGesture();
    bridge.processor.getHistory().endTransaction();
    bridge.notify();
}

double naturalDecayOf (const RoomParams& p)
{
    namespace design = qv::rvb::room::design;
    const auto box = design::makeRoomBox (p.widthM, p.depthM, p.heightM);
    const double a = design::surfaceMaterial (p.surface).absorption;
    // Example: a volume of 320 m³, a surface of 304 m² and a = 0.2 give 51.52 / (304 × 0.2231) ≈
    // 0.76 s.
    return 0.161 * box.volume / (-box.surfaceArea * std::log (1.0 - a));
}
} // namespace qv::room::ui
