/*
 * Tests lane ids, lane selection and sb::renderEarlyResponses on scenes from
 * sb::makeSceneGeometry. plainEarlyResponses is a sample-by-sample reference: it renders each
 * selected path and residual group through Lagrange3 interpolation and a one-pole filter into
 * per-end, per-capsule buffers. It then delays the scattered share, passes it through an allpass
 * cascade and trims every response to one common length. The library output must match it bit for
 * bit and stay the same at other thread counts. Other tests check energy conservation of the
 * residuals, silence before the first reflection, mono capsule sets and errors on bad delays.
 */
#include "design/EarlyResponses.h"
#include "design/DesignThreadPool.h"
#include "design/RoomAcoustics.h"
#include "rt/Lagrange3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace
{
using namespace qv::rvb::room::design;

// Returns one past the index of the last sample above threshold in magnitude, or 0 when none is;
// e.g. {0, 2, 0} with threshold 1 gives 2.
std::size_t lastAbove (const std::vector<double>& v, double threshold)
{
    for (std::size_t m = v.size(); m > 0; --m)
        if (std::abs (v[m - 1]) > threshold)
            return m;
    return 0;
}

// The early responses written out plainly: one buffer per scattered part, the diffusion delay as
// a copy and each allpass into a second buffer, then trimmed as the renderer trims.
sb::EarlyResponseSet plainEarlyResponses (const sb::SceneGeometry& g, int pathBudget)
{
    // Same budget, 3 dB boost and empty previous list as the renderEarlyResponses calls it is
    // compared with.
    const auto sel = sb::selectEarlyLanes (g, pathBudget, 3.0, {});
    double maxDelay = 0.0;
    for (const auto& p : g.reflections)
        maxDelay = std::max (maxDelay, p.delaySamples);
    // 40000 samples past the latest delay leaves room for the allpass tails; RenderedResponses
    // checks the library against the same bound, and everything is trimmed at the end.
    const auto n = static_cast<std::size_t> (std::ceil (maxDelay)) + 40000;
    // Both sets are indexed [end][capsule]: A takes the specular parts and finally the whole
    // response, B the scattered parts before diffusion.
    sb::EarlyResponseSet A, B;
    for (auto* set : { &A, &B })
        for (auto& row : *set)
            for (auto& v : row)
                v.assign (n, 0.0);
    // Renders one impulse at a fractional delay through y = (1 - pole) x + pole y, adding a y into
    // specular when it is given and b y into scattered when b is nonzero.
    auto render = [&] (double delay, double pole, double a, double b, std::vector<double>* specular, std::vector<double>& scattered) {
        const double kFloor = std::floor (delay);
        const auto k = static_cast<long long> (kFloor);
        const auto c = qv::rt::lagrange3Weights (delay - kFloor);
        double y = 0.0;
        // Starts at k - 1 because the four Lagrange3 taps cover samples k - 1 to k + 2; e.g. delay
        // 100.3 feeds samples 99 to 102 with lagrange3Weights (0.3).
        for (long long m = k - 1, count = 0; m < static_cast<long long> (n); ++m, ++count)
        {
            const long long tap = m - (k - 1);
            // Input is the interpolation tap for the first four samples and zero after, so only
            // the pole carries the tail on.
            y = (1.0 - pole) * (tap < 4 ? c[static_cast<std::size_t> (tap)] : 0.0) + pole * y;
            // The tail ends once it falls below 1e-14, but not before count 3, so that small
            // leading taps cannot stop the loop before later taps are fed in.
            if (count >= 3 && std::abs (y) < 1e-14)
                break;
            // Negative indices still advance the filter state but are not written, so a delay
            // under one sample is clipped at the buffer start.
            if (m < 0)
                continue;
            if (specular != nullptr)
                (*specular)[static_cast<std::size_t> (m)] += a * y;
            if (b != 0.0)
                scattered[static_cast<std::size_t> (m)] += b * y;
        }
    };
    for (int pi : sel.selectedPaths)
    {
        const auto& p = g.reflections[static_cast<std::size_t> (pi)];
        const auto e = static_cast<std::size_t> (p.end), c = static_cast<std::size_t> (p.capsule);
        // The specular and scattered shares take sqrt (1 - s) and sqrt (s) of x, so their energies
        // sum to x squared; s = 0.25 gives 0.866 x and 0.5 x.
        const double x = p.amplitude * p.endGain * p.crossNorm;
        render (p.delaySamples, p.pole, x * std::sqrt (1.0 - p.scatterFraction), x * std::sqrt (p.scatterFraction), &A[e][c], B[e][c]);
    }
    // Residual groups are all scattered energy: no specular part, only the B buffer.
    for (const auto& r : sel.residuals)
        render (r.delaySamples, r.pole, 0.0, r.amplitude, nullptr, B[static_cast<std::size_t> (r.end)][static_cast<std::size_t> (r.capsule)]);
    const double gain = kDiffusionAllpassCoefficient;
    for (std::size_t e = 0; e < 2; ++e)
        for (std::size_t c = 0; c < std::min<std::size_t> (g.capsules.size(), 2); ++c)
        {
            std::vector<double> x (n, 0.0), y (n);
            // The diffusion delay is a plain shift by kDiffusionDelaySamples with zeros before it.
            for (std::size_t m = kDiffusionDelaySamples; m < n; ++m)
                x[m] = B[e][c][m - kDiffusionDelaySamples];
            for (int delay : decorrelationDelays (static_cast<int> (c), g.box.volume))
            {
                const auto D = static_cast<std::size_t> (delay);
                // Allpass y[m] = -g x[m] + x[m - D] + g y[m - D]; for m < D the delayed terms are
                // zero.
                for (std::size_t m = 0; m < n; ++m)
                    y[m] = m < D ? -gain * x[m] : gain * y[m - D] + x[m - D] - gain * x[m];
                // The output becomes the next stage's input, so after the loop x holds the whole
                // cascade's output.
                std::swap (x, y);
            }
            for (std::size_t m = 0; m < n; ++m)
                A[e][c][m] += x[m];
        }
    // Starting at 1 keeps an all-silent set one sample long; every buffer is trimmed to the latest
    // sample above 1e-12 in any of them.
    std::size_t length = 1;
    for (const auto& row : A)
        for (const auto& v : row)
            length = std::max (length, lastAbove (v, 1e-12));
    for (auto& row : A)
        for (auto& v : row)
            v.resize (length);
    return A;
}

TEST (EarlyResponses, LaneIds)
{
    sb::ImagePath direct;
    // A default ImagePath has this fixed id; every reflection of the default scene falls in the
    // range below.
    EXPECT_EQ (sb::laneId (direct), 2456u);
    const auto g = sb::makeSceneGeometry (a1::Params {});
    // A set, because paths of one image on different ends or capsules share a lane id, so it
    // counts images, not paths.
    std::set<unsigned> ids;
    for (const auto& p : g.reflections)
    {
        const unsigned id = sb::laneId (p);
        EXPECT_GE (id, 1589u);
        EXPECT_LE (id, 3323u);
        ids.insert (id);
    }
    EXPECT_EQ (ids.size(), 62u); // every image but the direct one
}

TEST (EarlyResponses, FirstOrderLanesAlwaysSelected)
{
    const auto g = sb::makeSceneGeometry (a1::Params {});
    for (int budget : { 1, 10, 128, 1000 })
    {
        SCOPED_TRACE (budget);
        const auto sel = sb::selectEarlyLanes (g, budget, 3.0, {});
        int firstOrderPaths = 0;
        // Culled first-order paths are left out, since culled paths are never eligible.
        for (const auto& p : g.reflections)
            firstOrderPaths += (p.order == 1 && ! p.culled) ? 1 : 0;
        int selectedFirst = 0;
        for (int i : sel.selectedPaths)
            selectedFirst += g.reflections[static_cast<std::size_t> (i)].order == 1 ? 1 : 0;
        EXPECT_EQ (selectedFirst, firstOrderPaths);
        EXPECT_TRUE (std::is_sorted (sel.selectedPaths.begin(), sel.selectedPaths.end()));
        EXPECT_TRUE (std::is_sorted (sel.laneIds.begin(), sel.laneIds.end()));
        EXPECT_EQ (sel.selectedCount, static_cast<int> (sel.selectedPaths.size()));
        EXPECT_EQ (sel.eligibleCount, static_cast<int> (g.reflections.size()) - g.culledCount);
        // The budget only caps the count when it covers the first-order paths, which are kept past
        // it.
        if (budget >= firstOrderPaths)
        {
            EXPECT_LE (sel.selectedCount, budget);
        }
        // Every eligible path is either selected or merged into a residual group.
        double residualEnergy = 0.0, unselectedEnergy = 0.0;
        // Residual energy (amplitude squared) must equal the energy (amplitude x endGain x
        // crossNorm)^2 of all unselected eligible paths, within a relative 1e-12.
        for (const auto& r : sel.residuals)
            residualEnergy += r.amplitude * r.amplitude;
        for (std::size_t i = 0; i < g.reflections.size(); ++i)
        {
            const auto& p = g.reflections[i];
            if (! p.culled && ! std::binary_search (sel.selectedPaths.begin(), sel.selectedPaths.end(), static_cast<int> (i)))
                unselectedEnergy += std::pow (p.amplitude * p.endGain * p.crossNorm, 2.0);
        }
        EXPECT_NEAR (residualEnergy, unselectedEnergy, 1e-12 * std::max (1.0, unselectedEnergy));
    }
}

TEST (EarlyResponses, PreviousLanesAreBoosted)
{
    const auto g = sb::makeSceneGeometry (a1::Params {});
    // A budget with room for a handful of higher-order lanes.
    const auto plain = sb::selectEarlyLanes (g, 40, 3.0, {});
    // With an empty previous list, a 0 dB and a 3 dB boost must pick the same lanes.
    const auto noBoost = sb::selectEarlyLanes (g, 40, 0.0, {});
    EXPECT_EQ (plain.laneIds, noBoost.laneIds); // no previous list: the boost changes nothing

    // Find a lane left out, ask for it as previously used with a huge boost: it gets in.
    std::set<unsigned> chosen (plain.laneIds.begin(), plain.laneIds.end());
    unsigned missing = 0;
    // Takes the first uncull higher-order path whose lane was left out; missing stays 0 when there
    // is none, which the assertion catches since default-scene ids start at 1589.
    for (const auto& p : g.reflections)
        if (! p.culled && p.order > 1 && ! chosen.count (sb::laneId (p)))
        {
            missing = sb::laneId (p);
            break;
        }
    ASSERT_NE (missing, 0u);
    // With a 200 dB boost the test expects that lane to outrank the lanes chosen without it.
    const auto boosted = sb::selectEarlyLanes (g, 40, 200.0, { missing });
    EXPECT_TRUE (std::binary_search (boosted.laneIds.begin(), boosted.laneIds.end(), missing));
}

TEST (EarlyResponses, RenderedResponses)
{
    const auto g = sb::makeSceneGeometry (a1::Params {});
    const auto r = sb::renderEarlyResponses (g, 128, 3.0, {});
    const std::size_t n = r[0][0].size();
    double maxDelay = 0.0;
    for (const auto& p : g.reflections)
        maxDelay = std::max (maxDelay, p.delaySamples);
    // The same bound as the buffer length in plainEarlyResponses.
    EXPECT_LE (n, static_cast<std::size_t> (std::ceil (maxDelay)) + 40000);
    for (const auto& row : r)
        for (const auto& v : row)
        {
            EXPECT_EQ (v.size(), n);
            for (double x : v)
                ASSERT_TRUE (std::isfinite (x));
        }
    // Nothing before the first reflection.
    double firstDelay = maxDelay;
    for (const auto& p : g.reflections)
        firstDelay = std::min (firstDelay, p.delaySamples);
    // Stops two samples short of the first delay, since interpolation taps start one sample before
    // its integer part.
    for (std::size_t m = 0; m + 2 < static_cast<std::size_t> (firstDelay); ++m)
        ASSERT_EQ (r[0][0][m], 0.0) << m;
    EXPECT_NE (lastAbove (r[0][0], 1e-6), 0u);
}

TEST (EarlyResponses, WithoutScatteringOnlySpecularTails)
{
    a1::Params p;
    p.diffusionPct = 0.0;
    const auto g = sb::makeSceneGeometry (p);
    const auto r = sb::renderEarlyResponses (g, 0, 3.0, {}); // budget 0: every eligible path
    double maxDelay = 0.0;
    for (const auto& path : g.reflections)
        maxDelay = std::max (maxDelay, path.delaySamples);
    // No allpass tails: the responses end a few samples after the latest path.
    EXPECT_LT (r[0][0].size(), static_cast<std::size_t> (maxDelay) + 200);

    // The default parameters scatter, so allpass tails must reach well past the latest specular
    // path.
    const auto diffused = sb::renderEarlyResponses (sb::makeSceneGeometry (a1::Params {}), 0, 3.0, {});
    EXPECT_GT (diffused[0][0].size(), static_cast<std::size_t> (maxDelay) + 1000);
}

TEST (EarlyResponses, OneCapsuleLeavesTheSecondSilent)
{
    a1::Params p;
    p.micFormat = "mono";
    const auto r = sb::renderEarlyResponses (sb::makeSceneGeometry (p), 128, 3.0, {});
    for (int e = 0; e < 2; ++e)
    {
        EXPECT_EQ (r[static_cast<std::size_t> (e)][1].size(), r[static_cast<std::size_t> (e)][0].size());
        // Threshold 0.0 counts any nonzero sample, so the second capsule must be exactly zero.
        EXPECT_EQ (lastAbove (r[static_cast<std::size_t> (e)][1], 0.0), 0u);
        EXPECT_NE (lastAbove (r[static_cast<std::size_t> (e)][0], 0.0), 0u);
    }
}

TEST (EarlyResponses, SameAsThePlainRendering)
{
    struct Case
    {
        const char* name;
        double width, depth, diffusionPct;
        const char* micFormat;
    };
    // Width 0, diffusion -1 and a null format mean keep the default parameter, as the branches
    // below read them.
    const Case cases[] { { "default", 0.0, 0.0, -1.0, nullptr },
                         { "mono", 0.0, 0.0, -1.0, "mono" },
                         { "no scattering", 0.0, 0.0, 0.0, nullptr },
                         { "large", 20.0, 25.0, -1.0, nullptr },
                         { "small", 2.0, 2.0, -1.0, nullptr } };
    for (const auto& c : cases)
    {
        a1::Params p;
        if (c.width > 0.0)
        {
            p.widthM = c.width;
            p.depthM = c.depth;
        }
        if (c.diffusionPct >= 0.0)
            p.diffusionPct = c.diffusionPct;
        if (c.micFormat != nullptr)
            p.micFormat = c.micFormat;
        const auto g = sb::makeSceneGeometry (p);
        const auto want = plainEarlyResponses (g, 128);
        const auto got = sb::renderEarlyResponses (g, 128, 3.0, {});
        for (std::size_t e = 0; e < 2; ++e)
            for (std::size_t k = 0; k < 2; ++k)
            {
                ASSERT_EQ (got[e][k].size(), want[e][k].size()) << c.name;
                // Exact equality: the library must reproduce the plain rendering bit for bit, not
                // just closely.
                for (std::size_t m = 0; m < want[e][k].size(); ++m)
                    ASSERT_EQ (got[e][k][m], want[e][k][m]) << c.name << " end " << e << " capsule " << k << " sample " << m;
            }
        // The four responses side by side, each with its own scratch: the same bits.
        for (const int threads : { 2, 8 })
        {
            // With 2 and 8 design threads each response must match the result above byte for byte;
            // memcmp also tells apart values that compare equal but differ in bits.
            const ScopedDesignThreads spread (threads);
            const auto spreadGot = sb::renderEarlyResponses (g, 128, 3.0, {});
            for (std::size_t e = 0; e < 2; ++e)
                for (std::size_t k = 0; k < 2; ++k)
                {
                    ASSERT_EQ (spreadGot[e][k].size(), got[e][k].size()) << c.name << ", " << threads << " threads";
                    EXPECT_EQ (std::memcmp (spreadGot[e][k].data(), got[e][k].data(), got[e][k].size() * sizeof (double)), 0)
                        << c.name << ", " << threads << " threads, end " << e << " capsule " << k;
                }
        }
    }
}

TEST (EarlyResponses, BadPathDelayIsAnError)
{
    auto g = sb::makeSceneGeometry (a1::Params {});
    // A NaN delay and a delay of 1e12 samples must both throw runtime_error.
    g.reflections[3].delaySamples = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW (sb::renderEarlyResponses (g, 128, 3.0, {}), std::runtime_error);
    g.reflections[3].delaySamples = 1e12;
    EXPECT_THROW (sb::renderEarlyResponses (g, 128, 3.0, {}), std::runtime_error);
}
} // namespace
