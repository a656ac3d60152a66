#include "design/TapGainFit.h"

#include "design/CaseDef.h"
#include "design/MaximinWeights.h"
#include "design/NumericRoutines.h"
#include "design/PlanEnergyModel.h"
#include "design/SceneModel.h"

#include <algorithm>
#include <cmath>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kFeasible = -1e-10;
constexpr int kBisections = 40;

double at (const std::vector<double>& v, int t)
{
    return t >= 0 && (std::size_t) t < v.size() ? v[(std::size_t) t] : 0.0;
}

struct Solve
{
    double value = 0.0;
    std::array<double, 4> weights {};
};

Solve solve (const std::vector<std::vector<double>>& rows, int tapCount, S1Plan& plan)
{
    Solve s;
    int passes = 0;
    s.value = maximinWeights (rows, tapCount, s.weights, passes);
    plan.fitIterations += passes;
    return s;
}
} // namespace

std::vector<FitCandidate> buildFitCandidates (const S1Plan& plan, const PlanModel& model, const sb::SceneModel& scene)
{
    std::vector<FitCandidate> out;
    for (int b = 0; b < kOctaveBands; ++b)
    {
        const int s = plan.envelopeStart;
        const int e = plan.bandEndBin[(std::size_t) b];
        const int length = bandWindowLength (b);
        if (s >= e)
            continue;
        const auto& diffuse = scene.diffuseEnergy[(std::size_t) b];
        const auto& early = scene.earlyEnergy[(std::size_t) b];
        auto envelopeOf = [&] (int tap) -> const std::vector<double>& {
            return model.tapEnvelope[(std::size_t) tap][(std::size_t) b];
        };
        if (e - s < length)
        {
            for (const int from : { s, s + (e - s) / 2 })
            {
                FitCandidate c;
                c.band = b;
                for (int t = from; t < e; ++t)
                {
                    c.total += at (diffuse, t);
                    c.early += at (early, t);
                    for (int i = 0; i < plan.tapCount; ++i)
                        c.tap[(std::size_t) i] += at (envelopeOf (i), t);
                }
                if (c.total > 0.0)
                    out.push_back (c);
            }
            continue;
        }
        const auto& window = smoothingWindow (length);
        for (int t0 = s; t0 <= e - length; ++t0)
        {
            FitCandidate c;
            c.band = b;
            for (int k = 0; k < length; ++k)
            {
                const double w = window[(std::size_t) k];
                c.total += w * at (diffuse, t0 + k);
                c.early += w * at (early, t0 + k);
                for (int i = 0; i < plan.tapCount; ++i)
                    c.tap[(std::size_t) i] += w * at (envelopeOf (i), t0 + k);
            }
            if (c.total > 0.0)
                out.push_back (c);
        }
    }
    return out;
}

std::vector<std::vector<double>> buildFitRows (const std::vector<FitCandidate>& candidates, int tapCount,
                                               const S1Plan& plan, double lambda, bool withFloorRows, double floor)
{
    std::vector<std::vector<double>> rows;
    rows.reserve (candidates.size() * (withFloorRows ? 2 : 1));
    for (const auto& c : candidates)
    {
        const auto& tail = plan.tapBandTail[(std::size_t) c.band];
        double mean = 0.0;
        for (int i = 0; i < tapCount; ++i)
            mean += tail[(std::size_t) i];
        mean /= tapCount;
        const double sceneTail = plan.sceneTailEnergy[(std::size_t) c.band];
        const double norm = c.total * mean;
        // With an empty tail window nothing is predicted: the row would be 0 / 0.
        if (! (norm > 0.0) || ! std::isfinite (norm))
            continue;
        const double over = (1.0 + lambda) * c.total + kHalfDbTolerance * (c.total + c.early);
        const double under = (1.0 + floor) * c.total - c.early;
        std::vector<double> a (4, 0.0);
        for (int i = 0; i < tapCount; ++i)
            a[(std::size_t) i] = (tail[(std::size_t) i] * over - sceneTail * c.tap[(std::size_t) i]) / norm;
        rows.push_back (std::move (a));
        if (withFloorRows)
        {
            std::vector<double> b (4, 0.0);
            for (int i = 0; i < tapCount; ++i)
                b[(std::size_t) i] = (sceneTail * c.tap[(std::size_t) i] - tail[(std::size_t) i] * under) / norm;
            rows.push_back (std::move (b));
        }
    }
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
        auto feasible = [&] (double lambda, bool floorRows, double floor) {
            return solve (buildFitRows (candidates, n, plan, lambda, floorRows, floor), n, plan).value >= kFeasible;
        };

        if (feasible (0.0, false, 0.0))
            plan.fitLambda = 0.0;
        else if (feasible (4.0, false, 0.0))
        {
            double lo = 0.0, hi = 4.0;
            for (int k = 0; k < kBisections; ++k)
            {
                const double mid = 0.5 * (lo + hi);
                (feasible (mid, false, 0.0) ? hi : lo) = mid;
            }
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
            for (int k = 0; k < kBisections; ++k)
            {
                const double mid = 0.5 * (lo + hi);
                (feasible (plan.fitLambda, true, mid) ? lo : hi) = mid;
            }
            plan.fitFloor = lo;
        }

        auto rows = buildFitRows (candidates, n, plan, plan.fitLambda, true, plan.fitFloor - 1e-6);
        for (auto& row : rows)
            for (double& v : row)
                v *= 1e6;
        plan.fitRowCount = (int) rows.size();
        std::vector<double> preferLate (4, 0.0); // among equal optima, the later taps win
        for (int i = 0; i < n; ++i)
            preferLate[(std::size_t) i] = std::pow (0.001, n - 1 - i);
        rows.push_back (std::move (preferLate));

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
