#include "design/SceneModel.h"

#include "design/AirAbsorption.h"
#include "design/DiffuseField.h"
#include "design/DesignThreadPool.h"
#include "design/SimdClones.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qv::rvb::room::design::sb
{
namespace
{
constexpr double kRate = 48000.0;
constexpr double kMaxRoomDimensionM = 200.0;
constexpr double kMaxDecayInputS = 1000.0;
constexpr double kMaxPredelayMs = 10000.0;
constexpr double kMaxDecayFunctionS = 1000.0;
constexpr int kCandidateTimesMs[] { 20, 40, 80, 160, 320, 640, 1280 };

bool finiteIn (double v, double lo, double hi) { return std::isfinite (v) && v >= lo && v <= hi; }

void validateParams (const a1::Params& p)
{
    const bool sizesOk = finiteIn (p.widthM, 0.0, kMaxRoomDimensionM) && finiteIn (p.depthM, 0.0, kMaxRoomDimensionM)
                         && finiteIn (p.heightM, 0.0, kMaxRoomDimensionM) && p.widthM > 0.0 && p.depthM > 0.0
                         && p.heightM > 0.0;
    const bool decayOk = finiteIn (p.decayS, 0.0, kMaxDecayInputS) && p.decayS > 0.0;
    const bool predelayOk = finiteIn (p.predelayMs, 0.0, kMaxPredelayMs);
    bool positionsOk = true;
    for (double u : { p.sourceX, p.sourceY, p.sourceZ, p.listenerX, p.listenerY, p.listenerZ })
        positionsOk = positionsOk && finiteIn (u, 0.0, 1.0);
    const bool restOk = std::isfinite (p.diffusionPct) && std::isfinite (p.sourceWidthM);
    if (! (sizesOk && decayOk && predelayOk && positionsOk && restOk))
        throw std::runtime_error ("invalid room case");
}

// Decay times on the grid, checked once so that no later step meets a NaN or an absurd length.
std::vector<double> decayOnGrid (const DecayFunction& decay)
{
    const auto& grid = frequencyGrid();
    std::vector<double> t (grid.hz.size());
    for (std::size_t j = 0; j < t.size(); ++j)
    {
        t[j] = decay (grid.hz[j]);
        if (! finiteIn (t[j], 0.0, kMaxDecayFunctionS) || t[j] <= 0.0)
            throw std::runtime_error ("invalid decay time");
    }
    return t;
}

double at (const std::vector<double>& v, long long i)
{
    return i >= 0 && i < static_cast<long long> (v.size()) ? v[static_cast<std::size_t> (i)] : 0.0;
}

// The 1 ms frames (48 samples) from `offset` that hold samples of x: later frames of its band
// energies are 0.
int framesReached (const std::vector<double>& x, int offset)
{
    const auto end = static_cast<long long> (x.size());
    if (end <= std::max (offset, 0))
        return 0;
    return static_cast<int> ((end - 1 - offset) / 48 + 1);
}

// Job 0 of the model's first parallel round: candidate times and the end of the useful tail. The
// search reads the first n bins, as far as it needs them; the field is made 50 bins past the end
// it finds (tEndMs is at most n - 1 + 50), for the envelopes of the second round, whose bins are
// the same numbers.
DiffuseBands searchTailEnd (SceneModel& m, const std::vector<double>& decayS)
{
    double h = 0.0;
    for (double t : decayS)
        h = std::max (h, t);
    const int n = m.firstOrder2Ms + static_cast<int> (std::ceil (1.25 * 1000.0 * h)) + 1680;

    DiffuseFieldStream field (m.geometry, decayS, n + 50);
    auto at = [&] (int band, long long i) { return i >= 0 && i < n ? field.decayAt (band, static_cast<int> (i)) : 0.0; };

    const int fo2 = m.firstOrder2Ms;
    const double limitMs = std::max (1500.0 * m.geometry.decay, 400.0) + fo2;
    std::vector<int> times { fo2 };
    for (int t : kCandidateTimesMs)
        if (t > fo2 && t <= limitMs && at (3, t) >= 1e-6 * at (3, fo2))
            times.push_back (t);
    std::sort (times.begin(), times.end());
    times.erase (std::unique (times.begin(), times.end()), times.end());
    m.candidateTimesMs = times;
    m.candidateEndMs = times.back();

    const int s = m.candidateEndMs;
    if (s >= n)
        throw std::runtime_error ("t_end search ran out of length");
    int tEnd = 0;
    for (int b = 0; b < cp::kMeasurementBands; ++b)
    {
        const double ref = at (b, s);
        int j = s;
        if (ref != 0.0)
        {
            j = -1;
            for (int k = s + 1; k < n; ++k)
                if (at (b, k) <= 1e-7 * ref)
                {
                    j = k;
                    break;
                }
            if (j < 0)
                throw std::runtime_error ("t_end search ran out of length");
        }
        tEnd = std::max (tEnd, j);
    }
    m.tEndMs = tEnd + 50;
    return field.take (m.tEndMs);
}

// The diffuse field's first tEndMs bins, already made by the search, and the sample marks.
void placeDiffuseField (SceneModel& m, DiffuseBands field)
{
    m.firstOrder2Sample = m.originSample + 48 * m.firstOrder2Ms;
    m.tEndSample = m.originSample + 48 * m.tEndMs;
    const auto bins = static_cast<std::size_t> (m.tEndMs);
    for (std::size_t b = 0; b < m.diffuseDecay.size(); ++b)
    {
        field.decay[b].resize (bins);
        m.diffuseDecay[b] = std::move (field.decay[b]);
    }
    for (std::size_t b = 0; b < m.diffuseEnergy.size(); ++b)
    {
        field.energy[b].resize (bins);
        m.diffuseEnergy[b] = std::move (field.energy[b]);
    }
}
} // namespace

const FrequencyGrid& frequencyGrid()
{
    static const FrequencyGrid grid = [] {
        FrequencyGrid g;
        g.hz.push_back (5.0);
        g.weight.push_back (10.0 / 24000.0);
        for (int c = 1;; ++c)
        {
            const double lo = 10.0 * std::pow (2.0, (c - 1) / 48.0);
            if (lo >= 24000.0)
                break;
            const double hi = std::min (10.0 * std::pow (2.0, c / 48.0), 24000.0);
            g.hz.push_back (std::sqrt (lo * hi));
            g.weight.push_back ((hi - lo) / 24000.0);
        }
        return g;
    }();
    return grid;
}

FrequencyGrid frequencyGridCopy()
{
    static const FrequencyGrid copy = frequencyGrid();
    return copy;
}

std::vector<std::vector<double>> diffuseEnvelopes (const SceneGeometry& geometry, int n, const DecayFunction& decay)
{
    const auto& grid = frequencyGrid();
    const auto src = diffuseSources (geometry);
    const auto count = static_cast<std::size_t> (std::max (n, 0));
    std::vector<std::vector<double>> out (grid.hz.size());
    for (std::size_t j = 0; j < grid.hz.size(); ++j)
    {
        const auto env = diffuseEnvelopeAt (src, grid.weight[j], decay (grid.hz[j]));
        auto& e = out[j];
        e.resize (count);
        // ratio^k by running product: relative error below k x 1e-16, far under every threshold used.
        double qk = 1.0;
        for (std::size_t k = 0; k < count; ++k)
        {
            e[k] = env.scale * qk;
            qk *= env.ratio;
        }
    }
    return out;
}

std::vector<double> bandSum (const std::vector<std::vector<double>>& perFrequency, int band, int n)
{
    if (band < 0 || band >= cp::kMeasurementBands)
        throw std::out_of_range ("band index out of range");
    const auto& power = measurementPowerOnGrid (band);
    const auto count = static_cast<std::size_t> (std::max (n, 0));
    std::vector<double> sum (count, 0.0);
    for (std::size_t j = 0; j < perFrequency.size() && j < power.size(); ++j)
    {
        if (! (power[j] >= 1e-30))
            continue;
        const auto& e = perFrequency[j];
        for (std::size_t k = 0; k < count && k < e.size(); ++k)
            sum[k] += power[j] * e[k];
    }
    return sum;
}

QV_SIMD_CLONES
std::vector<double> convolveTruncated (const std::vector<double>& x, const std::vector<double>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        if (x[i] == 0.0)
            continue;
        const std::size_t mEnd = std::min (h.size(), x.size() - i);
        for (std::size_t m = 0; m < mEnd; ++m)
            y[i + m] += x[i] * h[m];
    }
    return y;
}

SceneModel buildSceneT (const cp::CaseDef& caseDef, const SceneBuildSteps& steps)
{
    const double decay = caseDef.params.decayS;
    const double ratio = caseDef.lowDecayX;
    const double tilt = caseDef.materialOffset;
    return buildSceneTE (caseDef.params, [decay, ratio, tilt] (double f) { return decayAt (f, decay, ratio, tilt); }, steps);
}

SceneModel buildSceneTE (const a1::Params& params, const DecayFunction& decay, const SceneBuildSteps& steps)
{
    validateParams (params);
    SceneModel m;
    m.geometry = makeSceneGeometry (params);
    const auto& g = m.geometry;

    const double x = g.predelay * kRate + 1.0;
    const double origin = std::round (x);
    if (std::abs (x - origin) > 1e-9)
        throw std::runtime_error ("non-integer aligned origin");
    m.originSample = static_cast<int> (origin);

    // An empty or absurd geometry (no order-2 path, a source on a capsule) cannot be modelled.
    if (! finiteIn (g.firstOrder2DelayMs, 0.0, 1.0e6))
        throw std::runtime_error ("invalid room case");
    for (double r : g.directDistance)
        if (! (std::isfinite (r) && r > 0.0))
            throw std::runtime_error ("invalid room case");
    m.firstOrder2Ms = static_cast<int> (std::ceil (g.firstOrder2DelayMs - 1e-12));

    for (std::size_t b = 0; b < 7; ++b)
    {
        m.bandMidGain[b] = g.widthMidGain[b];
        m.bandSideGain[b] = g.widthSideGain[b];
    }
    for (std::size_t b : { std::size_t { 7 }, std::size_t { 8 } })
    {
        const double c = sourceWidthCoherence (cp::analysisBandCentre (static_cast<int> (b)), g.sourceLength);
        m.bandMidGain[b] = std::sqrt ((1.0 + c) * 0.5);
        m.bandSideGain[b] = std::sqrt (std::max (1.0 - c, 0.0) * 0.5);
    }

    const auto decayS = decayOnGrid (decay);

    // The tail-end search beside the early responses; the responses' band energies start as soon as
    // the responses exist, over every frame a response reaches, as the tEndMs the search finds is
    // not known yet. Only the first tEndMs frames are read, and a frame's energy does not depend on
    // how many frames are asked for. The caller's steps run on the search's side: the early side
    // writes only earlyResponses and its own lists.
    std::array<cp::BandEnvelopes, 4> early;
    runParallel (2, [&] (int job) {
        if (job == 0)
        {
            runParallel (1 + std::max (0, steps.besideFieldJobs), [&] (int k) {
                if (k == 0)
                    placeDiffuseField (m, searchTailEnd (m, decayS));
                else
                    (*steps.besideField) (k - 1);
            });
            if (steps.afterField != nullptr)
                (*steps.afterField) (m);
            return;
        }
        m.earlyResponses = renderEarlyResponses (g, 128, 3.0, {});
        std::array<const std::vector<double>*, 4> responses {};
        std::array<int, 4> frames {};
        for (std::size_t k = 0; k < 4; ++k)
        {
            responses[k] = &m.earlyResponses[k / 2][k % 2];
            frames[k] = framesReached (*responses[k], m.originSample);
        }
        cp::bandEnergyEnvelopesOfEach (responses, 0.001, m.originSample, frames, early);
    });
    const auto bins = static_cast<std::size_t> (m.tEndMs);

    // Frames past an early response's end hold no energy: its shorter lists count as 0 there.
    std::vector<double> sum (bins);
    for (std::size_t b = 0; b < cp::kAnalysisBands; ++b)
    {
        std::fill (sum.begin(), sum.end(), 0.0);
        for (const auto& job : early)
            for (std::size_t k = 0; k < bins; ++k)
                sum[k] += 0.5 * at (job[b], static_cast<long long> (k));
        auto& out = m.earlyEnergy[b];
        out.assign (bins, 0.0);
        for (std::size_t k = 0; k < bins; ++k)
            out[k] = 0.5 * sum[k] + 0.25 * at (sum, static_cast<long long> (k) - 1)
                     + 0.25 * at (sum, static_cast<long long> (k) + 1);
    }
    return m;
}

std::array<int, 25> decayMarks (const SceneModel& model, int startMs)
{
    std::array<int, 25> marks {};
    marks[0] = startMs;
    const int tEnd = model.tEndMs;
    const long long start = startMs;
    for (std::size_t b = 0; b < model.diffuseDecay.size(); ++b)
    {
        const auto& q = model.diffuseDecay[b];
        const double ref = at (q, start);

        long long n = start + 1;
        while (n < tEnd && n < start + 300 && ! (at (q, n) <= 0.01 * ref))
            ++n;
        marks[1 + 3 * b] = static_cast<int> (std::min (start + 300, n));

        long long n60 = start;
        if (ref != 0.0 && start < tEnd - 1)
        {
            n60 = start + 1;
            while (n60 < tEnd - 1 && ! (at (q, n60) <= 1e-6 * ref))
                ++n60;
        }
        marks[2 + 3 * b] = static_cast<int> (n60);

        const long long fo2 = model.firstOrder2Ms;
        const double ref2 = at (q, fo2);
        long long n2 = fo2;
        while (n2 < tEnd - 1 && ! (at (q, n2) <= 1e-6 * ref2))
            ++n2;
        marks[3 + 3 * b] = static_cast<int> (std::min<long long> (n2, std::max (tEnd - 1, 0)));
    }
    return marks;
}
} // namespace qv::rvb::room::design::sb
