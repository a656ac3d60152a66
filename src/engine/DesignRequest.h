#pragma once

#include "design/RoomDesignRT.h"
#include "settings/EngineParams.h"

#include <cstdint>

namespace qv::room
{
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
