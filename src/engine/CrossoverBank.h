#pragma once

#include <array>

namespace qv::room
{
// Splits one channel, or a left/right pair with the same edges, into up to seven bands with
// fourth- or eighth-order Linkwitz-Riley crossovers; every lower band passes the allpass of each
// later edge, so the bands sum to an allpass of the input. Single precision, transposed direct
// form II. A bank is used either mono (the left states) or stereo. Audio thread only.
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

    // [audio] Both channels at once, each exactly as the mono split of its own states would give.
    void process (const float* inL, const float* inR, float* const* bandsL, float* const* bandsR, int n) noexcept;

    // [audio] Zeroes every section state.
    void reset() noexcept;

    // [audio] Sets states below 1e-30 in magnitude to 0.
    void flushDenormals() noexcept;

    int bandCount() const noexcept { return edges + 1; }

private:
    // Four recursions side by side, one per SSE lane. Split sections hold
    // {left low, left high, right low, right high} of one edge; allpass steps hold
    // {left, right} of two neighbouring bands (2p, 2p + 1).
    struct alignas (16) Lanes
    {
        float b0[4] {}, b1[4] {}, b2[4] {}, a1[4] {}, a2[4] {};
        float s1[4] {}, s2[4] {};
    };
    static constexpr int kMaxSectionsPerBranch = 4;
    static constexpr int kMaxAllpassSteps = (kMaxEdges - 1) * 2;
    static constexpr int kMaxPairs = kMaxEdges / 2;

    static void runLane (Lanes& s, int lane, float* x, int n) noexcept;
    static void runLanePair (Lanes& s, float* x, float* y, int n) noexcept;
    // Allpass steps of band `band` (those of the edges above it, in order).
    int allpassSteps (int band) const noexcept { return (edges - 1 - band) * allpassPerEdge; }
    template <int G>
    void processGroup (const float* inL, const float* inR, float* const* bandsL, float* const* bandsR, int t) noexcept;

    int edges = 0;
    int sectionsPerBranch = 0; // 2 for order 4, 4 for order 8
    int allpassPerEdge = 0;    // 1 for order 4, 2 for order 8
    std::array<std::array<Lanes, kMaxSectionsPerBranch>, kMaxEdges> split {};
    // allpass[pair][step]: band j passes the allpasses of edges j + 1 .. edges - 1 in turn
    std::array<std::array<Lanes, kMaxAllpassSteps>, kMaxPairs> allpass {};
};

// The bridge's three-band splitter is the same filter bank, mid and side as the two channels.
using BridgeBandSplit = CrossoverBank;
} // namespace qv::room
