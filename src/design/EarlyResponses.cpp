#include "design/EarlyResponses.h"

#include "design/NumericRoutines.h"
#include "rt/Lagrange3.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>

namespace qv::rvb::room::design::sb
{
namespace
{
// Samples of scratch a thread keeps between calls (1 MB a list).
constexpr std::size_t kKeptScratchSamples = std::size_t { 1 } << 17;

struct Lane
{
    std::vector<int> paths;
    int order = 0;
    double energy = 0.0;
    bool selected = false;
};

bool isEligible (const ImagePath& p, const SceneGeometry& g)
{
    return ! p.culled && p.capsule >= 0 && p.capsule < static_cast<int> (g.capsules.size());
}

double pathEnergy (const ImagePath& p)
{
    const double x = p.amplitude * p.endGain * p.crossNorm;
    return x * x;
}

void checkDelay (double delaySamples)
{
    if (! std::isfinite (delaySamples) || delaySamples < 0.0 || delaySamples > kMaxEarlyDelaySamples)
        throw std::runtime_error ("invalid early path");
}

// One path through the cubic Lagrange interpolator and the one-pole low-pass, added with weight
// a to `specular` (when given) and b to `scattered`.
void renderPath (double delaySamples, double pole, double a, double b, std::vector<double>* specular,
                 std::vector<double>& scattered)
{
    checkDelay (delaySamples);
    const auto n = static_cast<long long> (scattered.size());
    const double kFloor = std::floor (delaySamples);
    const auto k = static_cast<long long> (kFloor);
    const auto c = rt::lagrange3Weights (delaySamples - kFloor);
    double y = 0.0;
    for (long long m = k - 1, count = 0; m < n; ++m, ++count)
    {
        const long long tap = m - (k - 1);
        const double x = tap < 4 ? c[static_cast<std::size_t> (tap)] : 0.0;
        y = (1.0 - pole) * x + pole * y;
        if (count >= 3 && std::abs (y) < 1e-14)
            break;
        if (m >= 0)
        {
            if (specular != nullptr)
                (*specular)[static_cast<std::size_t> (m)] += a * y;
            if (b != 0.0)
                scattered[static_cast<std::size_t> (m)] += b * y;
        }
    }
}
} // namespace

unsigned laneId (const ImagePath& path)
{
    return static_cast<unsigned> ((path.ix + 8) * 289 + (path.iy + 8) * 17 + (path.iz + 8));
}

EarlyLaneSelection selectEarlyLanes (const SceneGeometry& geometry, int pathBudget, double boostDb,
                                     const std::vector<unsigned>& previousLaneIds)
{
    EarlyLaneSelection sel;
    std::map<unsigned, Lane> lanes;
    const auto& refl = geometry.reflections;
    for (std::size_t i = 0; i < refl.size(); ++i)
    {
        const auto& p = refl[i];
        if (! isEligible (p, geometry))
            continue;
        ++sel.eligibleCount;
        auto& lane = lanes[laneId (p)];
        lane.paths.push_back (static_cast<int> (i));
        lane.order = p.order;
        lane.energy += pathEnergy (p);
    }

    struct Candidate
    {
        double weight;
        unsigned id;
    };
    std::vector<Candidate> candidates;
    long long used = 0;
    const double boost = std::pow (10.0, boostDb / 10.0);
    for (auto& [id, lane] : lanes)
    {
        if (lane.order == 1)
        {
            lane.selected = true;
            used += static_cast<long long> (lane.paths.size());
            continue;
        }
        const bool wasUsed = std::find (previousLaneIds.begin(), previousLaneIds.end(), id) != previousLaneIds.end();
        candidates.push_back ({ wasUsed ? lane.energy * boost : lane.energy, id });
    }
    std::stable_sort (candidates.begin(), candidates.end(), [] (const Candidate& a, const Candidate& b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        return a.id < b.id;
    });
    for (const auto& c : candidates)
    {
        auto& lane = lanes[c.id];
        const auto count = static_cast<long long> (lane.paths.size());
        if (used + count <= pathBudget)
        {
            lane.selected = true;
            used += count;
        }
    }

    struct Sums
    {
        double w = 0.0, wd = 0.0, wp = 0.0;
    };
    std::map<std::tuple<int, int, int>, Sums> groups;
    for (const auto& [id, lane] : lanes)
    {
        if (lane.selected)
        {
            sel.laneIds.push_back (id);
            sel.selectedPaths.insert (sel.selectedPaths.end(), lane.paths.begin(), lane.paths.end());
            continue;
        }
        for (int pi : lane.paths)
        {
            const auto& p = refl[static_cast<std::size_t> (pi)];
            const double w = pathEnergy (p);
            auto& s = groups[{ p.end, p.capsule, p.order }];
            s.w += w;
            s.wd += w * p.delaySamples;
            s.wp += w * p.pole;
        }
    }
    for (const auto& [key, s] : groups)
        if (s.w > 0.0)
            sel.residuals.push_back ({ std::get<0> (key), std::get<1> (key), std::get<2> (key), s.wd / s.w, s.wp / s.w,
                                       std::sqrt (s.w) });
    std::sort (sel.selectedPaths.begin(), sel.selectedPaths.end());
    sel.selectedCount = static_cast<int> (sel.selectedPaths.size());
    return sel;
}

EarlyResponseSet renderEarlyResponses (const SceneGeometry& geometry, int pathBudget, double boostDb,
                                       const std::vector<unsigned>& previousLaneIds)
{
    const auto& refl = geometry.reflections;
    std::vector<int> rendered;
    std::vector<ResidualGroup> residuals;
    if (pathBudget >= 1)
    {
        auto sel = selectEarlyLanes (geometry, pathBudget, boostDb, previousLaneIds);
        rendered = std::move (sel.selectedPaths);
        residuals = std::move (sel.residuals);
    }
    else
    {
        for (std::size_t i = 0; i < refl.size(); ++i)
            if (isEligible (refl[i], geometry))
                rendered.push_back (static_cast<int> (i));
    }

    double maxDelay = 0.0;
    for (const auto& p : refl)
    {
        checkDelay (p.delaySamples);
        maxDelay = std::max (maxDelay, p.delaySamples);
    }
    const auto n = static_cast<std::size_t> (std::ceil (maxDelay)) + 40000;

    // The scattered parts are scratch, kept per thread (up to kKeptScratchSamples each): fresh buffers of this size cost a page
    // fault per page on every call.
    thread_local EarlyResponseSet B;
    EarlyResponseSet A;
    for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 2; ++c)
        {
            A[static_cast<std::size_t> (e)][static_cast<std::size_t> (c)].assign (n, 0.0);
            B[static_cast<std::size_t> (e)][static_cast<std::size_t> (c)].assign (n, 0.0);
        }

    for (int pi : rendered)
    {
        const auto& p = refl[static_cast<std::size_t> (pi)];
        const auto e = static_cast<std::size_t> (p.end), c = static_cast<std::size_t> (p.capsule);
        const double x = p.amplitude * p.endGain * p.crossNorm;
        const double a = x * std::sqrt (1.0 - p.scatterFraction);
        const double b = x * std::sqrt (p.scatterFraction);
        renderPath (p.delaySamples, p.pole, a, b, &A[e][c], B[e][c]);
    }
    for (const auto& r : residuals)
        renderPath (r.delaySamples, r.pole, 0.0, r.amplitude, nullptr,
                    B[static_cast<std::size_t> (r.end)][static_cast<std::size_t> (r.capsule)]);

    // Diffusion of the scattered part: 24-sample delay, then four allpasses (coefficient 0.6).
    const double g = kDiffusionAllpassCoefficient;
    const std::size_t capsules = std::min<std::size_t> (geometry.capsules.size(), 2);
    // Scratch kept per thread: fresh buffers of this size cost a page fault per page.
    thread_local std::vector<double> x, y;
    for (std::size_t e = 0; e < 2; ++e)
        for (std::size_t c = 0; c < capsules; ++c)
        {
            x.assign (n, 0.0);
            const auto& src = B[e][c];
            const auto dd = static_cast<std::size_t> (kDiffusionDelaySamples);
            for (std::size_t m = dd; m < n; ++m)
                x[m] = src[m - dd];
            y.resize (n);
            for (int delay : decorrelationDelays (static_cast<int> (c), geometry.box.volume))
            {
                const auto D = static_cast<std::size_t> (std::max (delay, 0));
                const std::size_t head = D > 0 ? std::min (D, n) : n; // samples before the delay fills
                for (std::size_t m = 0; m < head; ++m)
                    y[m] = -g * x[m];
                for (std::size_t m = head; m < n; ++m)
                    y[m] = g * y[m - D] + x[m - D] - g * x[m];
                std::swap (x, y);
            }
            auto& out = A[e][c];
            for (std::size_t m = 0; m < n; ++m)
                out[m] += x[m];
        }

    std::size_t length = 0;
    for (const auto& row : A)
        for (const auto& v : row)
            for (std::size_t m = v.size(); m > length; --m)
                if (std::abs (v[m - 1]) > 1e-12)
                {
                    length = m;
                    break;
                }
    for (auto& row : A)
        for (auto& v : row)
            v.resize (std::max<std::size_t> (length, 1));
    // Keep the scratch of common sizes only; a rare long one gives its memory back.
    if (n > kKeptScratchSamples)
    {
        for (auto& row : B)
            for (auto& v : row)
                std::vector<double>().swap (v);
        std::vector<double>().swap (x);
        std::vector<double>().swap (y);
    }
    return A;
}
} // namespace qv::rvb::room::design::sb
