/*
 * Checks the scene geometry built from parameters: where the listener, source ends and capsules
 * sit. It also checks the direct and image-source reflection paths up to order 3, with their
 * delays, gains, air-loss filters and culling flags. One test retraces every first-order path
 * through the image model by hand, a table edits single parameters and checks what changes, and
 * the rest pin path delays and culling counts.
 */
#include "design/AirAbsorption.h"
#include "design/SceneGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
using namespace qv::rvb::room::design;

double length (const Vec3& a, const Vec3& b) { return std::hypot (a.x - b.x, a.y - b.y, a.z - b.z); }

TEST (SceneGeometry, DefaultRoomPositionsAndPaths)
{
    // Default parameters give a 6 x 7 x 3 m room. The listener's and source's y are measured back
    // from the 7 m wall, and the source's two ends lie 0.5 m either side of its centre on x.
    const a1::Params p;
    const auto g = sb::makeSceneGeometry (p);
    EXPECT_NEAR (g.listener.x, 3.54, 1e-12); // half the width plus the listener's 0.54 m
    EXPECT_NEAR (g.listener.y, 7.0 - 2.476, 1e-12);
    EXPECT_NEAR (g.listener.z, 1.62, 1e-12);
    EXPECT_NEAR (g.sourceRequested.x, 3.0 - 0.324, 1e-12);
    EXPECT_NEAR (g.sourceRequested.y, 7.0 - 5.676, 1e-12);
    EXPECT_NEAR (g.source.x, g.sourceRequested.x, 1e-12); // far enough: not moved
    EXPECT_NEAR (g.sourceEnds[0].x, g.source.x - 0.5, 1e-12);
    EXPECT_NEAR (g.sourceEnds[1].x, g.source.x + 0.5, 1e-12);
    EXPECT_NEAR (g.sourceLength, 1.0, 1e-12);
    ASSERT_EQ (g.capsules.size(), 2u);
    EXPECT_NEAR (g.capsules[1].position.x - g.capsules[0].position.x, 0.17, 1e-12);
    EXPECT_NEAR (g.capsules[0].axis.x, -std::sin (55.0 * std::numbers::pi / 180.0), 1e-15);
    EXPECT_DOUBLE_EQ (g.capsulePower, 0.25 + 0.25 / 3.0);

    // 63 images per end and capsule: 1 + 6 + 18 + 38.
    EXPECT_EQ (g.directPaths.size(), 4u);
    // Each pair of end and capsule sees 62 reflections of orders 1 to 3, so four pairs give 248;
    // the four direct paths, one per pair, are kept apart.
    ASSERT_EQ (g.reflections.size(), 248u);
    int perOrder[4] {};
    for (const auto& path : g.reflections)
    {
        ++perOrder[path.order];
        EXPECT_EQ (path.order, std::abs (path.ix) + std::abs (path.iy) + std::abs (path.iz));
        EXPECT_DOUBLE_EQ (path.endGain, 0.5);
        // The delay in samples is the delay in seconds times 48 kHz plus one, so 1 ms gives 49
        // samples.
        EXPECT_DOUBLE_EQ (path.delaySamples, path.delay * 48000.0 + 1.0);
        EXPECT_GE (path.delay, 0.0);
        EXPECT_GE (path.pole, 0.0);
        EXPECT_LT (path.pole, 1.0);
    }
    EXPECT_EQ (perOrder[1], 6 * 4);
    EXPECT_EQ (perOrder[2], 18 * 4);
    EXPECT_EQ (perOrder[3], 38 * 4);
    // Generation order: end, then x, y, z image indices from -3, then capsule.
    EXPECT_EQ (g.reflections[0].ix, -3);
    EXPECT_EQ (g.reflections[0].capsule, 0);
    EXPECT_EQ (g.reflections[1].capsule, 1);
    EXPECT_EQ (g.reflections.back().end, 1);
    EXPECT_GT (g.firstOrder2DelayMs, 0.0);
    EXPECT_GT (g.lastReflectionDelayMs, g.firstOrder2DelayMs);
}

TEST (SceneGeometry, FirstOrderPathFollowsTheImageModel)
{
    const a1::Params p;
    const auto g = sb::makeSceneGeometry (p);
    const double alpha1k = airAttenuationDb (1000.0, 20.0, 50.0);
    const double alpha8k = airAttenuationDb (8000.0, 20.0, 50.0);
    int checked = 0;
    for (const auto& path : g.reflections)
    {
        if (path.order != 1)
            continue;
        SCOPED_TRACE (testing::Message() << "end " << path.end << " capsule " << path.capsule << " image " << path.ix
                                         << "," << path.iy << "," << path.iz);
        const auto& end = g.sourceEnds[static_cast<std::size_t> (path.end)];
        const auto& cap = g.capsules[static_cast<std::size_t> (path.capsule)];
        // The image of the source end in the 6 x 7 x 3 m room. Its distance r to the capsule, less
        // the end's direct distance r0, sets the extra delay at 343 m/s.
        const Vec3 image { imageCoordinate (path.ix, 6.0, end.x), imageCoordinate (path.iy, 7.0, end.y),
                           imageCoordinate (path.iz, 3.0, end.z) };
        const double r = length (image, cap.position);
        const double r0 = g.directDistance[static_cast<std::size_t> (path.end)];
        EXPECT_NEAR (path.distance, r, 1e-12);
        EXPECT_NEAR (path.delay, (r - r0) / 343.0, 1e-15); // no jitter at order 1, predelay 0
        const Vec3 u { (image.x - cap.position.x) / r, (image.y - cap.position.y) / r, (image.z - cap.position.z) / r };
        const double directivity = cap.omni + cap.dipole * (u.x * cap.axis.x + u.y * cap.axis.y + u.z * cap.axis.z);
        // The level before wall and scatter gains is the capsule's directivity toward the image
        // times the end's distance gain times r0 / r, so a path twice as long as the direct one
        // has half the level.
        const double a7 = directivity * g.distanceGain[static_cast<std::size_t> (path.end)] * r0 / r;
        const double s = g.scattering;
        // Scattering splits the level by energy: sqrt(1 - s) goes to the specular part and sqrt(s)
        // to the diffuse, so their squares sum to the whole.
        EXPECT_NEAR (path.specularAmp, std::sqrt (1.0 - s) * g.reflectionGain * a7, 1e-14);
        EXPECT_NEAR (path.diffuseAmp, std::sqrt (s) * g.reflectionGain * a7, 1e-14);
        EXPECT_NEAR (path.scatterFraction, s, 1e-15);
        // Air loss applies only over the extra distance r - r0, in decibels per metre at 1 kHz;
        // hfRatio is the further loss at 8 kHz relative to that.
        EXPECT_NEAR (path.airAmp, g.reflectionGainAir * a7 * std::pow (10.0, -alpha1k * (r - r0) / 20.0), 1e-14);
        EXPECT_NEAR (path.hfRatio, std::pow (10.0, -(alpha8k - alpha1k) * (r - r0) / 20.0), 1e-12);
        // The pole's low-pass has the path's 8 kHz / 1 kHz ratio, and amplitude undoes its 1 kHz gain.
        const double a = path.pole;
        // The magnitude of the one-pole low-pass (1 - a) / (1 - a z^-1), which is unity at DC; at
        // 48 kHz, π/24 is 1 kHz and π/3 is 8 kHz.
        const auto gainAt = [a] (double w) { return (1.0 - a) / std::sqrt (1.0 - 2.0 * a * std::cos (w) + a * a); };
        EXPECT_NEAR (gainAt (std::numbers::pi / 3.0) / gainAt (std::numbers::pi / 24.0), path.hfRatio, 1e-9);
        EXPECT_NEAR (path.amplitude * gainAt (std::numbers::pi / 24.0), path.airAmp, 1e-14);
        EXPECT_NEAR (path.crossNorm, 1.0 / std::sqrt (1.0 + path.crossCorr), 1e-15);
        ++checked;
    }
    // Six first-order images for each of two ends and two capsules.
    EXPECT_EQ (checked, 24);
}

// Each case edits one parameter of the defaults and checks the geometry that results; the
// captureless lambdas convert to the plain function pointers the struct holds.
TEST (SceneGeometry, OptionsTable)
{
    struct Case
    {
        const char* name;
        void (*edit) (a1::Params&);
        void (*check) (const sb::SceneGeometry&);
    };
    const Case cases[] {
        { "point source (width 0)", [] (a1::Params& p) { p.sourceWidthM = 0.0; },
          [] (const sb::SceneGeometry& g) {
              EXPECT_DOUBLE_EQ (g.sourceLength, 0.0);
              for (int b = 0; b < sb::kWidthBands; ++b)
              {
                  EXPECT_DOUBLE_EQ (g.widthCoherence[static_cast<std::size_t> (b)], 1.0);
                  EXPECT_DOUBLE_EQ (g.widthMidGain[static_cast<std::size_t> (b)], 1.0);
                  EXPECT_DOUBLE_EQ (g.widthSideGain[static_cast<std::size_t> (b)], 0.0);
              }
          } },
        { "mono source format is a point source", [] (a1::Params& p) { p.sourceFormat = "mono"; },
          [] (const sb::SceneGeometry& g) {
              // A mono source format gives width 0, which puts both ends at one point.
              EXPECT_DOUBLE_EQ (g.sourceWidth, 0.0);
              EXPECT_DOUBLE_EQ (g.sourceEnds[0].x, g.sourceEnds[1].x);
          } },
        { "wide source loses coherence at high frequencies", [] (a1::Params& p) { p.sourceWidthM = 3.0; },
          [] (const sb::SceneGeometry& g) {
              EXPECT_GT (g.widthCoherence[0], g.widthCoherence[6]);
              EXPECT_LT (std::abs (g.widthCoherence[6]), 0.1);
              // In the top band a 3 m source is nearly incoherent, yet the mid and side gains
              // still keep unit power.
              EXPECT_NEAR (g.widthMidGain[6] * g.widthMidGain[6] + g.widthSideGain[6] * g.widthSideGain[6], 1.0, 1e-12);
          } },
        { "mono microphone: one capsule", [] (a1::Params& p) { p.micFormat = "mono"; },
          [] (const sb::SceneGeometry& g) {
              // One capsule halves the reflections to 124.
              ASSERT_EQ (g.capsules.size(), 1u);
              EXPECT_NEAR (g.capsules[0].dipole, 0.5 * std::cos (55.0 * std::numbers::pi / 180.0), 1e-15);
              for (const auto& path : g.reflections)
                  EXPECT_EQ (path.capsule, 0);
              EXPECT_EQ (g.reflections.size(), 124u);
          } },
        { "coincident pair", [] (a1::Params& p) { p.mic = "coincident"; },
          [] (const sb::SceneGeometry& g) {
              EXPECT_DOUBLE_EQ (g.capsules[0].position.x, g.capsules[1].position.x);
              EXPECT_NEAR (g.capsules[1].axis.x, std::sin (std::numbers::pi / 4.0), 1e-15);
          } },
        { "physical law: distance gain 1", [] (a1::Params& p) { p.distanceLaw = "physical"; },
          [] (const sb::SceneGeometry& g) {
              EXPECT_DOUBLE_EQ (g.distanceGain[0], 1.0);
              EXPECT_DOUBLE_EQ (g.distanceGain[1], 1.0);
          } },
        { "gentle law: more than 1 nearer than 2 m", [] (a1::Params& p) { p.sourceY = 0.62; p.sourceX = 0.6; },
          [] (const sb::SceneGeometry& g) {
              // The gentle law takes the gain (r / 2)^-0.5, with r the direct distance, so a
              // source 1 m away gets about 1.41 and one beyond 2 m gets less than 1.
              EXPECT_DOUBLE_EQ (g.distanceExponent, 0.5);
              EXPECT_NEAR (g.distanceGain[0], std::pow (0.5 * g.directDistance[0], -0.5), 1e-15);
              EXPECT_LT (g.directDistance[0], 2.0);
              EXPECT_GT (g.distanceGain[0], 1.0);
          } },
        { "very long decay: absorption floor", [] (a1::Params& p) { p.decayS = 500.0; },
          [] (const sb::SceneGeometry& g) {
              // Absorption is held between 0.005 and 0.99: a 500 s decay hits the floor and a 1 ms
              // decay the ceiling.
              EXPECT_DOUBLE_EQ (g.absorption, 0.005);
              EXPECT_DOUBLE_EQ (g.absorptionAir, 0.005);
          } },
        { "very short decay: absorption ceiling", [] (a1::Params& p) { p.decayS = 0.001; },
          [] (const sb::SceneGeometry& g) { EXPECT_DOUBLE_EQ (g.absorption, 0.99); } },
        { "air share reaches the floor first", [] (a1::Params& p) { p.decayS = 30.0; p.widthM = p.depthM = 20.0; p.heightM = 10.0; },
          [] (const sb::SceneGeometry& g) {
              // With a 30 s decay in a 20 x 20 x 10 m room, the air share is held at its floor
              // while the total absorption stays above it.
              EXPECT_GT (g.absorption, 0.005);
              EXPECT_DOUBLE_EQ (g.absorptionAir, 0.005);
          } },
        { "no diffusion: nothing scattered", [] (a1::Params& p) { p.diffusionPct = 0.0; },
          [] (const sb::SceneGeometry& g) {
              EXPECT_DOUBLE_EQ (g.scattering, 0.0);
              for (const auto& path : g.reflections)
              {
                  EXPECT_DOUBLE_EQ (path.scatterFraction, 0.0);
                  EXPECT_DOUBLE_EQ (path.diffuseAmp, 0.0);
                  EXPECT_DOUBLE_EQ (path.crossCorr, 0.0);
              }
          } },
        { "predelay moves reflections, not the direct sound", [] (a1::Params& p) { p.predelayMs = 20.0; },
          [] (const sb::SceneGeometry& g) {
              // Predelay adds 20 ms to every reflection while the direct paths stay under 1 ms.
              EXPECT_DOUBLE_EQ (g.predelay, 0.02);
              for (const auto& path : g.directPaths)
                  EXPECT_LT (path.delay, 0.001);
              for (const auto& path : g.reflections)
                  EXPECT_GE (path.delay, 0.02);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        a1::Params p;
        c.edit (p);
        c.check (sb::makeSceneGeometry (p));
    }
}

TEST (SceneGeometry, NearestDirectPathHasNoAirLoss)
{
    // Delays are measured from each end's nearest direct path, which carries no air loss either,
    // so its pole and delay are zero; two ends give at least two such paths.
    const auto g = sb::makeSceneGeometry (a1::Params {});
    int zeroPoles = 0;
    for (const auto& path : g.directPaths)
        if (path.distance == g.directDistance[static_cast<std::size_t> (path.end)])
        {
            EXPECT_DOUBLE_EQ (path.pole, 0.0);
            EXPECT_DOUBLE_EQ (path.delay, 0.0);
            ++zeroPoles;
        }
    EXPECT_GE (zeroPoles, 2);
}

TEST (SceneGeometry, CullingCountsMaskedPaths)
{
    a1::Params p;
    p.decayS = 8.0; // a long tail masks many late reflections
    const auto g = sb::makeSceneGeometry (p);
    int culled = 0;
    for (const auto& path : g.reflections)
        culled += path.culled ? 1 : 0;
    // The culled count stored with the geometry must match the flags on the reflections, and
    // direct paths are never culled.
    EXPECT_EQ (culled, g.culledCount);
    EXPECT_GT (g.culledCount, 0);
    for (const auto& path : g.directPaths)
        EXPECT_FALSE (path.culled);
}
} // namespace
