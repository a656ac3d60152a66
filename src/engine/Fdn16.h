#pragma once

#include "design/RoomDesignRT.h"
#include "rt/RealtimeLimits.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qv::room
{
// In-place, unnormalised sixteen-point Walsh-Hadamard transform in natural (Sylvester) order.
void hadamard16 (float* v) noexcept;

// The sixteen-line feedback delay network of a late slot: per-line damping sections and gains,
// a Hadamard mix scaled by 0.25 (orthogonal), per-line signs and the fixed write permutation
// 5 i mod 16. Single precision throughout. Coefficients can glide sample by sample; delays only
// change with a fresh load. Audio thread only, apart from prepare.
class Fdn16
{
public:
    static constexpr int kLines = rvb::room::kFdnLines;
    static constexpr int kSections = rvb::room::kMaxFdnSections;
    // [preparing thread] Allocates and zeroes 16 lines of max(1, ceil(lineSeconds x rate)) samples.
    void prepare (double sampleRate, double lineSeconds);

    int capacity() const noexcept { return lineCapacity; }

    // [any] Every design delay within 1..capacity.
    bool delaysFit (const rvb::room::LateDesign& design) const noexcept;

    // [audio] Takes delays, signs, gains, output weights, sections and injection map of a design
    // that fits. `memoryClean`: the delay memory is known to be zero, so only positions, section
    // states and the glide are reset.
    void loadFresh (const rvb::room::LateDesign& design, bool memoryClean) noexcept;

    // [audio] In-place change of gains and sections, at once (`glideLength` <= 0) or by a glide.
    // False, with nothing changed, when a delay differs and `allowDelayChange` is false; delays,
    // signs, output weights and injection map never change here.
    bool load (const rvb::room::LateDesign& design, bool allowDelayChange, int glideLength) noexcept;

    // [audio] Section count, gains and all section coefficients equal the latest ones exactly.
    bool coefficientsEqual (const rvb::room::LateDesign& design) const noexcept;

    // [audio] Zeroes the damping sections' states (the lines are delay memory).
    void zeroSectionStates() noexcept { z = {}; }

    // [audio] Signs, output weights and injection map equal the design's exactly.
    bool sameTopology (const rvb::room::LateDesign& design) const noexcept;

    // [audio] Zeroes each line over its delay, the positions, section states and the glide.
    void clear() noexcept;

    // [audio] One sample: `taps` holds mid 0, side 0, mid 1, side 1, ... for `tapCount` (0..4) taps.
    void tick (const float* taps, int tapCount, float& outLeft, float& outRight) noexcept;

    // [audio] n <= rt::kChunk samples, the same as n ticks: tap t's sample i is tapMid[t * tapStride + i]
    // (and tapSide likewise) for `tapCount` (0..4) taps; the outputs are overwritten.
    void process (const float* tapMid, const float* tapSide, int tapStride, int tapCount, float* outLeft,
                  float* outRight, int n) noexcept;

    bool gliding() const noexcept { return glideRemaining > 0; }
    int delay (int line) const noexcept { return len[static_cast<std::size_t> (line)]; }
    float lineGain (int line) const noexcept { return now.gain[static_cast<std::size_t> (line)]; }
    int activeSections() const noexcept { return sectionCount; }
    int longestDelay() const noexcept;

    // [audio] The silence detector counts consecutive ticks whose sixteen line outputs all lie
    // below the threshold in magnitude.
    void setSilenceDetector (bool on, float threshold = 3.1622778e-5f) noexcept;
    std::int64_t silentCount() const noexcept { return silent; }

    // The delay memory, 16 x capacity floats (pre-clearing of a free slot).
    float* memory() noexcept { return lines.data(); }
    std::size_t memorySize() const noexcept { return lines.size(); }

    // [audio] Sum of squares of every sample held in the lines (energy checks).
    double storedEnergy() const noexcept;

private:
    using LineArray = std::array<float, kLines>;
    struct Coefficients
    {
        LineArray gain {};
        std::array<std::array<LineArray, 4>, kSections> c {}; // [section][c0..c3][line]
    };

    static Coefficients coefficientsOf (const rvb::room::LateDesign& design) noexcept;
    void glideStep() noexcept;
    void zeroStatesFrom (int section) noexcept;
    void processChunk (const float* tapMid, const float* tapSide, int tapStride, int tapCount, float* outLeft,
                       float* outRight, int m) noexcept;
    template <int Sections>
    void runSections (float* samples, int m) noexcept;
    // The same chunk as processChunk, eight samples per register (the same bits).
    void processChunkAvx (const float* tapMid, const float* tapSide, int tapStride, int tapCount, float* outLeft,
                          float* outRight, int m) noexcept;
    template <int Sections>
    void runSectionsAvx (float* samples, int m) noexcept;
    // Zeroed mixes with the chunk's injections added in tick's order, line-major.
    void inject (const float* tapMid, const float* tapSide, int tapStride, int tapCount, float (*mix)[rt::kChunk],
                 int m, int padded) const noexcept;
    // Every line's chunk of m samples from its position into line-major rows, zero past m up to
    // `padded`; and the reverse, which also advances the positions.
    void readLines (float (*rows)[rt::kChunk], int m, int padded) const noexcept;
    void writeLines (const float (*rows)[rt::kChunk], int m) noexcept;
    void readLine (float* row, std::size_t line, int m, int padded) const noexcept;
    void writeLine (const float* row, std::size_t line, int m) noexcept;
    bool useAvx = false;
    int lineCapacity = 1;
    std::vector<float> lines;
    std::array<int, kLines> len {};
    int shortestLine = 1; // of len: no chunk this long reads what it writes
    std::array<int, kLines> pos {};
    std::array<int, kLines> perm {};
    LineArray sign {}, outL {}, outR {};
    // outL, outR and sign, each value repeated eight times: processChunkAvx multiplies by them
    // straight from memory (set with them).
    // The output and sign weights as whole registers in memory, for processChunkAvx (a broadcast
    // per use made GCC keep a spilled pointer per weight across its loops).
    std::array<std::array<float, 8>, 3 * kLines> spread {};
    void spreadWeights() noexcept;
    Coefficients now {};
    std::array<LineArray, kSections> z {};
    int sectionCount = 0;
    std::array<int, 4> injectMid {}, injectSide {};

    bool detectorOn = false;
    float detectorThreshold = 3.1622778e-5f;
    std::int64_t silent = 0;

    int glideLength = 0;
    int glideRemaining = 0;
    int targetSectionCount = 0;
    Coefficients glideStart {}, glideTarget {};
};
} // namespace qv::room
