#pragma once

#include "design/CaseDef.h"
#include "design/RoomAcoustics.h"

#include <array>
#include <vector>

// The room as a set of image-source paths: room box, microphone capsules, placed source with its
// two ends, reflection coefficients, every path of order 0..3 from each source end to each capsule,
// culling of masked paths and the source-width coherence. Scene frame: x from 0 to the width,
// y from 0 to the depth, z from the floor, metres; the listener faces -y. Sample counts at 48 kHz.

namespace qv::rvb::room::design::sb
{
/** One microphone capsule; its gain toward a unit direction d is omni + dipole (d . axis). */
struct Capsule
{
    Vec3 position;
    Vec3 axis;
    double omni = 0.5;
    double dipole = 0.5;
};

/** One image-source path from one source end to one capsule. */
struct ImagePath
{
    int end = 0;
    int capsule = 0;
    int order = 0;
    int ix = 0, iy = 0, iz = 0;
    double distance = 0.0;     // metres, image to capsule
    double delay = 0.0;        // seconds after the direct sound, predelay included from order 1
    double delaySamples = 0.0; // delay x 48000 + 1
    double endGain = 0.5;
    double specularAmp = 0.0;
    double diffuseAmp = 0.0;
    double airAmp = 0.0;       // 1 kHz amplitude with air-corrected absorption and air loss
    double scatterFraction = 0.0;
    double pole = 0.0;         // one-pole low-pass for the high-frequency air loss
    double amplitude = 0.0;    // airAmp over the low-pass gain at 1 kHz
    double crossNorm = 1.0;
    double crossCorr = 0.0;
    double hfRatio = 1.0;      // air attenuation at 8 kHz relative to 1 kHz over the extra length
    bool culled = false;
};

inline constexpr int kWidthBands = 7; // octaves 125 Hz .. 8 kHz

struct SceneGeometry
{
    a1::Params params;
    RoomBox box;
    Vec3 listener;
    Vec3 sourceRequested;
    Vec3 source;
    double sourceWidth = 0.0;
    double sourceHalfWidth = 0.0;
    std::array<Vec3, 2> sourceEnds {};
    std::vector<Capsule> capsules;
    double decay = 0.0;
    double absorption = 0.0;
    double reflectionGain = 0.0;
    double absorptionAir = 0.0;
    double reflectionGainAir = 0.0;
    double scattering = 0.0;
    double distanceExponent = 0.5;
    double predelay = 0.0; // seconds
    double capsulePower = 0.0;
    std::array<double, 2> directDistance {};
    std::array<double, 2> distanceGain {};
    std::vector<ImagePath> reflections; // orders 1..3, generation order
    std::vector<ImagePath> directPaths; // order 0
    double firstOrder2DelayMs = 0.0;
    double lastReflectionDelayMs = 0.0;
    double sourceLength = 0.0;
    std::array<double, kWidthBands> widthCoherence {};
    std::array<double, kWidthBands> widthMidGain {};
    std::array<double, kWidthBands> widthSideGain {};
    int culledCount = 0;
};

/** Coherence of the two source ends at f for a source of length L metres (mean of sinc over a
    band of one octave around f). [any] */
double sourceWidthCoherence (double f, double lengthM);

/** Builds the geometry of one room. Pure; bad sizes give a geometry of non-finite values rather
    than a crash (the scene model rejects them). [any] */
SceneGeometry makeSceneGeometry (const a1::Params& params);
} // namespace qv::rvb::room::design::sb
