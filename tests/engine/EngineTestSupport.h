#pragma once

#include "design/RoomDesignRT.h"
#include "engine/FloatModes.h"
#include "engine/PostEqHook.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv::room::test
{
// A wet equaliser that only records what the renderer hands it. Allocates nothing while
// recording (the chunk list is reserved up front).
class RecordingHook final : public rvb::room::PostEqHook
{
public:
    RecordingHook() { chunks.reserve (1 << 16); }
    void process (float*, float*, int n) noexcept override
    {
        if (chunks.size() < chunks.capacity())
            chunks.push_back (n);
        allFlushed = allFlushed && ScopedFloatModes::flushDenormalsOn();
    }
    bool isEnabled() const noexcept override { return true; }

    std::vector<int> chunks;
    bool allFlushed = true;
};

// A design that every renderer accepts at `fs`: one direct tap (left to left and right to right)
// of the given gain at `delay` samples, no lanes, a late part that fits a slot but has no taps
// (so it stays silent).
inline std::unique_ptr<rvb::room::RoomDesignRT> makeDesign (double fs, float directGain, std::uint64_t earlyHash,
                                                            double delay = 1.0)
{
    auto d = std::make_unique<rvb::room::RoomDesignRT>();
    d->fs = fs;
    d->valid = true;
    d->early.decorrelationDelay = { { { 1, 2, 3, 4 }, { 1, 2, 3, 5 } } };
    d->early.historySeconds = 0.1;
    d->direct.tapCount = 2;
    for (int c = 0; c < 2; ++c)
    {
        auto& t = d->direct.taps[static_cast<std::size_t> (c)];
        t.capsule = c;
        t.end = c;
        t.delay = delay;
        t.gain = directGain;
    }
    d->earlyHash = earlyHash;
    d->late.lateBufferNeed = 240;
    d->late.diffuserDelay = { { { 16, 24, 38, 58 }, { 17, 27, 41, 61 } } };
    for (int i = 0; i < rvb::room::kFdnLines; ++i)
        d->late.fdnDelay[static_cast<std::size_t> (i)] = 500 + 37 * i;
    return d;
}

inline std::unique_ptr<rvb::room::EarlyDesignRT> makeEarlyDesign (const rvb::room::RoomDesignRT& full)
{
    auto e = std::make_unique<rvb::room::EarlyDesignRT>();
    e->fs = full.fs;
    e->valid = full.valid;
    e->early = full.early;
    e->direct = full.direct;
    e->earlyHash = full.earlyHash;
    e->requestId = full.requestId;
    e->generation = full.generation;
    return e;
}
} // namespace qv::room::test
