#include "design/NumericRoutines.h"

#include "design/BandAnalysis.h"
#include "design/MeasurementBands.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace qv::rvb::room::design::cp
{
const std::vector<double>& smoothingWindow (int n)
{
    if (n < 0 || n >= kSmoothingWindowCount)
        throw std::out_of_range ("smoothing window length out of range");
    // Each length is built on first use (a design asks for a handful of the 2000), once, and is
    // read-only afterwards.
    struct Entry
    {
        std::once_flag built;
        std::vector<double> window;
    };
    static std::array<Entry, kSmoothingWindowCount> table;
    auto& entry = table[static_cast<std::size_t> (n)];
    std::call_once (entry.built, [&entry, n] {
        auto& w = entry.window;
        w.resize (static_cast<std::size_t> (n));
        double sum = 0.0;
        for (int k = 0; k < n; ++k)
        {
            const double s = std::sin ((k + 0.5) * std::numbers::pi / n);
            w[static_cast<std::size_t> (k)] = s * s;
            sum += s * s;
        }
        for (double& v : w)
            v /= sum;
    });
    return entry.window;
}

int bandWindowLength (int band)
{
    const int b = band > 6 ? 7 : std::max (band, 0);
    const double h = measurementBandHalfWidth (b);
    const double widthHz = (std::pow (2.0, h) - std::pow (2.0, -h)) * measurementBandCentre (b);
    return static_cast<int> (std::lround (std::max (5.0, 35000.0 / widthHz)));
}

int bandGroup (int band, int groups)
{
    // Indexed by analysis band 0..8 (band 7 is the low band, 8 the high band).
    static constexpr int kThree[] { 0, 0, 1, 1, 1, 2, 2, 0, 2 };
    static constexpr int kFive[] { 0, 0, 1, 1, 1, 2, 3, 0, 4 };
    if (band < 0 || band >= kAnalysisBands)
        throw std::out_of_range ("band index out of range");
    return groups == 3 ? kThree[band] : kFive[band];
}

double diffuseCoherence (const std::vector<sb::Capsule>& capsules, double f)
{
    if (capsules.size() < 2)
        return 1.0;
    const auto& a = capsules[0];
    const auto& b = capsules[1];
    const double k = 2.0 * std::numbers::pi * f / 343.0;
    const Vec3 d { b.position.x - a.position.x, b.position.y - a.position.y, b.position.z - a.position.z };
    double sAB = 0.0, sAA = 0.0, sBB = 0.0;
    for (int i = 0; i < 180; ++i)
    {
        const double theta = (i + 0.5) * std::numbers::pi / 180.0;
        const double st = std::sin (theta), ct = std::cos (theta);
        for (int j = 0; j < 360; ++j)
        {
            const double phi = (j + 0.5) * 2.0 * std::numbers::pi / 360.0;
            const Vec3 u { st * std::cos (phi), st * std::sin (phi), ct };
            const double gA = a.omni + a.dipole * (a.axis.x * u.x + a.axis.y * u.y + a.axis.z * u.z);
            const double gB = b.omni + b.dipole * (b.axis.x * u.x + b.axis.y * u.y + b.axis.z * u.z);
            sAB += gA * gB * std::cos (k * (d.x * u.x + d.y * u.y + d.z * u.z)) * st;
            sAA += gA * gA * st;
            sBB += gB * gB * st;
        }
    }
    return sAB / std::sqrt (sAA * sBB);
}

namespace
{
constexpr std::size_t kChainLinks = 8; // a root and up to seven doublings

// The frequencies as chains f, 2f, 4f, ... of exact doublings, so that most cosines come from the
// link before. Equal frequencies share a link; frequencies that are not finite or lie outside
// 1 Hz .. 1 MHz (where k x might not scale exactly) stand alone.
struct FrequencyChains
{
    struct Chain
    {
        double rootHz = 0.0;
        int length = 1;
        std::array<std::vector<std::size_t>, kChainLinks> members {}; // indices into the list, per link
    };
    std::vector<Chain> roots;
};

FrequencyChains doublingChains (const std::vector<double>& freqsHz)
{
    FrequencyChains result;
    auto doubles = [] (double f) { return f >= 1.0 && f <= 1.0e6; }; // false for NaN
    std::vector<double> distinct;
    for (const double f : freqsHz)
        if (doubles (f))
            distinct.push_back (f);
    std::sort (distinct.begin(), distinct.end());
    distinct.erase (std::unique (distinct.begin(), distinct.end()), distinct.end());
    // Ascending, so a frequency's half comes before it.
    std::vector<std::pair<std::size_t, int>> linkOf (distinct.size()); // chain, link
    for (std::size_t v = 0; v < distinct.size(); ++v)
    {
        const auto half = std::lower_bound (distinct.begin(), distinct.begin() + (std::ptrdiff_t) v, distinct[v] * 0.5);
        if (half != distinct.begin() + (std::ptrdiff_t) v && *half == distinct[v] * 0.5)
        {
            const auto [chain, link] = linkOf[(std::size_t) (half - distinct.begin())];
            if (link + 1 < (int) kChainLinks)
            {
                linkOf[v] = { chain, link + 1 };
                result.roots[chain].length = link + 2;
                continue;
            }
        }
        linkOf[v] = { result.roots.size(), 0 };
        result.roots.push_back ({ distinct[v], 1, {} });
    }
    for (std::size_t i = 0; i < freqsHz.size(); ++i)
    {
        if (! doubles (freqsHz[i]))
        {
            result.roots.push_back ({ freqsHz[i], 1, {} });
            result.roots.back().members[0].push_back (i);
            continue;
        }
        const auto v = (std::size_t) (std::lower_bound (distinct.begin(), distinct.end(), freqsHz[i]) - distinct.begin());
        const auto [chain, link] = linkOf[v];
        result.roots[chain].members[(std::size_t) link].push_back (i);
    }
    return result;
}
} // namespace

std::vector<double> diffuseCoherences (const std::vector<sb::Capsule>& capsules, const std::vector<double>& freqsHz)
{
    if (capsules.size() < 2)
        return std::vector<double> (freqsHz.size(), 1.0);
    const auto& a = capsules[0];
    const auto& b = capsules[1];
    const Vec3 d { b.position.x - a.position.x, b.position.y - a.position.y, b.position.z - a.position.z };

    // The direction grid once for every frequency: cos (k (D . u)) is even in u, so each direction
    // shares its cosine with its antipode (theta -> pi - theta, phi -> phi + pi) and only half the
    // cosines are taken. The power sums do not depend on the frequency.
    constexpr int kThetas = 180, kPhis = 360;
    std::vector<double> pairWeight ((std::size_t) (kThetas / 2 * kPhis)), projection (pairWeight.size());
    double sAA = 0.0, sBB = 0.0;
    std::array<double, kThetas> sinTheta {}, cosTheta {};
    std::array<double, kPhis> cosPhi {}, sinPhi {};
    for (int i = 0; i < kThetas; ++i)
    {
        const double theta = (i + 0.5) * std::numbers::pi / 180.0;
        sinTheta[(std::size_t) i] = std::sin (theta);
        cosTheta[(std::size_t) i] = std::cos (theta);
    }
    for (int j = 0; j < kPhis; ++j)
    {
        const double phi = (j + 0.5) * 2.0 * std::numbers::pi / 360.0;
        cosPhi[(std::size_t) j] = std::cos (phi);
        sinPhi[(std::size_t) j] = std::sin (phi);
    }
    auto direction = [&] (int i, int j) {
        const double st = sinTheta[(std::size_t) i];
        return Vec3 { st * cosPhi[(std::size_t) j], st * sinPhi[(std::size_t) j], cosTheta[(std::size_t) i] };
    };
    for (int i = 0; i < kThetas; ++i)
    {
        const double st = sinTheta[(std::size_t) i];
        for (int j = 0; j < kPhis; ++j)
        {
            const Vec3 u = direction (i, j);
            const double gA = a.omni + a.dipole * (a.axis.x * u.x + a.axis.y * u.y + a.axis.z * u.z);
            const double gB = b.omni + b.dipole * (b.axis.x * u.x + b.axis.y * u.y + b.axis.z * u.z);
            sAA += gA * gA * st;
            sBB += gB * gB * st;
            const bool upper = i < kThetas / 2;
            const int pi = upper ? i : kThetas - 1 - i;
            const int pj = upper ? j : (j + kPhis / 2) % kPhis;
            const auto slot = (std::size_t) (pi * kPhis + pj);
            pairWeight[slot] += gA * gB * st;
            if (upper)
                projection[slot] = d.x * u.x + d.y * u.y + d.z * u.z;
        }
    }

    // Many directions share a projection up to its sign (the grid is symmetric about the capsule
    // axis): the cosine is taken once per distinct |D . u| (cos is even) and the sums run over
    // the directions in their own order as before. Sorted by bit pattern: a total order even for a
    // value that is not finite.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byArgument (projection.size());
    for (std::size_t n = 0; n < projection.size(); ++n)
        byArgument[n] = { std::bit_cast<std::uint64_t> (std::abs (projection[n])), (std::uint32_t) n };
    std::sort (byArgument.begin(), byArgument.end());
    std::vector<double> arguments;
    std::vector<std::uint32_t> argumentOf (projection.size());
    for (std::size_t i = 0; i < byArgument.size(); ++i)
    {
        if (i == 0 || byArgument[i].first != byArgument[i - 1].first)
            arguments.push_back (std::bit_cast<double> (byArgument[i].first));
        argumentOf[byArgument[i].second] = (std::uint32_t) (arguments.size() - 1);
    }

    const auto chains = doublingChains (freqsHz);
    const double norm = std::sqrt (sAA * sBB);
    std::vector<double> out (freqsHz.size());
    std::vector<double> c (arguments.size()), s (arguments.size());
    std::vector<double> table (arguments.size() * kChainLinks, 0.0); // [argument][link]
    for (const auto& chain : chains.roots)
    {
        // k (2f) x = 2 (k f x) exactly (scaling by two), so the link after a cosine and sine is
        // cos 2a = c^2 - s^2, sin 2a = 2 c s; the root's are taken directly.
        const double k = 2.0 * std::numbers::pi * chain.rootHz / 343.0;
        for (std::size_t u = 0; u < arguments.size(); ++u)
        {
            c[u] = std::cos (k * arguments[u]);
            s[u] = std::sin (k * arguments[u]);
            table[u * kChainLinks] = c[u];
        }
        for (int link = 1; link < chain.length; ++link)
            for (std::size_t u = 0; u < arguments.size(); ++u)
            {
                const double c2 = c[u] * c[u] - s[u] * s[u];
                s[u] = 2.0 * c[u] * s[u];
                c[u] = c2;
                table[u * kChainLinks + (std::size_t) link] = c2;
            }
        // Each link's sum in direction order, the links side by side.
        std::array<double, kChainLinks> sAB {};
        for (std::size_t n = 0; n < pairWeight.size(); ++n)
        {
            const double w = pairWeight[n];
            const double* t = table.data() + argumentOf[n] * kChainLinks;
            for (std::size_t l = 0; l < kChainLinks; ++l)
                sAB[l] += w * t[l];
        }
        for (int link = 0; link < chain.length; ++link)
            for (const std::size_t i : chain.members[(std::size_t) link])
                out[i] = sAB[(std::size_t) link] / norm;
    }
    return out;
}

} // namespace qv::rvb::room::design::cp
