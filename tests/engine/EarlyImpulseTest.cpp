/*
 * Drives the whole engine with a unit impulse and checks the output against the scene geometry
 * computed from the same parameters: lone first-order reflections arrive within a sample of their
 * delay at about their level, nothing precedes the first reflection, the direct sound outweighs
 * the reflections and grows as the source nears, and two runs match exactly. impulseResponse
 * builds a fresh engine on each call, so runs share no state.
 */
#include "engine/RoomEngineHost.h"

#include "design/EarlyResponses.h"
#include "design/SceneGeometry.h"
#include "EarlyDesignHooks.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace qv::room;
using namespace qv::room::test;
namespace design = qv::rvb::room::design;

struct Response
{
    std::vector<float> left, right;
    // Index 0 gives left and any other index right, so a capsule number selects its output
    // channel.
    const std::vector<float>& channel (int c) const { return c == 0 ? left : right; }
};

// The engine's response to a unit impulse on both inputs, wet only (mix 100 %, the wet equaliser
// replaced by a pass-through), with or without the direct sound at 0 dB.
Response impulseResponse (const EngineParams& room, bool withDirect, int length = 4800)
{
    RoomEngineHost engine (earlyDesignHooks());
    RecordingHook passThrough;
    // The recording hook stands in for the wet equaliser and passes the signal through.
    engine.setPostEqHook (&passThrough);
    auto p = room;
    p.mixPct = 100.0;
    p.directOff = ! withDirect;
    p.directDb = 0.0;
    EXPECT_TRUE (engine.prepare (48000.0, p, PostEqParams {}, true));
    // right starts empty and is copied from left once the impulse is set, so both inputs carry it.
    Response r { std::vector<float> (static_cast<std::size_t> (length), 0.0f), {} };
    r.left[0] = 1.0f;
    r.right = r.left;
    // Processes in place, the whole length in one call.
    engine.process (r.left.data(), r.right.data(), r.left.data(), r.right.data(), length, p, PostEqParams {});
    return r;
}

// Index of the largest magnitude within halfWidth of round(at); strict > keeps the centre unless
// another sample is strictly larger.
int peakNear (const std::vector<float>& v, double at, int halfWidth)
{
    const auto centre = static_cast<int> (std::lround (at));
    int best = centre;
    for (int i = std::max (0, centre - halfWidth); i <= centre + halfWidth; ++i)
        if (std::abs (v[static_cast<std::size_t> (i)]) > std::abs (v[static_cast<std::size_t> (best)]))
            best = i;
    return best;
}

EngineParams defaultRoomWithoutScattering()
{
    EngineParams p;
    p.diffusionPct = 0.0; // specular sound only, so each reflection stands on its own
    return p;
}

TEST (EarlyImpulse, ReflectionsArriveWhereTheGeometrySays)
{
    const auto p = defaultRoomWithoutScattering();
    const auto wet = impulseResponse (p, false);
    const auto g = design::sb::makeSceneGeometry (caseOf (RoomEngineHost::designPartOf (p)).params);
    // Uses the same geometry the engine builds from this design part, so the selected paths are
    // those the engine renders.
    const auto sel = design::sb::selectEarlyLanes (g, 128, 3.0, {});

    int checked = 0;
    for (const int index : sel.selectedPaths)
    {
        const auto& path = g.reflections[static_cast<std::size_t> (index)];
        if (path.order != 1)
            continue;
        // Only reflections with no other path of their capsule within 6 samples.
        bool alone = true;
        for (const int other : sel.selectedPaths)
        {
            const auto& q = g.reflections[static_cast<std::size_t> (other)];
            // A path is alone when each other selected path on its capsule lies more than 6
            // samples away.
            alone = alone && (other == index || q.capsule != path.capsule || std::abs (q.delaySamples - path.delaySamples) > 6.0);
        }
        if (! alone)
            continue;
        SCOPED_TRACE (testing::Message() << "image " << path.ix << path.iy << path.iz << ", end " << path.end
                                         << ", capsule " << path.capsule << ", delay " << path.delaySamples);
        const auto& v = wet.channel (path.capsule);
        const int at = peakNear (v, path.delaySamples, 3);
        EXPECT_LE (std::abs (at - path.delaySamples), 1.0);
        // The lane's own level arrives there (its low-pass and interpolator spread it a little).
        const double level = path.amplitude * path.endGain * path.crossNorm;
        EXPECT_GT (std::abs (v[static_cast<std::size_t> (at)]), 0.5 * level);
        EXPECT_LT (std::abs (v[static_cast<std::size_t> (at)]), 1.05 * level);
        ++checked;
    }
    // At least four reflections must pass, so the test cannot succeed by skipping every path.
    EXPECT_GE (checked, 4);

    // Nothing before the first reflection's interpolator reaches it.
    double first = 1e9;
    for (const int index : sel.selectedPaths)
        first = std::min (first, g.reflections[static_cast<std::size_t> (index)].delaySamples);
    // For a first delay of 57.4, samples 0..55 must be exactly zero; only the left channel is
    // checked.
    for (int i = 0; i < static_cast<int> (std::floor (first)) - 1; ++i)
        ASSERT_EQ (wet.left[static_cast<std::size_t> (i)], 0.0f) << i;
}

TEST (EarlyImpulse, DirectSoundArrivesFirstAndLouderNearer)
{
    struct Case
    {
        double sourceY;
    };
    double previousPeak = 0.0;
    // The source walks toward the listener (the listener sits at 0.66 of the depth).
    for (const double sourceY : { 0.1, 0.3, 0.5 })
    {
        SCOPED_TRACE (sourceY);
        auto p = defaultRoomWithoutScattering();
        p.sourceY = sourceY;
        p.distanceLaw = 0; // physical
        const auto wet = impulseResponse (p, false);
        // all minus wet leaves only the direct sound, computed per capsule below.
        const auto all = impulseResponse (p, true);
        const auto g = design::sb::makeSceneGeometry (caseOf (RoomEngineHost::designPartOf (p)).params);
        ASSERT_EQ (g.directPaths.size(), 4u);
        double directPeak = 0.0;
        for (const auto& d : g.directPaths)
        {
            std::vector<float> direct (all.left.size());
            const auto& a = all.channel (d.capsule);
            const auto& w = wet.channel (d.capsule);
            for (std::size_t i = 0; i < direct.size(); ++i)
                direct[i] = a[i] - w[i];
            const int at = peakNear (direct, d.delaySamples, 3);
            EXPECT_LE (std::abs (at - d.delaySamples), 1.0);
            // Keeps the loudest direct peak over all four paths.
            directPeak = std::max (directPeak, static_cast<double> (std::abs (direct[static_cast<std::size_t> (at)])));
        }
        double loudestReflection = 0.0;
        // Only the left wet channel is scanned for the loudest reflection.
        for (const float x : wet.left)
            loudestReflection = std::max (loudestReflection, static_cast<double> (std::abs (x)));
        EXPECT_GT (directPeak, loudestReflection);
        // previousPeak starts at 0, so the first position passes this check on any nonzero peak.
        EXPECT_GT (directPeak, previousPeak);
        previousPeak = directPeak;
    }
}

TEST (EarlyImpulse, SameResultOnEveryRun)
{
    EngineParams p; // the default room, scattering included
    const auto first = impulseResponse (p, true, 9600);
    const auto second = impulseResponse (p, true, 9600);
    // Exact equality of every sample: the full engine with scattering must give the same output on
    // every run.
    EXPECT_EQ (first.left, second.left);
    EXPECT_EQ (first.right, second.right);
    double energy = 0.0;
    for (const float x : first.left)
        energy += static_cast<double> (x) * x;
    // Nonzero energy rules out a run that passes by producing silence.
    EXPECT_GT (energy, 0.0);
    EXPECT_TRUE (std::all_of (first.left.begin(), first.left.end(), [] (float x) { return std::isfinite (x); }));
}
} // namespace
