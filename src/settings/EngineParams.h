#pragma once

// One block's settings as plain numbers, built by the processor and read by the engine and the
// design solver. Standard library only.

#include "dsp/EqBandSettings.h"

#include <array>
#include <cstdint>

namespace qv::room
{
// What a design depends on. The engine compares it exactly: any change asks for a redesign.
struct DesignPart
{
    double widthM = 6.0;          // 1 mm grid
    double depthM = 7.0;
    double heightM = 3.0;
    double decayS = 0.8;          // 1e-4 grid
    double lowDecayX = 1.0;       // 1e-4 grid
    std::int32_t surface = 0;     // 0..3
    double diffusionPct = 40.0;   // 0.01 grid
    double predelayMs = 0.0;      // 0.001 ms grid
    double sourceX = 0.44;        // 0..1 inside the wall margins, 1e-5 grid
    double sourceY = 0.16;
    double sourceZ = 0.5;
    double sourceWidthM = 1.0;    // 1 mm grid
    double listenerX = 0.6;
    double listenerY = 0.66;
    double listenerZ = 0.55;
    std::int32_t mic = 0;         // 0 near-spaced, 1 coincident
    std::int32_t distanceLaw = 1; // 0 physical, 1 gentle, 2 constant
    bool inputMono = false;
    bool outputMono = false;

    // Every double compared with ==, so a field that is not a number never compares equal.
    bool operator== (const DesignPart&) const = default;
};

// What the engine applies without a redesign (0.01 grid for the doubles).
struct OutputPart
{
    double earlyLateDb = 0.0;
    double stereoPct = 100.0;
    double directDb = -60.0;
    double mixPct = 25.0;
    double outputDb = 0.0;
    bool directOff = true;
    bool bypass = false;
    bool eqOn = true;

    bool operator== (const OutputPart&) const = default;
};

// One block's settings: the design part and the output part, each reachable as its own type.
// Builders round every double to a fixed grid (quantiseEngineParams) so jitter never redesigns.
struct EngineParams : DesignPart, OutputPart
{
};

inline constexpr int kNumPostEqBands = 8;

// The eight user bands of one block, band 1 first.
struct PostEqParams
{
    std::array<EqBandSettings, kNumPostEqBands> bands {};
};

// Length in beats of each predelay_note choice: 1/64, 1/32, 1/16T, 1/16, 1/8T, 1/16D, 1/8.
inline constexpr std::array<double, 7> kNoteBeats { 0.0625, 0.125, 1.0 / 6.0, 0.25, 1.0 / 3.0, 0.375, 0.5 };
} // namespace qv::room
