#pragma once

// The ids of the 82 parameters. Every part of the system names a parameter by its id; band ids are
// built by bandParamId. The order of kAllParamIds is the host's index order.

#include <juce_core/juce_core.h>

#include <array>

namespace qv::room
{
namespace ids
{
inline constexpr const char* kRoomWidthM = "room_width_m";
inline constexpr const char* kRoomDepthM = "room_depth_m";
inline constexpr const char* kRoomHeightM = "room_height_m";
inline constexpr const char* kDecayS = "decay_s";
inline constexpr const char* kLowDecayX = "low_decay_x";
inline constexpr const char* kSurfaces = "surfaces";
inline constexpr const char* kDiffusionPct = "diffusion_pct";
inline constexpr const char* kPredelayMs = "predelay_ms";
inline constexpr const char* kSourceXM = "source_x_m";
inline constexpr const char* kSourceYM = "source_y_m";
inline constexpr const char* kSourceHeightM = "source_height_m";
inline constexpr const char* kSourceWidthM = "source_width_m";
inline constexpr const char* kListenerXM = "listener_x_m";
inline constexpr const char* kListenerYM = "listener_y_m";
inline constexpr const char* kListenerHeightM = "listener_height_m";
inline constexpr const char* kListenerMic = "listener_mic";
inline constexpr const char* kDistanceLaw = "distance_law";
inline constexpr const char* kEarlyLateDb = "early_late_db";
inline constexpr const char* kStereoPct = "stereo_pct";
inline constexpr const char* kDirectDb = "direct_db";
inline constexpr const char* kMixPct = "mix_pct";
inline constexpr const char* kOutputDb = "output_db";
inline constexpr const char* kBypass = "bypass";
inline constexpr const char* kPostEqOn = "post_eq_on";
inline constexpr const char* kPredelaySync = "predelay_sync";
inline constexpr const char* kPredelayNote = "predelay_note";

// Band fields, in the order the processor reads them.
inline constexpr const char* kBandOn = "on";
inline constexpr const char* kBandType = "type";
inline constexpr const char* kBandFreqHz = "freq_hz";
inline constexpr const char* kBandGainDb = "gain_db";
inline constexpr const char* kBandQ = "q";
inline constexpr const char* kBandSlopeDb = "slope_db";
inline constexpr const char* kBandBypass = "bypass";
} // namespace ids

inline constexpr int kNumParameters = 82;
inline constexpr int kNumEqBands = 8;

// Rows 1..24 of the layout: the room, output and switch parameters, in layout order.
inline constexpr std::array<const char*, 24> kRoomParamIds {
    ids::kRoomWidthM,   ids::kRoomDepthM,    ids::kRoomHeightM,      ids::kDecayS,
    ids::kLowDecayX,    ids::kSurfaces,      ids::kDiffusionPct,     ids::kPredelayMs,
    ids::kSourceXM,     ids::kSourceYM,      ids::kSourceHeightM,    ids::kSourceWidthM,
    ids::kListenerXM,   ids::kListenerYM,    ids::kListenerHeightM,  ids::kListenerMic,
    ids::kDistanceLaw,  ids::kEarlyLateDb,   ids::kStereoPct,        ids::kDirectDb,
    ids::kMixPct,       ids::kOutputDb,      ids::kBypass,           ids::kPostEqOn
};

// Index of each id in kRoomParamIds.
namespace roomIndex
{
enum : int
{
    kWidthM, kDepthM, kHeightM, kDecayS, kLowDecayX, kSurfaces, kDiffusionPct, kPredelayMs,
    kSourceXM, kSourceYM, kSourceHeightM, kSourceWidthM, kListenerXM, kListenerYM, kListenerHeightM,
    kListenerMic, kDistanceLaw, kEarlyLateDb, kStereoPct, kDirectDb, kMixPct, kOutputDb, kBypass,
    kPostEqOn, kCount
};
} // namespace roomIndex
static_assert (roomIndex::kCount == static_cast<int> (kRoomParamIds.size()));

// The seven fields of a band in the processor's read order (on, type, freq_hz, gain_db, q,
// slope_db, bypass).
inline constexpr std::array<const char*, 7> kBandFields {
    ids::kBandOn, ids::kBandType, ids::kBandFreqHz, ids::kBandGainDb, ids::kBandQ, ids::kBandSlopeDb, ids::kBandBypass
};

// "post" + band number (1..8, decimal) + "_" + field, e.g. bandParamId (4, "freq_hz") is
// "post4_freq_hz". [any]
inline juce::String bandParamId (int band, const juce::String& field)
{
    return "post" + juce::String (band) + "_" + field;
}

// All 82 ids in layout (host index) order. [any]
inline const std::array<juce::String, kNumParameters>& allParamIds()
{
    static const auto list = [] {
        std::array<juce::String, kNumParameters> out;
        int i = 0;
        for (const auto* id : kRoomParamIds)
            out[(size_t) i++] = id;
        for (int band = 1; band <= kNumEqBands; ++band)
            for (const auto* field : { ids::kBandOn, ids::kBandType, ids::kBandFreqHz, ids::kBandGainDb, ids::kBandQ, ids::kBandSlopeDb })
                out[(size_t) i++] = bandParamId (band, field);
        for (int band = 1; band <= kNumEqBands; ++band)
            out[(size_t) i++] = bandParamId (band, ids::kBandBypass);
        out[(size_t) i++] = ids::kPredelaySync;
        out[(size_t) i++] = ids::kPredelayNote;
        jassert (i == kNumParameters);
        return out;
    }();
    return list;
}
} // namespace qv::room
