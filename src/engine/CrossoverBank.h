#pragma once

#include <array>

namespace qv::room
{
// Splits one channel into up to seven bands with fourth- or eighth-order Linkwitz-Riley
// crossovers; every lower band passes the allpass of each later edge, so the bands sum to an
// allpass of the input. Single precision, transposed direct form II. Audio thread only.
class CrossoverBank
{
public:
    static constexpr int kMaxEdges = 6;
    static constexpr int kMaxBands = kMaxEdges + 1;

    // [audio] Designs the sections from zero state; false (and no bands but the input) for more
    // than 6 edges or an order other than 4 or 8.
    bool design (const double* edgesHz, int edgeCount, int order, double sampleRate) noexcept;

    // [audio] `bands[b]` receives band b (bandCount() buffers of n <= 128 samples).
    void process (const float* in, float* const* bands, int n) noexcept;

    // [audio] Zeroes every section state.
    void reset() noexcept;

    // [audio] Sets states below 1e-30 in magnitude to 0.
    void flushDenormals() noexcept;

    int bandCount() const noexcept { return edges + 1; }

private:
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
    };
    static void run (Section& s, float* x, int n) noexcept;
    static void runPair (Section& a, float* x, Section& b, float* y, int n) noexcept;

    int edges = 0;
    int sectionsPerBranch = 0; // 2 for order 4, 4 for order 8
    int allpassPerEdge = 0;    // 1 for order 4, 2 for order 8
    std::array<std::array<Section, 4>, kMaxEdges> low {}, high {};
    // allpass[edge][band below it][section]
    std::array<std::array<std::array<Section, 2>, kMaxEdges>, kMaxEdges> allpass {};
};

// The bridge's three-band splitter is the same filter bank on one channel.
using BridgeBandSplit = CrossoverBank;
} // namespace qv::room
