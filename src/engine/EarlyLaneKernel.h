#pragma once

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

// Each capsule's two sums, n samples each.
struct LaneSums
{
    float* specular[2] {};
    float* scattered[2] {};
};

// How the kernel runs: SSE2, AVX, or AVX with fused multiply-adds.
enum class LaneKernelForm
{
    plain,
    avx,
    fused
};

// [audio] Adds n <= 128 samples of `count` quads to their capsules' sums. Each lane:
// x = ((w0 s[i] + w1 s[i + 1]) + w2 s[i + 2]) + w3 s[i + 3], state = x + pole state.
// The lanes sit eight to a row (quads 2r and 2r + 1, a missing partner silent); per capsule and
// sum, an eight-wide partial sum p[i] takes gain x state of every lane of that capsule, row after
// row (lane l into p[i][l]); at the end every capsule that has lanes adds
// ((p0 + p4) + (p2 + p6)) + ((p1 + p5) + (p3 + p7)) to its sum. Every sample sees exactly that
// arithmetic in the plain and AVX forms (AVX runs a row in one register, the plain form one quad
// in one); the fused form rounds each a x b + c once (x = fma (w3, s[i + 3], fma (w2, .., fma (w1,
// s[i + 1], w0 s[i]))), state = fma (pole, state, x), p = fma (gain, state, p)).
void renderLaneQuads (const LaneQuad* quads, int count, const LaneSums& sums, int n, int writePos, LaneKernelForm form) noexcept;
} // namespace qv::room
