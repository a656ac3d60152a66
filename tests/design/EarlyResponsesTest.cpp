#include "design/EarlyResponses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
using namespace qv::rvb::room::design;

std::size_t lastAbove (const std::vector<double>& v, double threshold)
{
    for (std::size_t m = v.size(); m > 0; --m)
        if (std::abs (v[m - 1]) > threshold)
            return m;
    return 0;
}

TEST (EarlyResponses, LaneIds)
{
    sb::ImagePath direct;
    EXPECT_EQ (sb::laneId (direct), 2456u);
    const auto g = sb::makeSceneGeometry (a1::Params {});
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
        if (budget >= firstOrderPaths)
        {
            EXPECT_LE (sel.selectedCount, budget);
        }
        // Every eligible path is either selected or merged into a residual group.
        double residualEnergy = 0.0, unselectedEnergy = 0.0;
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
    const auto noBoost = sb::selectEarlyLanes (g, 40, 0.0, {});
    EXPECT_EQ (plain.laneIds, noBoost.laneIds); // no previous list: the boost changes nothing

    // Find a lane left out, ask for it as previously used with a huge boost: it gets in.
    std::set<unsigned> chosen (plain.laneIds.begin(), plain.laneIds.end());
    unsigned missing = 0;
    for (const auto& p : g.reflections)
        if (! p.culled && p.order > 1 && ! chosen.count (sb::laneId (p)))
        {
            missing = sb::laneId (p);
            break;
        }
    ASSERT_NE (missing, 0u);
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
        EXPECT_EQ (lastAbove (r[static_cast<std::size_t> (e)][1], 0.0), 0u);
        EXPECT_NE (lastAbove (r[static_cast<std::size_t> (e)][0], 0.0), 0u);
    }
}

TEST (EarlyResponses, BadPathDelayIsAnError)
{
    auto g = sb::makeSceneGeometry (a1::Params {});
    g.reflections[3].delaySamples = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW (sb::renderEarlyResponses (g, 128, 3.0, {}), std::runtime_error);
    g.reflections[3].delaySamples = 1e12;
    EXPECT_THROW (sb::renderEarlyResponses (g, 128, 3.0, {}), std::runtime_error);
}
} // namespace
