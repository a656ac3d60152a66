#pragma once

#include <atomic>
#include <cmath>
#include <memory>

#include <juce_core/juce_core.h>

namespace qv::room
{
struct UserPreset;

inline constexpr int kNumFactoryPresets = 12;
inline constexpr float kDefaultLevelRangeDb = 12.0f;

// The editor's small state that travels with the plug-in state.
struct UiState
{
    bool mixLock = false;                         // preset loads leave mix_pct alone
    bool sourceLock = false;                      // applied by the editor; only stored here
    int presetIndex = 0;                          // -1 user preset or none, 0..11 factory preset
    float levelRangeDb = kDefaultLevelRangeDb;    // the EQ plot's level range
    std::shared_ptr<const UserPreset> userPreset; // meaningful only with index -1
};

// The processor's stored UI state. Every field is its own atomic, so any thread may read or write
// it (hosts save and restore state from any thread); a read of all fields is not one snapshot.
class UiStateStore
{
public:
    // [any] A copy of the five fields.
    UiState get() const
    {
        UiState s;
        s.mixLock = mixLock.load();
        s.sourceLock = sourceLock.load();
        s.presetIndex = presetIndex.load();
        s.levelRangeDb = levelRangeDb.load();
        s.userPreset = userPreset.load();
        return s;
    }

    // [any] Index clamped to -1..11; a preset is kept only with index exactly -1; a level range
    // that is not finite or not above 0 becomes 12 dB.
    void apply (const UiState& s)
    {
        mixLock.store (s.mixLock);
        sourceLock.store (s.sourceLock);
        presetIndex.store (juce::jlimit (-1, kNumFactoryPresets - 1, s.presetIndex));
        userPreset.store (s.presetIndex == -1 ? s.userPreset : std::shared_ptr<const UserPreset> {});
        levelRangeDb.store (std::isfinite (s.levelRangeDb) && s.levelRangeDb > 0.0f ? s.levelRangeDb
                                                                                     : kDefaultLevelRangeDb);
    }

    // [any] Single-field access for the preset loads and the edit history.
    bool isMixLocked() const noexcept { return mixLock.load(); }
    int getPresetIndex() const noexcept { return presetIndex.load(); }
    int exchangePresetIndex (int index) noexcept { return presetIndex.exchange (index); }
    std::shared_ptr<const UserPreset> getUserPreset() const { return userPreset.load(); }
    void setUserPreset (std::shared_ptr<const UserPreset> preset) { userPreset.store (std::move (preset)); }

private:
    std::atomic<bool> mixLock { false };
    std::atomic<bool> sourceLock { false };
    std::atomic<int> presetIndex { 0 };
    std::atomic<float> levelRangeDb { kDefaultLevelRangeDb };
    std::atomic<std::shared_ptr<const UserPreset>> userPreset;
};
} // namespace qv::room
