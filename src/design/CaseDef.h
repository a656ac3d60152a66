#pragma once

#include "settings/EngineParams.h"

#include <string>

// The design solver's input: one room case. Plain value types, usable from any thread.

namespace qv::rvb::room::design::a1
{
/** Room and placement of one design: thirteen numbers, then five names. Positions are
    normalised 0..1 inside the wall margins (see PositionMaps.h). */
struct Params
{
    double widthM = 6.0;
    double depthM = 7.0;
    double heightM = 3.0;
    double decayS = 0.8;
    double diffusionPct = 40.0;
    double predelayMs = 0.0;
    double sourceX = 0.44;
    double sourceY = 0.16;
    double sourceZ = 0.5;
    double sourceWidthM = 1.0;
    double listenerX = 0.6;
    double listenerY = 0.66;
    double listenerZ = 0.55;
    std::string surface = "timber";       // "timber", "plaster", "masonry" or "treated"
    std::string mic = "near";             // "near" or "coincident"
    std::string distanceLaw = "gentle";   // "physical", "gentle" or "constant"
    std::string sourceFormat = "stereo";  // "stereo" or "mono"
    std::string micFormat = "stereo";     // "stereo" or "mono"
};
} // namespace qv::rvb::room::design::a1

namespace qv::rvb::room::design::cp
{
/** One design case. A design run copies it whole before it starts. */
struct CaseDef
{
    std::string name;
    std::string kind;
    std::string decayClass; // "short", "mid" or "long"
    std::string sizeClass;  // "small", "medium" or "large"
    a1::Params params;
    double lowDecayX = 1.0;      // low-frequency decay ratio
    double materialOffset = 0.0; // +0.15 masonry, -0.15 treated, else 0
};

/** "short" below 0.5 s, "mid" below 2 s, else "long" (NaN counts as "long"). [any] */
const char* decayClassFor (double decayS);

/** "small" below 60 m3, "medium" below 600 m3, else "large". [any] */
const char* sizeClassFor (double volumeM3);

/** +0.15 for "masonry", -0.15 for "treated", else 0. [any] */
double materialOffsetFor (const std::string& surface);

/** Surface, microphone and distance-law names from parameter indices; an index below the range
    takes the first name, one above it the last. [any] */
const char* surfaceName (int index);
const char* micName (int index);
const char* distanceLawName (int index);

/** Fills name, kind and the classes from `params`, with kind "plugin" and name "room". [any] */
CaseDef makeCaseDef (const a1::Params& params, double lowDecayX);

/** The case for one block's design fields: sizes, decay, positions and names copied, the indices
    clamped to their ranges. Never fails. [any] */
CaseDef makeCaseDef (const qv::room::DesignPart& design);

/** A copy with every double on its fixed grid (halves away from zero): sizes and source width to
    1 mm, decay and low ratio to 1e-4, positions to 1e-5, predelay to 0.001 ms, diffusion and the
    output values to 0.01. Integer and flag fields pass unchanged. [any] */
qv::room::EngineParams quantiseEngineParams (const qv::room::EngineParams& engineParams);
} // namespace qv::rvb::room::design::cp

namespace qv::rvb::room::design
{
/** Bridge split edges: 125 Hz x 2^1.5 and 125 Hz x 2^4.5 (constant so that static initialisers
    elsewhere may read them). */
inline constexpr double kBridgeSplitLowHz = 353.5533905932738;
inline constexpr double kBridgeSplitHighHz = 2828.42712474619;
/** Amplitude ratio of 0.5 dB, less one: 10^0.025 - 1. */
inline constexpr double kHalfDbTolerance = 0.059253725177288885;
} // namespace qv::rvb::room::design
