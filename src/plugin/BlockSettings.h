#pragma once

// Builders of one block's EngineParams and PostEqParams from the parameters' atomic raw values.
// They only read atomics: no allocation, no lock; safe on the audio thread. Each record is a
// snapshot of each field at the moment it was read, not of the whole set.

#include "settings/EngineParams.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace qv::room
{
// The atomic raw values the builders read, looked up once by id.
struct BlockSettingsSource
{
    std::array<const std::atomic<float>*, roomIndex::kCount> room {}; // kRoomParamIds order
    std::array<std::array<const std::atomic<float>*, 7>, kNumPostEqBands> bands {}; // kBandFields order
    const std::atomic<float>* predelaySync = nullptr;
    const std::atomic<float>* predelayNote = nullptr;

    // [message] Looks every value up in the state; asserts that all exist.
    static BlockSettingsSource lookUp (juce::AudioProcessorValueTreeState& state);
};

// A band's defaults before state version 5 (bands 1..3), in the shape of the current defaults.
inline constexpr std::array<EqBandDefaults, 3> kLegacyToneBands { {
    { true, 3, 139.1f, 0.0f, 0.685f, 12.0f },
    { true, 0, 327.1f, -2.5f, 1.087f, 12.0f },
    { true, 2, 7575.3f, -3.14f, 0.71f, 12.0f },
} };

// Effective predelay, unrounded: with sync on, the note's length at the tempo clamped to 0..250 ms,
// otherwise predelay_ms. [any]
double effectivePredelayMs (const BlockSettingsSource& source, double tempoBpm) noexcept;

// [any] Every field is overwritten; the result is on the fixed grid (quantiseEngineParams).
EngineParams makeEngineParams (const BlockSettingsSource& source, double tempoBpm, bool inputMono, bool outputMono) noexcept;

// [any]
PostEqParams makePostEqParams (const BlockSettingsSource& source) noexcept;

// The last block's settings and the raw values they came from: a block whose raw values, tempo and
// mono flags equal the last ones (bit for bit) takes the same settings without rebuilding them.
// Once listening to the parameters, the raw values are read again only after one of them changed,
// so a block without changes costs a flag and three comparisons.
// [audio] update (one owner thread); listenTo and the destructor [message]
class BlockSettingsCache : private juce::AudioProcessorValueTreeState::Listener
{
public:
    BlockSettingsCache() = default;
    ~BlockSettingsCache() override;

    // [message] Listens to every parameter the settings are built from, before any block; the
    // state must outlive the cache.
    void listenTo (juce::AudioProcessorValueTreeState& state);

    void update (const BlockSettingsSource& source, double tempoBpm, bool inputMono, bool outputMono) noexcept;
    const EngineParams& engine() const noexcept { return engineParams; }
    const PostEqParams& postEq() const noexcept { return postEqParams; }
    // Raised by every rebuild (0 before the first): equal versions mean the same settings.
    std::uint64_t version() const noexcept { return builtVersion; }

private:
    // [any thread that sets a parameter, the audio thread included]
    void parameterChanged (const juce::String&, float) override { changed.store (true, std::memory_order_release); }

    static constexpr std::size_t kRawCount = roomIndex::kCount + kNumPostEqBands * 7 + 2;
    std::array<float, kRawCount> raw {};
    double tempo = 0.0;
    bool inMono = false, outMono = false, built = false;
    std::uint64_t builtVersion = 0;
    EngineParams engineParams;
    PostEqParams postEqParams;
    juce::AudioProcessorValueTreeState* listened = nullptr;
    std::atomic<bool> changed { true };

    JUCE_DECLARE_NON_COPYABLE (BlockSettingsCache)
};

// A tone band (1..3, clamped) of the fixed voicing: its legacy row passed through the ranges of the
// matching post<n>_* parameters, then the band rule. [message]
EqBandSettings makeToneBand (juce::AudioProcessorValueTreeState& state, int toneBand);
} // namespace qv::room
