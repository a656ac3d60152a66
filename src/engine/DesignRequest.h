#pragma once

#include "design/RoomDesignRT.h"

#include <cstdint>

namespace qv::room
{
// The nineteen design fields of one block's settings, in their order: what a design depends on.
struct DesignPart
{
    double widthM = 6.0;
    double depthM = 7.0;
    double heightM = 3.0;
    double decayS = 0.8;
    double lowDecayX = 1.0;
    std::int32_t surface = 0;
    double diffusionPct = 40.0;
    double predelayMs = 0.0;
    double sourceX = 0.44;
    double sourceY = 0.16;
    double sourceZ = 0.5;
    double sourceWidthM = 1.0;
    double listenerX = 0.6;
    double listenerY = 0.66;
    double listenerZ = 0.55;
    std::int32_t mic = 0;
    std::int32_t distanceLaw = 1;
    bool inputMono = false;
    bool outputMono = false;

    // Every double compared with ==, so a field that is not a number never compares equal.
    bool operator== (const DesignPart&) const = default;
};

// One design request, written by the audio thread and read by a worker.
struct DesignRequest
{
    DesignPart design {};
    std::uint64_t requestId = 0;
    std::int32_t generation = 0;
};

// What the full design job fills.
struct FullResult
{
    rvb::room::RoomDesignRT design {};
    bool ok = false;
};

// What the early design job fills.
struct EarlyResult
{
    rvb::room::EarlyDesignRT design {};
    bool ok = false;
};
} // namespace qv::room
