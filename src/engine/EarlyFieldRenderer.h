#pragma once

#include "design/RoomDesignRT.h"
#include "engine/CrossFade.h"
#include "engine/EarlyDiffuser.h"
#include "engine/EarlyLaneKernel.h"
#include "rt/RealtimeLimits.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qv::room
{
// Renders the early reflections: up to 192 lanes, each a fractional delay (cubic Lagrange) read
// from one input channel, a one-pole filter and two gains feeding its capsule's specular sum
// (straight to the output) and scattered sum (through the capsule's diffuser). Lanes are packed
// four to a block of one capsule. A design with the same lanes moving less than 0.002 x rate
// samples glides in place (0.0044 samples per sample, gains and coefficients along a 20 ms raised
// cosine); any other design cross-fades between two lane sets over 40 ms (linear when nothing
// moves by 0.0002 x rate or more, else the sine law with its midpoint at -4.5 dB). A diffuser
// change lets the old diffuser ring out along an 80 ms raised cosine.
class EarlyFieldRenderer
{
public:
    // [preparing thread] Sizes the mirrored history for `historySeconds` and the allpasses for
    // `allpassSeconds` at the rate; allocates and clears everything.
    void prepare (double sampleRate, double historySeconds, double allpassSeconds);

    // [any] Whether the design fits the capacities sized in prepare.
    bool fitsCapacity (const rvb::room::EarlyFieldDesign& design) const noexcept;

    // [preparing thread] Starts the design at once, without a cross-fade, from cleared buffers;
    // false when it does not fit.
    bool loadFirst (const rvb::room::EarlyFieldDesign& design) noexcept;

    // [audio] Offers a new design at a control boundary; one that does not fit is ignored, one
    // that arrives during a cross-fade waits for its end (a later one replaces it).
    void install (const rvb::room::EarlyFieldDesign& design) noexcept;

    // Where a chunk's early field is: the caller's buffers, or the renderer's own block rendered
    // ahead (the caller may change those samples; they stay valid until the next process call).
    struct Output
    {
        float* left;
        float* right;
    };

    // [audio] Renders n <= 128 samples of early field: writes them to earlyL/earlyR, or hands
    // over the block rendered ahead in their place; returns where they are. `flushDenormals` marks
    // a chunk that ends on the renderer's 128-sample grid; the chunk after it may render the lanes
    // and the diffuser for the whole next block (the same output, less work per chunk).
    Output process (const float* inL, const float* inR, float* earlyL, float* earlyR, int n, bool flushDenormals) noexcept;

    // Read-only state for tests and diagnostics.
    int playingLaneCount() const noexcept;
    bool isFading() const noexcept { return fading; }
    bool isLinearFade() const noexcept { return linearFade; }
    bool oldDiffuserRinging() const noexcept { return oldDiffuser >= 0; }
    bool restartIsPending() const noexcept { return restartPending; }
    int historySamples() const noexcept { return bufferLength; }
    long blocksRenderedAhead() const noexcept { return aheadBlocks; }

    // [tests] Lets steady lanes render a grid block's sums at its first chunk (the default), or
    // makes every chunk render its own; the output is the same bit for bit either way.
    void allowRenderAhead (bool allow) noexcept { aheadAllowed = allow; }

private:
    static constexpr int kMaxBlocks = 50;
    static_assert (kMaxBlocks <= 2 * LaneRows::kMaxRows, "a lane set's quads must fit its rows");

    struct LaneBlock
    {
        std::int32_t capsule = 0;
        std::int32_t end[4] {};
        std::int32_t intDelay[4] { 2, 2, 2, 2 };
        float interp[4][4] {}; // weights of the samples at intDelay + 2, + 1, + 0 and - 1
        float b0[4] {}, pole[4] {}, specularGain[4] {}, scatteredGain[4] {};
        bool active[4] {};
        std::uint32_t id[4] {};
        double delay[4] {}, targetDelay[4] {};
        float targetSpecular[4] {}, targetScattered[4] {}, startSpecular[4] {}, startScattered[4] {};
        std::int32_t rampLeft[4] {};
        float targetB0[4] {}, targetPole[4] {}, startB0[4] {}, startPole[4] {};
        bool ramping = false;
    };

    struct LaneSet
    {
        std::array<LaneBlock, kMaxBlocks> blocks {};
        // Block b's four filter states; all blocks' side by side, so they are saved and flushed at once.
        alignas (16) float states[kMaxBlocks][4] {};
        // Block b's steady lanes as the lane kernel reads them (where they read, weights, filters,
        // gains, state and capsule): current for every block that does not ramp (a ramping block's
        // is made when it lands).
        std::array<LaneQuad, kMaxBlocks> quads {};
        // Every block's quad in rows, as the lane kernel runs them while no block ramps; rebuilt
        // at the first such chunk after any quad or the block count changed.
        LaneRows rows {};
        bool rowsCurrent = false;
        std::int32_t minLag = 0; // the shortest lag of the rows' lanes (how far back they all read)
        bool anyRamping = false; // some block glides or ramps: set by a new design, cleared once all have landed
        int blockCount = 0;
        int diffuserIndex = 0;
    };

    struct Sums
    {
        float specular[2][rt::kChunk];
        float scattered[2][rt::kChunk];
    };

    bool loadSet (LaneSet& set, const rvb::room::EarlyFieldDesign& design) noexcept;
    static void setInterp (LaneBlock& b, int k) noexcept;
    void apply (const rvb::room::EarlyFieldDesign& design) noexcept;
    void startCrossFade (const rvb::room::EarlyFieldDesign& design) noexcept;
    void renderSet (LaneSet& set, Sums& sums, int n) noexcept;
    void renderStaticBlocks (LaneSet& set, int first, int count, Sums& sums, int n, bool fresh) noexcept;
    void refreshQuad (LaneSet& set, int block) noexcept;
    static void makeRowsCurrent (LaneSet& set) noexcept;
    bool renderAhead (LaneSet& set, int n) noexcept;
    void dropAhead() noexcept;
    void takeAhead (float* earlyL, float* earlyR, int n) noexcept;
    void renderRampingBlock (LaneBlock& b, float* filterState, Sums& sums, int n) noexcept;
    void runOldTail (const float* in0, const float* in1, float* out0, float* out1, int n) noexcept;
    void flushStates (LaneSet& set) noexcept;
    void writeSums (const float* const (&sums)[2], float* const (&out)[2], int n) const noexcept;

    double sampleRate = 48000.0;
    LaneKernelForm laneForm = LaneKernelForm::plain;
    double jumpThreshold = 96.0;
    double linearThreshold = 9.6;
    double fadeExponent = 1.4949;
    std::vector<float> mirror[2];
    std::vector<float> window;
    std::vector<float> tailWindow; // the old diffuser's gain at each number of samples left
    std::int32_t bufferLength = 0;
    std::int32_t mask = 0;
    std::int32_t writePos = 0;
    std::int32_t predelayCapacity = 1;
    std::int32_t allpassCapacity = 1;
    EarlyDiffuser diffusers[2];
    LaneSet sets[2];
    int currentSet = 0;
    std::int32_t fadeLength = 1;
    CrossFadeTable sineFade; // the sine-law weights of every fade position
    std::int32_t windowLength = 1;
    std::int32_t fadePos = 0;
    bool fading = false, pending = false, linearFade = false, restartPending = false;
    int oldDiffuser = -1;
    std::int32_t tailLeft = 0;
    std::int32_t tailLength = 1;
    rvb::room::EarlyFieldDesign design {};
    rvb::room::EarlyFieldDesign pendingDesign {};
    float scratch[2][rt::kChunk] {};
    LaneRows runRows {}; // a run of steady blocks between ramping ones, built for each chunk

    // Steady lanes that all read far enough back render the whole grid block's sums at its first
    // chunk (one pass of the lane kernel instead of one per chunk); the block's chunks then
    // take their share. An install or a chunk off the block's course first puts the filter states
    // and the diffuser back where a chunk-by-chunk render would have them.
    Sums ahead {};
    // The block's output, its specular sums plus the diffuser's output, while no old diffuser rings
    float aheadTotal[2][rt::kChunk] {};
    bool diffusedAhead = false;
    float aheadStates[kMaxBlocks][4] {};  // the filter states at the block's start
    std::int32_t aheadStart = 0;          // write position of the block's first sample
    std::int32_t aheadUsed = 0, aheadLength = 0; // samples handed out; 0 length: nothing ahead
    std::int32_t gridPhase = 0;           // samples since the last chunk that ended on the grid
    long aheadBlocks = 0;
    bool aheadAllowed = true;
};
} // namespace qv::room
