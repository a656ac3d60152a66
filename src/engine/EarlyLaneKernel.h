#pragma once

#include <array>
#include <cstdint>

namespace qv::room
{
// Four steady early lanes of one capsule: what the lane kernel reads and writes.
// An idle lane reads silence with zero weights, pole and gains, so it adds nothing.
struct LaneQuad
{
    // Where each lane reads: from history + ((writePos - lag) & readMask) on, n + 3 samples (the
    // kernel may read up to n + 6, never more than 136).
    const float* history[4] {};
    int lag[4] {}, readMask[4] {};
    float weight[4][4] {};          // weight[t][k]: lane k's weight of its source[i + t], times b0
    float pole[4] {};               // one-pole filter per lane
    float specularGain[4] {}, scatteredGain[4] {};
    float* state = nullptr;         // the four filter states, carried across chunks
    int capsule = 0;                // which sums the lanes add to (0 or 1)

    const float* source (int k, int writePos) const noexcept { return history[k] + ((writePos - lag[k]) & readMask[k]); }
};

// Each capsule's two sums, n samples each. `fresh` sums hold nothing yet: the kernel writes them
// (as if added to +0, so a -0 total becomes +0; a capsule without lanes gets zeros) instead of
// adding to them.
struct LaneSums
{
    float* specular[2] {};
    float* scattered[2] {};
    bool fresh = false;
};

// How the kernel runs: SSE2, AVX, or AVX with fused multiply-adds.
enum class LaneKernelForm
{
    plain,
    avx,
    fused
};

// A row of eight lanes (quads 2r and 2r + 1 of a run, a missing partner silent), laid out as the
// AVX kernel reads it: the lanes' values side by side, so that a chunk loads them without set-up.
struct LaneRow
{
    float weight[4][8] {};          // weight[t][l]: lane l's weight of its source[i + t], times b0
    float pole[8] {}, specularGain[8] {}, scatteredGain[8] {};
    const float* history[8] {};
    std::int32_t lag[8] {}, readMask[8] {};
    float* state[2] {};             // the two quads' filter states; nullptr for a missing partner
    std::int32_t capsule[2] {};     // of the low and high quad (a missing partner takes the last quad's)
};

// Rows of up to 64 quads and the order the kernel runs them in, built once whenever the quads
// change (they keep pointers to the quads' histories and states, not the quads themselves).
struct LaneRows
{
    static constexpr int kMaxRows = 32;

    // `count` rows from `first` whose lanes all add to one capsule, run side by side; or (split)
    // one row whose halves add to different capsules. A capsule's first step writes its partial
    // sums instead of adding to them (fresh).
    struct Step
    {
        std::int16_t first = 0, count = 0;
        bool split = false;
        bool fresh[2] {}; // for a split row: of the low and the high half's capsule
    };

    std::array<LaneRow, kMaxRows> row {};
    std::array<Step, kMaxRows> step {};
    int rowCount = 0, stepCount = 0;
    bool used[2] {}; // which capsules have lanes
};

// [any] Builds the rows of `count` (at most 64) quads.
void buildLaneRows (const LaneQuad* quads, int count, LaneRows& rows) noexcept;

// [audio] Adds n <= 128 samples of the rows' lanes to their capsules' sums. Each lane:
// x = ((w0 s[i] + w1 s[i + 1]) + w2 s[i + 2]) + w3 s[i + 3], state = x + pole state.
// Per capsule and sum, an eight-wide partial sum p[i] takes gain x state of every lane of that
// capsule, row after row (lane l into p[i][l]); at the end every capsule that has lanes adds
// ((p0 + p4) + (p2 + p6)) + ((p1 + p5) + (p3 + p7)) to its sum. Every sample sees exactly that
// arithmetic in the plain and AVX forms (AVX runs a row in one register, the plain form one quad
// in one); the fused form rounds each a x b + c once (x = fma (w3, s[i + 3], fma (w2, .., fma (w1,
// s[i + 1], w0 s[i]))), state = fma (pole, state, x), p = fma (gain, state, p)). The states are
// read and written through the rows' pointers, the read positions found from writePos.
void renderLaneRows (const LaneRows& rows, const LaneSums& sums, int n, int writePos, LaneKernelForm form) noexcept;

// [tests] The same for `count` quads, their rows built on the stack (about 13 KB) for this call;
// the renderer keeps its rows and calls renderLaneRows.
void renderLaneQuads (const LaneQuad* quads, int count, const LaneSums& sums, int n, int writePos, LaneKernelForm form) noexcept;
} // namespace qv::room
