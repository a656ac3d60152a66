#pragma once

#include "engine/CpuFeatures.h"

#include <array>

#include <xmmintrin.h>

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

    // [audio] Both channels at once, each exactly as the mono split of its own states would give
    // (in the AVX form or the plain one, chosen when the bank is built).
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
    };
    static constexpr int kMaxSectionsPerBranch = 4;
    static constexpr int kMaxAllpassSteps = (kMaxEdges - 1) * 2;
    static constexpr int kMaxPairs = kMaxEdges / 2;
    static constexpr int kMaxWideSteps = kMaxEdges * kMaxSectionsPerBranch;

    // The states of every form, laid out as the AVX passes use them, so that no form gathers or
    // scatters them per block: row i holds split section i (edge i / sectionsPerBranch) in lanes
    // 0-3 and, in lanes 4-5 and 6-7, the allpass steps of the bands scheduled beside it (see wide).
    struct alignas (32) StateRow
    {
        float s1[8] {}, s2[8] {};
    };
    struct States
    {
        float* s1;
        float* s2;
    };
    States splitStates (int edge, int section) noexcept
    {
        auto& row = stateRows[static_cast<std::size_t> (edge * sectionsPerBranch + section)];
        return { row.s1, row.s2 };
    }
    // The {left, right} states of allpass step `step` of band `band`; a step the band doesn't have
    // points at spare states nothing reads.
    States bandStepStates (int band, int step) noexcept
    {
        const auto& at = bandStep[static_cast<std::size_t> (band)][static_cast<std::size_t> (step)];
        auto& row = at.row < 0 ? spareRow : stateRows[static_cast<std::size_t> (at.row)];
        return { row.s1 + at.lane, row.s2 + at.lane };
    }

    static void runLane (const Lanes& s, int lane, float* s1, float* s2, float* x, int n) noexcept;
    static void runLanePair (const Lanes& s, States st, float* x, float* y, int n) noexcept;
    // Allpass steps of band `band` (those of the edges above it, in order).
    int allpassSteps (int band) const noexcept { return (edges - 1 - band) * allpassPerEdge; }
    template <int G>
    void processGroup (const float* inL, const float* inR, float* const* bandsL, float* const* bandsR, int t) noexcept;
    // The two halves of processGroup: the split chain (keeping each edge's lower bands in
    // lowBands), then the allpasses of those lower bands.
    template <int G>
    void splitGroup (const float* inL, const float* inR, float* const* bandsL, float* const* bandsR, int t,
                     __m128 (&lowBands)[kMaxEdges - 1][G]) noexcept;
    template <int G>
    void allpassGroup (const __m128 (&lowBands)[kMaxEdges - 1][G], float* const* bandsL, float* const* bandsR,
                       int t) noexcept;
    // The stereo split in groups of four samples, eight lanes wide: beside the split chain of a
    // group, each lower band runs its allpasses in lanes 4-5 or 6-7 as soon as its edge has split
    // it (see `wide`); returns the samples done.
    int processWide (const float* inL, const float* inR, float* const* bandsL, float* const* bandsR, int n) noexcept;
    bool buildWide() noexcept;

    int edges = 0;
    int sectionsPerBranch = 0; // 2 for order 4, 4 for order 8
    int allpassPerEdge = 0;    // 1 for order 4, 2 for order 8
    std::array<std::array<Lanes, kMaxSectionsPerBranch>, kMaxEdges> split {};
    // allpass[pair][step]: band j passes the allpasses of edges j + 1 .. edges - 1 in turn
    std::array<std::array<Lanes, kMaxAllpassSteps>, kMaxPairs> allpass {};
    std::array<StateRow, kMaxWideSteps> stateRows {};
    StateRow spareRow {};
    struct StateAt
    {
        int row = -1, lane = 0;
    };
    std::array<std::array<StateAt, kMaxAllpassSteps>, kMaxEdges> bandStep {};

    // Wide step i: split section i (edge i / sectionsPerBranch) in lanes 0-3; lanes 4-5 (half 0)
    // and 6-7 (half 1) each run one allpass step of a lower band, or nothing.
    struct alignas (32) WideStep
    {
        float b0[8] {}, b1[8] {}, a1[8] {}, a2[8] {};
        bool endsInnerEdge = false;
        // After an inner edge's last section: the half its low band enters at once (0, 1), or -1
        // when it waits for a free half in held[edge].
        int lowBandInto = -1;
        int edge = 0;
        int takesHeld[2] { -1, -1 }; // before the section: the held band entering each half
        int stores[2] { -1, -1 };    // after the section: the band each half has finished
        // What this step does besides its section, so that the pass tests one byte a step.
        enum : unsigned char
        {
            kTakes = 1,
            kStores = 2,
            kEndsEdge = 4
        };
        unsigned char events = 0;
    };
    std::array<WideStep, kMaxWideSteps> wide {};
    int wideSteps = 0;
    bool useAvx = avxAllowed();
};

// The bridge's three-band splitter is the same filter bank, mid and side as the two channels.
using BridgeBandSplit = CrossoverBank;
} // namespace qv::room
