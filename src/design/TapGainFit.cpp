#include "design/TapGainFit.h"
#include "design/SimdClones.h"

#include "design/CaseDef.h"
#include "design/DesignThreadPool.h"
#include "design/MaximinWeights.h"
#include "design/NumericRoutines.h"
#include "design/PlanEnergyModel.h"
#include "design/SceneModel.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kFeasible = -1e-10;
constexpr int kBisections = 40;
// Bisection steps decided per round of side-by-side tests: two (three tests) paid best on a busy
// machine; three (seven tests) often waited on one late thread.
constexpr int kLookAheadLevels = 2;
constexpr std::size_t kLookAheadTests = (1u << kLookAheadLevels) - 1;
// Rows a thread keeps for its next test (2 MB).
constexpr std::size_t kKeptTestRows = std::size_t { 1 } << 16;

double at (const std::vector<double>& v, int t)
{
    return t >= 0 && (std::size_t) t < v.size() ? v[(std::size_t) t] : 0.0;
}

struct Solve
{
    double value = 0.0;
    std::array<double, 4> weights {};
};

Solve solve (const std::vector<MaximinRow>& rows, int tapCount, S1Plan& plan)
{
    Solve s;
    int passes = 0;
    s.value = maximinWeights (rows, tapCount, s.weights, passes);
    plan.fitIterations += passes;
    return s;
}

// One feasibility test of the fit: its verdict and the solver's passes.
struct Verdict
{
    bool feasible = false;
    int passes = 0;
};

// Bisects [lo, hi] `steps` times: test(mid) true moves the end named by `trueMovesHi` to mid. With
// three design threads or more the next levels' midpoints are tested side by side (a round of
// 2^depth - 1 tests decides `depth` steps), each midpoint formed as one step after another would
// form it; only the tests on the path taken count their passes. So the ends, and the pass count,
// come out as with one thread.
template <typename Test>
void bisect (double& lo, double& hi, int steps, bool trueMovesHi, int& passes, const Test& test)
{
    const int threads = designThreads();
    const int depth = threads >= 3 ? kLookAheadLevels : 1;
    if (depth == 1)
    {
        for (int k = 0; k < steps; ++k)
        {
            const double mid = 0.5 * (lo + hi);
            const Verdict v = test (mid);
            passes += v.passes;
            (v.feasible == trueMovesHi ? hi : lo) = mid;
        }
        return;
    }
    struct Node
    {
        double lo, hi, mid;
        Verdict verdict;
    };
    std::array<Node, kLookAheadTests> tree {};
    for (int done = 0; done < steps;)
    {
        const int levels = std::min (depth, steps - done);
        const int nodes = (1 << levels) - 1;
        tree[0].lo = lo;
        tree[0].hi = hi;
        for (int k = 0; k < nodes; ++k)
        {
            auto& node = tree[(std::size_t) k];
            node.mid = 0.5 * (node.lo + node.hi);
            if (2 * k + 2 < nodes)
            {
                tree[(std::size_t) (2 * k + 1)].lo = node.lo; // the half below mid
                tree[(std::size_t) (2 * k + 1)].hi = node.mid;
                tree[(std::size_t) (2 * k + 2)].lo = node.mid; // the half above
                tree[(std::size_t) (2 * k + 2)].hi = node.hi;
            }
        }
        runParallel (nodes, [&] (int k) { tree[(std::size_t) k].verdict = test (tree[(std::size_t) k].mid); });
        for (int k = 0, level = 0; level < levels; ++level)
        {
            const auto& node = tree[(std::size_t) k];
            passes += node.verdict.passes;
            const bool below = node.verdict.feasible == trueMovesHi; // the interval keeps its lower half
            (below ? hi : lo) = node.mid;
            k = 2 * k + (below ? 1 : 2);
        }
        done += levels;
    }
}

// The windows of one band: two halves of a band shorter than its window, else every start.
struct BandWindows
{
    int band = 0;
    int first = 0; // index of its first window among all bands'
    int count = 0;
    bool halves = false;
    bool inside = false; // every list reaches the band's end bin
    const double* window = nullptr;
};

// One window's candidate, as the windows are taken one after another.
FitCandidate windowCandidate (const S1Plan& plan, const PlanModel& model, const sb::SceneModel& scene,
                              const BandWindows& w, int k)
{
    const int b = w.band;
    const int s = plan.envelopeStart;
    const int e = plan.bandEndBin[(std::size_t) b];
    const int length = bandWindowLength (b);
    const auto& diffuse = scene.diffuseEnergy[(std::size_t) b];
    const auto& early = scene.earlyEnergy[(std::size_t) b];
    auto envelopeOf = [&] (int tap) -> const std::vector<double>& {
        return model.tapEnvelope[(std::size_t) tap][(std::size_t) b];
    };
    FitCandidate c;
    c.band = b;
    if (w.halves)
    {
        const int from = k == 0 ? s : s + (e - s) / 2;
        for (int t = from; t < e; ++t)
        {
            c.total += at (diffuse, t);
            c.early += at (early, t);
            for (int i = 0; i < plan.tapCount; ++i)
                c.tap[(std::size_t) i] += at (envelopeOf (i), t);
        }
        return c;
    }
    const double* wp = w.window;
    const int t0 = s + k;
    if (w.inside && plan.tapCount == 4)
    {
        // The common case without bounds checks; the same sums in the same order.
        const double* d = diffuse.data() + t0;
        const double* q = early.data() + t0;
        const double* e0 = envelopeOf (0).data() + t0;
        const double* e1 = envelopeOf (1).data() + t0;
        const double* e2 = envelopeOf (2).data() + t0;
        const double* e3 = envelopeOf (3).data() + t0;
        double total = 0.0, earlySum = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
        for (int j = 0; j < length; ++j)
        {
            const double v = wp[j];
            total += v * d[j];
            earlySum += v * q[j];
            a0 += v * e0[j];
            a1 += v * e1[j];
            a2 += v * e2[j];
            a3 += v * e3[j];
        }
        c.total = total;
        c.early = earlySum;
        c.tap = { a0, a1, a2, a3 };
    }
    else
        for (int j = 0; j < length; ++j)
        {
            const double v = wp[j];
            c.total += v * at (diffuse, t0 + j);
            c.early += v * at (early, t0 + j);
            for (int i = 0; i < plan.tapCount; ++i)
                c.tap[(std::size_t) i] += v * at (envelopeOf (i), t0 + j);
        }
    return c;
}
} // namespace

std::vector<FitCandidate> buildFitCandidates (const S1Plan& plan, const PlanModel& model, const sb::SceneModel& scene)
{
    std::array<BandWindows, kOctaveBands> bands {};
    int bandCount = 0, windows = 0;
    for (int b = 0; b < kOctaveBands; ++b)
    {
        const int s = plan.envelopeStart;
        const int e = plan.bandEndBin[(std::size_t) b];
        const int length = bandWindowLength (b);
        if (s >= e)
            continue;
        auto& w = bands[(std::size_t) bandCount++];
        w.band = b;
        w.first = windows;
        w.halves = e - s < length;
        w.count = w.halves ? 2 : std::max (0, e - length - s + 1);
        if (! w.halves)
        {
            w.window = smoothingWindow (length).data();
            w.inside = scene.diffuseEnergy[(std::size_t) b].size() >= (std::size_t) e
                       && scene.earlyEnergy[(std::size_t) b].size() >= (std::size_t) e;
            for (int i = 0; i < plan.tapCount; ++i)
                w.inside = w.inside && model.tapEnvelope[(std::size_t) i][(std::size_t) b].size() >= (std::size_t) e;
        }
        windows += w.count;
    }
    // Every window into its own slot (side by side on the design threads), then those with
    // diffuse energy kept in order.
    std::vector<FitCandidate> out ((std::size_t) windows);
    runParallelPieces (windows, 8, [&] (int from, int to) {
        int k = 0;
        for (int index = from; index < to; ++index)
        {
            while (index >= bands[(std::size_t) k].first + bands[(std::size_t) k].count)
                ++k;
            const auto& w = bands[(std::size_t) k];
            out[(std::size_t) index] = windowCandidate (plan, model, scene, w, index - w.first);
        }
    });
    out.erase (std::remove_if (out.begin(), out.end(), [] (const FitCandidate& c) { return ! (c.total > 0.0); }), out.end());
    return out;
}

namespace
{
// fixedTaps > 0 fixes the tap count at compile time (the common four), so the row's values are
// formed side by side; the same operations either way.
template <int fixedTaps>
void fillRows (const std::vector<FitCandidate>& candidates, int tapCount, const S1Plan& plan, double lambda,
               bool withFloorRows, double floor, std::vector<MaximinRow>& rows)
{
    const int taps = fixedTaps > 0 ? fixedTaps : tapCount;
    // Rows are refilled in place: the fit asks for them some eighty times.
    rows.resize (candidates.size() * (withFloorRows ? 2 : 1));
    std::size_t used = 0;
    for (const auto& c : candidates)
    {
        const auto& tail = plan.tapBandTail[(std::size_t) c.band];
        double mean = 0.0;
        for (int i = 0; i < taps; ++i)
            mean += tail[(std::size_t) i];
        mean /= taps;
        const double sceneTail = plan.sceneTailEnergy[(std::size_t) c.band];
        const double norm = c.total * mean;
        // With an empty tail window nothing is predicted: the row would be 0 / 0.
        if (! (norm > 0.0) || ! std::isfinite (norm))
            continue;
        const double over = (1.0 + lambda) * c.total + kHalfDbTolerance * (c.total + c.early);
        const double under = (1.0 + floor) * c.total - c.early;
        auto& a = rows[used++];
        a = { 0.0, 0.0, 0.0, 0.0 };
        for (int i = 0; i < taps; ++i)
            a[(std::size_t) i] = (tail[(std::size_t) i] * over - sceneTail * c.tap[(std::size_t) i]) / norm;
        if (withFloorRows)
        {
            auto& b = rows[used++];
            b = { 0.0, 0.0, 0.0, 0.0 };
            for (int i = 0; i < taps; ++i)
                b[(std::size_t) i] = (sceneTail * c.tap[(std::size_t) i] - tail[(std::size_t) i] * under) / norm;
        }
    }
    rows.resize (used);
}
// The four-tap rows in AVX2: each row's four values side by side, formed by the same operations
// in the same order as above (products, difference, quotient; never fused).
__attribute__ ((target ("avx2"))) void fillRows4Avx2 (const std::vector<FitCandidate>& candidates, const S1Plan& plan,
                                                      double lambda, bool withFloorRows, double floor,
                                                      std::vector<MaximinRow>& rows)
{
    rows.resize (candidates.size() * (withFloorRows ? 2 : 1));
    std::size_t used = 0;
    for (const auto& c : candidates)
    {
        const auto& tail = plan.tapBandTail[(std::size_t) c.band];
        double mean = 0.0;
        for (std::size_t i = 0; i < 4; ++i)
            mean += tail[i];
        mean /= 4;
        const double sceneTail = plan.sceneTailEnergy[(std::size_t) c.band];
        const double norm = c.total * mean;
        if (! (norm > 0.0) || ! std::isfinite (norm))
            continue;
        const double over = (1.0 + lambda) * c.total + kHalfDbTolerance * (c.total + c.early);
        const __m256d t = _mm256_loadu_pd (tail.data());
        const __m256d scaledTap = _mm256_mul_pd (_mm256_set1_pd (sceneTail), _mm256_loadu_pd (c.tap.data()));
        const __m256d n = _mm256_set1_pd (norm);
        _mm256_storeu_pd (rows[used++].data(),
                          _mm256_div_pd (_mm256_sub_pd (_mm256_mul_pd (t, _mm256_set1_pd (over)), scaledTap), n));
        if (withFloorRows)
        {
            const double under = (1.0 + floor) * c.total - c.early;
            _mm256_storeu_pd (rows[used++].data(),
                              _mm256_div_pd (_mm256_sub_pd (scaledTap, _mm256_mul_pd (t, _mm256_set1_pd (under))), n));
        }
    }
    rows.resize (used);
}
} // namespace

void fillFitRows (const std::vector<FitCandidate>& candidates, int tapCount, const S1Plan& plan, double lambda,
                  bool withFloorRows, double floor, std::vector<MaximinRow>& rows, bool allowAvx2)
{
    if (tapCount == 4 && allowAvx2 && simdIsa() != SimdIsa::baseline)
        fillRows4Avx2 (candidates, plan, lambda, withFloorRows, floor, rows);
    else if (tapCount == 4)
        fillRows<4> (candidates, tapCount, plan, lambda, withFloorRows, floor, rows);
    else
        fillRows<0> (candidates, tapCount, plan, lambda, withFloorRows, floor, rows);
}

std::vector<MaximinRow> buildFitRows (const std::vector<FitCandidate>& candidates, int tapCount, const S1Plan& plan,
                                      double lambda, bool withFloorRows, double floor)
{
    std::vector<MaximinRow> rows;
    fillFitRows (candidates, tapCount, plan, lambda, withFloorRows, floor, rows);
    return rows;
}

void fitTapWeights (S1Plan& plan, const PlanModel& model, const sb::SceneModel& scene, const double* tapWeightsRef)
{
    const int n = std::clamp (plan.tapCount, 1, kPlanMaxTaps);
    std::array<double, 4> weights {};
    if (tapWeightsRef != nullptr)
    {
        for (std::size_t i = 0; i < 4; ++i)
            weights[i] = tapWeightsRef[i];
    }
    else if (plan.earlyCovers || n == 1)
    {
        weights[(std::size_t) n - 1] = 1.0;
    }
    else
    {
        const auto candidates = buildFitCandidates (plan, model, scene);
        std::vector<MaximinRow> rows;
        auto feasible = [&] (double lambda, bool floorRows, double floor) {
            fillFitRows (candidates, n, plan, lambda, floorRows, floor, rows);
            return solve (rows, n, plan).value >= kFeasible;
        };
        // Side-by-side tests each fill their own thread's rows, which stay in that core's cache
        // from round to round (a large set is given back when a later fit needs less).
        auto test = [&] (double lambda, bool floorRows, double floor) {
            thread_local std::vector<MaximinRow> own;
            fillFitRows (candidates, n, plan, lambda, floorRows, floor, own);
            Verdict v;
            std::array<double, 4> unused {};
            v.feasible = maximinWeights (own, n, unused, v.passes) >= kFeasible;
            if (own.capacity() > std::max (kKeptTestRows, 2 * candidates.size()))
                std::vector<MaximinRow>().swap (own);
            return v;
        };

        if (feasible (0.0, false, 0.0))
            plan.fitLambda = 0.0;
        else if (feasible (4.0, false, 0.0))
        {
            double lo = 0.0, hi = 4.0;
            bisect (lo, hi, kBisections, true, plan.fitIterations,
                    [&] (double mid) { return test (mid, false, 0.0); });
            plan.fitLambda = hi;
        }
        else
        {
            plan.fitLambda = 4.0;
            plan.fitInfeasible = 1.0;
        }

        if (feasible (plan.fitLambda, true, 0.0))
            plan.fitFloor = 0.0;
        else
        {
            double lo = -1.0, hi = 0.0;
            bisect (lo, hi, kBisections, false, plan.fitIterations,
                    [&] (double mid) { return test (plan.fitLambda, true, mid); });
            plan.fitFloor = lo;
        }

        fillFitRows (candidates, n, plan, plan.fitLambda, true, plan.fitFloor - 1e-6, rows);
        for (auto& row : rows)
            for (double& v : row)
                v *= 1e6;
        plan.fitRowCount = (int) rows.size();
        MaximinRow preferLate {}; // among equal optima, the later taps win
        for (int i = 0; i < n; ++i)
            preferLate[(std::size_t) i] = std::pow (0.001, n - 1 - i);
        rows.push_back (preferLate);

        weights = solve (rows, n, plan).weights;
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            weights[(std::size_t) i] = std::max (0.0, weights[(std::size_t) i]);
            sum += weights[(std::size_t) i];
        }
        for (int i = 0; i < n; ++i)
            weights[(std::size_t) i] /= sum;
    }
    for (std::size_t i = 0; i < 4; ++i)
    {
        plan.tapWeight[i] = weights[i];
        plan.tapGain[i] = std::sqrt (std::max (0.0, weights[i]));
    }
}
} // namespace qv::rvb::room::design::cp
