/*
 * Exercises sb::selectEarlyLanes on hand-made scenes: each test places image paths with chosen
 * energies, then checks the selected lane ids, the selected paths and counts, and the residual
 * groups left over. The rules covered are these. First-order lanes are kept even past the budget,
 * and lanes on the previous list rank higher by the dB boost. Equal weights go in ascending id
 * order, and a lane too large for the remaining budget is skipped for a smaller one. Culled paths
 * and paths on an absent capsule are not eligible.
 */
#include "design/EarlyResponses.h"

#include "EarlyTestScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using namespace qv::rvb::room::design;
using test::emptyScene;
using test::path;

// laneIds must be sorted ascending for binary_search to be valid here;
// FirstOrderLanesAlwaysSelected checks that order.
bool selected (const sb::EarlyLaneSelection& s, unsigned id)
{
    return std::binary_search (s.laneIds.begin(), s.laneIds.end(), id);
}

TEST (EarlyLaneSelection, EveryFirstOrderLaneEvenBeyondTheBudget)
{
    struct Case
    {
        int budget;
        int firstOrderPaths;
    };
    // In every case the first-order path count exceeds the budget, budget 0 included, so only the
    // first-order rule can account for all of them being selected.
    for (const auto c : { Case { 1, 6 }, Case { 4, 24 }, Case { 0, 12 }, Case { 128, 200 } })
    {
        SCOPED_TRACE (testing::Message() << "budget " << c.budget << ", first-order paths " << c.firstOrderPaths);
        auto g = emptyScene();
        static constexpr int kImages[6][3] { { -1, 0, 0 }, { 1, 0, 0 }, { 0, -1, 0 }, { 0, 1, 0 }, { 0, 0, -1 }, { 0, 0, 1 } };
        for (int i = 0; i < c.firstOrderPaths; ++i)
        {
            // Path i takes image i mod 6, end (i / 6) mod 2 and capsule (i / 12) mod 2, e.g. i =
            // 19 gives image {1, 0, 0}, end 1, capsule 1. The images repeat, so the paths always
            // fold into exactly six lanes, and energy 1e-6 keeps each far below the second-order
            // lane.
            const auto* im = kImages[i % 6];
            g.reflections.push_back (path (im[0], im[1], im[2], 1e-6, (i / 6) % 2, (i / 12) % 2));
        }
        g.reflections.push_back (path (1, 1, 0, 1.0)); // a loud second-order lane
        // Arguments: scene, path budget, a 3 dB boost and an empty previous list.
        const auto s = sb::selectEarlyLanes (g, c.budget, 3.0, {});
        EXPECT_EQ (s.selectedCount, c.firstOrderPaths);
        EXPECT_EQ (s.laneIds.size(), 6u);
        // The loud lane loses to first-order lanes of a millionth of its energy, so first-order
        // lanes are taken before any ranking by energy, and its one path ends up as the single
        // order-2 residual.
        EXPECT_FALSE (selected (s, sb::laneId (g.reflections.back())));
        ASSERT_EQ (s.residuals.size(), 1u);
        EXPECT_EQ (s.residuals[0].order, 2);
    }
}

TEST (EarlyLaneSelection, PreviousLanesRankHigherByTheBoost)
{
    // Two second-order lanes, room for one: the previous lane A (energy 1) against lane B (energy k).
    // With 3 dB, A wins while k < 10^0.3 = 1.995.
    struct Case
    {
        double k;
        bool previousA;
        bool expectA;
    };
    // Without the previous flag A wins only when k < 1 (k = 0.5); with it A still wins at 1.5 and
    // 1.99, just below 1.995, and loses at 2.0.
    for (const auto c : { Case { 1.5, false, false }, Case { 0.5, false, true }, Case { 1.5, true, true },
                          Case { 1.99, true, true }, Case { 2.0, true, false }, Case { 0.5, true, true } })
    {
        SCOPED_TRACE (testing::Message() << "k " << c.k << (c.previousA ? ", A previous" : ""));
        auto g = emptyScene();
        g.reflections.push_back (path (2, 0, 0, 1.0));       // lane A
        g.reflections.push_back (path (0, 2, 0, c.k));       // lane B
        const unsigned idA = sb::laneId (g.reflections[0]);
        std::vector<unsigned> previous;
        if (c.previousA)
            previous = { 5u, idA, 9999u };
        // Budget 1 leaves room for exactly one of the two one-path lanes.
        const auto s = sb::selectEarlyLanes (g, 1, 3.0, previous);
        EXPECT_EQ (selected (s, idA), c.expectA);
        EXPECT_EQ (selected (s, sb::laneId (g.reflections[1])), ! c.expectA);
    }
}

TEST (EarlyLaneSelection, EqualWeightsGoInAscendingIdOrder)
{
    // Same energy in each lane, listed in descending id order; the budget fits some of them.
    for (int budget : { 1, 2, 3 })
    {
        SCOPED_TRACE (budget);
        auto g = emptyScene();
        g.reflections.push_back (path (2, 0, 0, 0.3));
        g.reflections.push_back (path (0, 2, 0, 0.3));
        g.reflections.push_back (path (0, 0, 2, 0.3));
        g.reflections.push_back (path (-2, 0, 0, 0.3));
        std::vector<unsigned> ids;
        for (const auto& p : g.reflections)
            ids.push_back (sb::laneId (p));
        // Sorted ids give the expected order: the first `budget` of them are what selection must
        // return.
        std::sort (ids.begin(), ids.end());
        const auto s = sb::selectEarlyLanes (g, budget, 3.0, {});
        // Comparing against a sorted prefix also checks that laneIds comes back sorted.
        EXPECT_EQ (s.laneIds, std::vector<unsigned> (ids.begin(), ids.begin() + budget));
    }
}

TEST (EarlyLaneSelection, ALaneThatDoesNotFitIsSkippedAndASmallerOneTaken)
{
    auto g = emptyScene();
    // Four paths share image (2, 0, 0) with end and capsule each 0 or 1: one lane of four paths,
    // each of energy 1.0.
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 2; ++c)
            g.reflections.push_back (path (2, 0, 0, 1.0, e, c)); // loud lane of four paths
    g.reflections.push_back (path (0, 2, 0, 0.5));               // quieter lane of one path
    g.reflections.push_back (path (0, 0, 2, 0.1));               // quietest, one path
    const auto s = sb::selectEarlyLanes (g, 2, 3.0, {});
    // Budget 2 cannot hold the four-path lane, so paths 4 and 5, the two one-path lanes, are taken
    // instead; the budget counts paths, not lanes.
    EXPECT_EQ (s.selectedPaths, (std::vector<int> { 4, 5 }));
    // The loud lane went to the residual groups, one per (end, capsule, order).
    EXPECT_EQ (s.residuals.size(), 4u);
    // Each residual holds one path of the loud lane: amplitude 1.0 is its amplitude x endGain x
    // crossNorm, and 100 is the path helper's default delay.
    for (const auto& r : s.residuals)
    {
        EXPECT_NEAR (r.amplitude, 1.0, 1e-12);
        EXPECT_EQ (r.delaySamples, 100.0);
    }
}

TEST (EarlyLaneSelection, CulledPathsAndMissingCapsulesAreNotEligible)
{
    // One capsule only, so the path on capsule 1 has nowhere to go.
    auto g = emptyScene (1);
    g.reflections.push_back (path (1, 0, 0, 1.0, 0, 0));
    g.reflections.push_back (path (1, 0, 0, 1.0, 0, 1)); // no second capsule
    g.reflections.push_back (path (2, 0, 0, 1.0));
    g.reflections.back().culled = true;
    const auto s = sb::selectEarlyLanes (g, 128, 3.0, {});
    // Path 1 lacks its capsule and path 2 is culled, so neither is counted, selected or merged
    // into a residual group.
    EXPECT_EQ (s.eligibleCount, 1);
    EXPECT_EQ (s.selectedPaths, (std::vector<int> { 0 }));
    EXPECT_TRUE (s.residuals.empty());
}
} // namespace
