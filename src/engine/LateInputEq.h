#pragma once

#include "design/RoomDesignRT.h"

#include <array>
#include <cstdint>

namespace qv::room
{
// The late input equaliser: up to ten state-variable stages on mid and on side. A new stage set
// first runs silently beside the old one for the warm-up (40 ms, so its states settle), then the
// two cross-fade with a raised-cosine over 20 ms; a set offered meanwhile waits its turn.
// Audio thread only, apart from prepare.
class LateInputEq
{
public:
    static constexpr int kMaxStages = rvb::room::kMaxEqStages;
    using Stage = rvb::room::SvfStage;

    // [preparing thread] Fixes the warm-up and fade lengths for the rate, and picks the AVX or
    // plain form of the steady run (the same bits either way).
    void prepare (double sampleRate) noexcept;

    // [audio] Fresh load: the stage count is fixed here (the larger design count, at most 10),
    // all sets take the design's stages, states zero, steady.
    void loadFresh (const Stage* mid, int midCount, const Stage* side, int sideCount) noexcept;

    // [audio] The offered stages equal the latest set (queued, else next, else current) on all
    // eight design values. A design with more stages than this chain holds never matches: it
    // cannot be loaded here.
    bool matches (const Stage* mid, int midCount, const Stage* side, int sideCount) const noexcept;

    // [audio] Offers new stage sets; stages beyond the design's count are identity stages. A
    // design with more stages than the chain holds leaves the stages unchanged.
    void update (const Stage* mid, int midCount, const Stage* side, int sideCount) noexcept;

    // [audio] In place, n <= 128; every sample comes out within the call (only for a chain that
    // holds none in flight: after a carrying call, earlier samples would come out too).
    void process (float* mid, float* side, int n, bool flushDenormals) noexcept
    {
        process (mid, side, n, flushDenormals, false);
    }

    // [audio] In place, n <= 128, with room for n + kMaxStages - 1 samples. With `mayCarry`, the
    // steady AVX chain may keep up to stageCount() - 1 samples in flight to the next call instead
    // of draining its pipeline of stages at the chunk's end: then the output lags the input by
    // the samples in flight. Returns the samples written (those in flight before the call first,
    // then the call's own, in order): n plus inFlight() before the call minus inFlight() after.
    int process (float* mid, float* side, int n, bool flushDenormals, bool mayCarry) noexcept;

    // Samples that entered the chain and have not come out yet.
    int inFlight() const noexcept { return carried; }

    // [audio] Zeroes every state and drops the samples in flight; a change-over in progress goes on.
    void resetStates() noexcept;

    bool changing() const noexcept { return mode != Mode::steady || queuedPending; }
    int stageCount() const noexcept { return stages; }

    static Stage identity() noexcept { return Stage {}; }

private:
    enum class Mode { steady, warming, fading };
    struct Set
    {
        std::array<Stage, kMaxStages> mid {};
        std::array<Stage, kMaxStages> side {};
    };

    void fill (Set& set, const Stage* mid, int midCount, const Stage* side, int sideCount) const noexcept;
    // Mid and side of one set, in place.
    static void runOne (Set& set, int count, float* mid, float* side, int n) noexcept;
    // The same as runOne, four stages of mid and side to a register, starting with the samples
    // in flight; with `drain` every sample comes out, otherwise up to count - 1 stay in flight.
    // Returns the samples written.
    int runOneAvx (Set& set, int count, float* mid, float* side, int n, bool drain) noexcept;
    // Both sets on the same input: `now` in place, `coming` into nextMid/nextSide.
    static void runBoth (Set& now, Set& coming, int count, float* mid, float* side, float* nextMid, float* nextSide,
                         int n) noexcept;
    void processPart (float* mid, float* side, int n) noexcept;
    // The grid's flush of the current and coming sets' states.
    void flushAll() noexcept;

    std::array<Set, 3> sets {};
    int current = 0, next = 1, queued = 2;
    int stages = 0;
    bool useAvx = false;
    Mode mode = Mode::steady;
    bool queuedPending = false;
    int warmRemaining = 0;
    int warmLength = 0;
    int fadePosition = 0;
    int fadeLength = 1;

    // The steady AVX chain's pipeline between calls: stage k has taken every sample but the last
    // min(k, carried) that entered, and carriedOut holds each stage's latest output.
    int carried = 0;
    // Stages flushFrom .. stageCount() - 1 still owe the grid's flush of their states, each due
    // after the step that takes their last sample of that chunk (0: none owed).
    int flushFrom = 0;
    // A change-over started while samples were in flight: the coming set takes the current
    // set's states again once those samples are out.
    bool refreshComing = false;
    alignas (32) float carriedOut[(kMaxStages + 3) / 4][8] {};
};
} // namespace qv::room
