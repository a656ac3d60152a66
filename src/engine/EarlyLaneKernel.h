#pragma once

namespace qv::room
{
// Four steady early lanes adding into one capsule's sums: what the lane kernel reads and writes.
// An idle lane reads silence with zero weights, coefficients and gains, so it adds nothing.
struct LaneQuad
{
    const float* source[4] {};      // each lane's oldest sample for this chunk; it reads n + 3
    float weight[4][4] {};          // weight[t][k]: lane k's weight of its source[i + t]
    float b0[4] {}, pole[4] {};     // one-pole filter per lane
    float specularGain[4] {}, scatteredGain[4] {};
    float* state = nullptr;         // the four filter states, carried across chunks
    float* specular = nullptr;      // the capsule's sums, n samples each
    float* scattered = nullptr;
};

// [audio] Adds n <= 128 samples of `count` quads to their sums, quad after quad for each sample,
// lane after lane within a quad: x = w0 s[i] + w1 s[i + 1] + w2 s[i + 2] + w3 s[i + 3],
// state = b0 x + pole state, sums += gain state. Every sample sees exactly that arithmetic in that
// order, whatever the instruction set; `useAvx` runs pairs of quads eight lanes and eight samples
// wide.
void renderLaneQuads (LaneQuad* quads, int count, int n, bool useAvx) noexcept;
} // namespace qv::room
