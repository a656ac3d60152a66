/*
 * Builds the early reflection responses for two source ends and two capsules from the scene's
 * image paths. selectEarlyLanes groups eligible paths into lanes by image index. It keeps every
 * first-order lane, then as many other lanes as the path budget allows, most energetic first, and
 * folds the rest into energy-weighted residual groups per end, capsule and order.
 * renderEarlyResponses renders the chosen paths through a Lagrange interpolator and a one-pole
 * low-pass, splitting each into a specular part and a delayed scattered part. For a diffused
 * capsule, the scattered signal, residuals included, passes through an allpass chain before being
 * added, and all four responses are then cut to one common length.
 */
#include "design/EarlyResponses.h"

#include "design/DesignThreadPool.h"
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

// The paths sharing one lane id, the order of the last path added, and the sum of their energies.
struct Lane
{
    std::vector<int> paths;
    int order = 0;
    double energy = 0.0;
    bool selected = false;
};

// A path counts only if it is not culled and its capsule indexes the geometry's capsules.
bool isEligible (const ImagePath& p, const SceneGeometry& g)
{
    return ! p.culled && p.capsule >= 0 && p.capsule < static_cast<int> (g.capsules.size());
}

// Squared product of the path's amplitude, end gain and cross normalisation.
double pathEnergy (const ImagePath& p)
{
    const double x = p.amplitude * p.endGain * p.crossNorm;
    return x * x;
}

// Throws std::runtime_error for a delay that is not finite, is negative or exceeds
// kMaxEarlyDelaySamples, before any flooring or indexing.
void checkDelay (double delaySamples)
{
    if (! std::isfinite (delaySamples) || delaySamples < 0.0 || delaySamples > kMaxEarlyDelaySamples)
        throw std::runtime_error ("invalid early path");
}

// One path through the cubic Lagrange interpolator and the one-pole low-pass, added with weight
// a to specular[m] (when given) and b to scattered[m + shift] (when given), for m below n.
void renderPath (double delaySamples, double pole, double a, double b, double* specular, double* scattered,
                 std::size_t shift, std::size_t n)
{
    // For a delay of 10.3, the four Lagrange weights for 0.3 land on samples 9..12, and the filter
    // rings on past them.
    checkDelay (delaySamples);
    const auto end = static_cast<long long> (n);
    const auto scatteredEnd = static_cast<long long> (n > shift ? n - shift : 0);
    const double kFloor = std::floor (delaySamples);
    const auto k = static_cast<long long> (kFloor);
    const auto c = rt::lagrange3Weights (delaySamples - kFloor);
    double y = 0.0;
    // Feeds the four taps from m = k - 1, then zeros. It stops at n, or once past the taps when
    // |y| is below 1e-14. Samples before 0 (a delay below 1) still run through the filter but are
    // not written.
    for (long long m = k - 1, count = 0; m < end; ++m, ++count)
    {
        const long long tap = m - (k - 1);
        const double x = tap < 4 ? c[static_cast<std::size_t> (tap)] : 0.0;
        y = (1.0 - pole) * x + pole * y;
        if (count >= 3 && std::abs (y) < 1e-14)
            break;
        if (m >= 0)
        {
            if (specular != nullptr)
                specular[m] += a * y;
            // A scattered sample is written only where m + shift stays below n.
            if (b != 0.0 && scattered != nullptr && m < scatteredEnd)
                scattered[static_cast<std::size_t> (m) + shift] += b * y;
        }
    }
}

// One allpass stage y[m] = g y[m - D] + x[m - D] - g x[m] (y[m] = -g x[m] before the delay fills),
// in place: each chunk of D samples keeps the inputs it overwrites for the next chunk.
void allpassInPlace (std::vector<double>& x, int delay, double g, std::vector<double>& previous, std::vector<double>& current)
{
    const std::size_t n = x.size();
    // With no delay, the stage reduces to scaling every sample by -g.
    if (delay <= 0)
    {
        for (std::size_t m = 0; m < n; ++m)
            x[m] = -g * x[m];
        return;
    }
    const auto d = static_cast<std::size_t> (delay);
    // Both buffers hold one chunk of inputs, at most n samples.
    previous.resize (std::min (d, n));
    current.resize (std::min (d, n));
    for (std::size_t start = 0; start < n; start += d)
    {
        const std::size_t count = std::min (d, n - start);
        double* chunk = x.data() + start;
        std::copy (chunk, chunk + count, current.begin());
        // The first chunk has no delayed samples. A later chunk reads chunk[i - d], already this
        // stage's output, and previous[i], the previous chunk's input saved before it was
        // overwritten. For d = 3 and n = 7 the chunks are 0..3, 3..6 and 6..7.
        if (start == 0)
            for (std::size_t i = 0; i < count; ++i)
                chunk[i] = -g * current[i];
        else
            for (std::size_t i = 0; i < count; ++i)
                chunk[i] = g * chunk[i - d] + previous[i] - g * current[i];
        // This chunk's inputs become the previous inputs for the next chunk; the buffers swap
        // without copying.
        std::swap (previous, current);
    }
}
} // namespace

// Packs the image indices in base 17 (289 = 17 x 17); the ids are distinct for every index in
// -8..8.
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
        // std::map keeps the lanes ordered by id, which fixes the order of laneIds and of the
        // residual groups.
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
    // Lanes used last time have their energy scaled by 10^(boostDb / 10): 3 dB gives x1.995, so a
    // used lane keeps its place against slightly stronger ones.
    const double boost = std::pow (10.0, boostDb / 10.0);
    for (auto& [id, lane] : lanes)
    {
        // First-order lanes are always taken, even when their paths alone exceed the budget.
        if (lane.order == 1)
        {
            lane.selected = true;
            used += static_cast<long long> (lane.paths.size());
            continue;
        }
        const bool wasUsed = std::find (previousLaneIds.begin(), previousLaneIds.end(), id) != previousLaneIds.end();
        candidates.push_back ({ wasUsed ? lane.energy * boost : lane.energy, id });
    }
    // Sorted by descending weight; equal weights fall back to ascending id, so the order is
    // deterministic.
    std::stable_sort (candidates.begin(), candidates.end(), [] (const Candidate& a, const Candidate& b) {
        if (a.weight != b.weight)
            return a.weight > b.weight;
        return a.id < b.id;
    });
    // Greedy: a lane that does not fit is skipped, and later lanes may still fit. With a budget of
    // 10, 4 paths already used and candidates of 5, 3 and 1 paths, the lanes of 5 and 1 are taken.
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
    // Unselected paths merge per end, capsule and order, with energy as the weight.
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
    // A group becomes one path: the energy-weighted mean delay and pole, and the square root of
    // the summed energy as amplitude. Groups with zero energy are dropped.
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
    // A budget below 1 renders every eligible path and leaves no residuals.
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
    // Every path must have a valid delay, eligible or not. The buffers reach 40000 samples past
    // the latest delay.
    for (const auto& p : refl)
    {
        checkDelay (p.delaySamples);
        maxDelay = std::max (maxDelay, p.delaySamples);
    }
    const auto n = static_cast<std::size_t> (std::ceil (maxDelay)) + 40000;

    // Each source end and capsule (side by side on the design threads): its paths' specular parts
    // into its response, their scattered parts (delayed) into one scratch signal, diffused and
    // added. Every sample gets the same sums in the same order as with a buffer per scattered
    // part; only the scratch is smaller. Scratch kept per thread (up to kKeptScratchSamples):
    // fresh buffers of this size cost a page fault per page.
    const double g = kDiffusionAllpassCoefficient;
    // Only the first two capsules, and only those that exist, get a scattered signal and
    // diffusion.
    const std::size_t capsules = std::min<std::size_t> (geometry.capsules.size(), 2);
    const auto dd = static_cast<std::size_t> (kDiffusionDelaySamples);
    const bool spread = designThreads() > 1;
    EarlyResponseSet A;
    // Job j renders end j / 2 and capsule j % 2. Each job writes only its own response and its own
    // thread's scratch, so the jobs may run side by side.
    runParallel (4, [&] (int job) {
        const auto e = static_cast<std::size_t> (job / 2), c = static_cast<std::size_t> (job % 2);
        thread_local std::vector<double> x, previous, current;
        {
            auto& out = A[e][c];
            out.assign (n, 0.0);
            const bool diffused = c < capsules;
            if (diffused)
                x.assign (n, 0.0);
            double* scattered = diffused ? x.data() : nullptr;
            for (int pi : rendered)
            {
                const auto& p = refl[static_cast<std::size_t> (pi)];
                if (static_cast<std::size_t> (p.end) != e || static_cast<std::size_t> (p.capsule) != c)
                    continue;
                const double amp = p.amplitude * p.endGain * p.crossNorm;
                // Splits the path's amplitude so the squared specular and scattered weights add up
                // to amp^2.
                const double a = amp * std::sqrt (1.0 - p.scatterFraction);
                const double b = amp * std::sqrt (p.scatterFraction);
                renderPath (p.delaySamples, p.pole, a, b, out.data(), scattered, dd, n);
            }
            if (diffused)
            {
                // Residual groups add to the scattered signal only.
                for (const auto& r : residuals)
                    if (static_cast<std::size_t> (r.end) == e && static_cast<std::size_t> (r.capsule) == c)
                        renderPath (r.delaySamples, r.pole, 0.0, r.amplitude, nullptr, scattered, dd, n);
                // The allpass stages follow each other in place, with delays chosen per capsule
                // and room volume.
                for (int delay : decorrelationDelays (static_cast<int> (c), geometry.box.volume))
                    allpassInPlace (x, delay, g, previous, current);
                for (std::size_t m = 0; m < n; ++m)
                    out[m] += x[m];
            }
        }
        // Keep the scratch of common sizes only; a rare long one gives its memory back (one
        // thread gives it back after the last response).
        if (n > kKeptScratchSamples && (spread || job == 3))
            std::vector<double>().swap (x);
    });

    // Scans each response from its end down to the current length. The longest run up to a sample
    // above 1e-12 sets one length for all four responses, which is never less than 1.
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
    return A;
}
} // namespace qv::rvb::room::design::sb
