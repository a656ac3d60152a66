#pragma once

#include "engine/CpuFeatures.h"
#include "engine/CrossoverBank.h"
#include "rt/RealtimeLimits.h"

#include <array>

namespace qv::room
{
// The late signal's per-band stereo coherence: both channels are split into the same bands and
// each band is mixed as outL = c L + s R, outR = s L + c R with c, s the cosine and sine of half
// the band's mixing angle, which turns uncorrelated channels into ones correlated by sin(angle).
// New values glide linearly. Audio thread only.
class CoherenceStage
{
public:
    // [audio] New edges (at most 6) and per-band values, set at once from zero filter states.
    bool design (const double* edgesHz, int edgeCount, const float* cosines, const float* sines, double sampleRate) noexcept;

    // [audio] Per-band values differ from the latest targets (exact comparison; NaN differs).
    bool targetsDiffer (const float* cosines, const float* sines) const noexcept;

    // [audio] Glides every band to the new values over `glideLength` samples.
    void glideTo (const float* cosines, const float* sines, int glideLength) noexcept;

    // [audio] n <= rt::kChunk; the outputs are overwritten.
    void process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept;

    // [audio] Zeroes the crossover states.
    void resetStates() noexcept { split.reset(); }

    // [audio] Flushes tiny crossover states to zero.
    void flushDenormals() noexcept;

    int edgeCount() const noexcept { return edges; }
    double edgeHz (int e) const noexcept { return edgeFrequency[static_cast<std::size_t> (e)]; }
    bool gliding() const noexcept { return glideRemaining > 0; }

private:
    bool useAvx = avxAllowed(); // the steady mix eight samples at a time (the same bits)
    struct BandValue
    {
        double c = 0.0, s = 0.0, targetC = 0.0, targetS = 0.0, stepC = 0.0, stepS = 0.0;
        float cf = 0.0f, sf = 0.0f;
    };

    CrossoverBank split {}; // left and right
    int edges = 0;
    std::array<double, CrossoverBank::kMaxEdges> edgeFrequency {};
    std::array<BandValue, CrossoverBank::kMaxBands> bands {};
    int glideRemaining = 0;
};
} // namespace qv::room
