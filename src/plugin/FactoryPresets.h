#pragma once

#include "plugin/ParameterIds.h"

#include <array>
#include <cstddef>
#include <utility>

namespace qv::room
{
// One factory room: the room, its surfaces, the positions and the mix. Every other parameter of a
// factory preset is its default. Plain values in the parameters' units.
struct FactoryPreset
{
    const char* name;
    float roomWidthM, roomDepthM, roomHeightM, decayS;
    int surfaces; // choice index: 0 Timber, 1 Plaster, 2 Masonry, 3 Treated
    float diffusionPct, predelayMs;
    float sourceXM, sourceYM, sourceHeightM, sourceWidthM;
    float listenerXM, listenerYM, listenerHeightM;
    float mixPct;
};

namespace detail
{
constexpr FactoryPreset withMix (FactoryPreset room, const char* name, float mixPct)
{
    room.name = name;
    room.mixPct = mixPct;
    return room;
}

inline constexpr FactoryPreset kWoodRoom { "Wood Room", 6.0f, 7.0f, 3.0f, 0.8f, 0, 40.0f, 0.0f,
                                           -0.324f, 5.676f, 1.5f, 1.0f, 0.54f, 2.476f, 1.62f, 25.0f };
inline constexpr FactoryPreset kVocalBooth { "Vocal Booth", 2.4f, 2.2f, 2.4f, 0.28f, 3, 60.0f, 0.0f,
                                             0.0912f, 1.4344f, 1.11f, 0.0f, 0.228f, 0.7014119f, 1.245f, 15.0f };
inline constexpr FactoryPreset kDrumRoom { "Drum Room", 8.0f, 7.0f, 3.6f, 1.1f, 2, 35.0f, 0.0f,
                                           -0.444f, 5.676f, 1.8f, 1.6f, -1.036f, 1.58f, 1.95f, 27.0f };
inline constexpr FactoryPreset kLiveRoom { "Live Room", 11.0f, 9.0f, 4.2f, 1.4f, 0, 50.0f, 0.0f,
                                           -0.624f, 7.356f, 2.1f, 1.4f, 1.04f, 2.82f, 2.28f, 22.0f };
inline constexpr FactoryPreset kChamber { "Chamber", 4.5f, 7.5f, 5.0f, 2.2f, 1, 30.0f, 12.0f,
                                          0.0f, 6.165f, 2.5f, 1.0f, 0.0f, 1.335f, 2.72f, 22.0f };
inline constexpr FactoryPreset kSmallHall { "Small Hall", 14.0f, 20.0f, 8.0f, 2.0f, 1, 60.0f, 15.0f,
                                            0.0f, 17.372f, 4.0f, 2.5f, 0.0f, 6.12f, 4.37f, 22.0f };
} // namespace detail

// Six rooms, then the same rooms with a mix for an insert or a send. Row 0 equals the parameter
// defaults. The names are also the current preset names the header shows.
inline constexpr std::array<FactoryPreset, 12> kFactoryPresets { {
    detail::kWoodRoom, detail::kVocalBooth, detail::kDrumRoom, detail::kLiveRoom, detail::kChamber,
    detail::kSmallHall,
    detail::withMix (detail::kWoodRoom, "Wood Room [Insert]", 15.0f),
    detail::withMix (detail::kVocalBooth, "Vocal Booth [Insert]", 10.0f),
    detail::withMix (detail::kDrumRoom, "Drum Room [Insert]", 20.0f),
    detail::withMix (detail::kLiveRoom, "Live Room [Send]", 100.0f),
    detail::withMix (detail::kChamber, "Chamber [Send]", 100.0f),
    detail::withMix (detail::kSmallHall, "Small Hall [Send]", 100.0f),
} };

// The row's values by parameter id, in layout order (the mix last). [any]
constexpr std::array<std::pair<const char*, float>, 15> factoryPresetValues (const FactoryPreset& r) noexcept
{
    return { { { ids::kRoomWidthM, r.roomWidthM }, { ids::kRoomDepthM, r.roomDepthM },
               { ids::kRoomHeightM, r.roomHeightM }, { ids::kDecayS, r.decayS },
               { ids::kSurfaces, static_cast<float> (r.surfaces) }, { ids::kDiffusionPct, r.diffusionPct },
               { ids::kPredelayMs, r.predelayMs }, { ids::kSourceXM, r.sourceXM },
               { ids::kSourceYM, r.sourceYM }, { ids::kSourceHeightM, r.sourceHeightM },
               { ids::kSourceWidthM, r.sourceWidthM }, { ids::kListenerXM, r.listenerXM },
               { ids::kListenerYM, r.listenerYM }, { ids::kListenerHeightM, r.listenerHeightM },
               { ids::kMixPct, r.mixPct } } };
}

// Factory indices outside 0..11 mean the nearest row. [any]
constexpr int clampFactoryPresetIndex (int index) noexcept
{
    return index < 0 ? 0 : (index >= static_cast<int> (kFactoryPresets.size()) ? static_cast<int> (kFactoryPresets.size()) - 1 : index);
}

// The name of the row at the clamped index. [any]
constexpr const char* factoryPresetName (int index) noexcept
{
    return kFactoryPresets[static_cast<std::size_t> (clampFactoryPresetIndex (index))].name;
}
} // namespace qv::room
