#include "design/PlanEnergyModel.h"

#include "design/BridgeDesign.h"
#include "design/DecayFits.h"
#include "design/DesignC.h"
#include "design/DesignThreadPool.h"
#include "design/LineFit.h"
#include "design/PlanSignal.h"
#include "design/S1Cache.h"
#include "design/SceneModel.h"
#include "design/SimdClones.h"
#include "design/UnitResponse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <type_traits>

namespace qv::rvb::room::design::cp
{
namespace
{
using Complex = std::complex<double>;

constexpr double kDiffuserGain = 0.6;
constexpr int kHistogramBins = 500;
constexpr double kCoherenceTolerance = 0.02;
constexpr int kGridPiecesPerThread = 2;

double at (const std::vector<double>& v, int t)
{
    return t >= 0 && (std::size_t) t < v.size() ? v[(std::size_t) t] : 0.0;
}

Complex biquadAt (const BandSection& s, Complex u)
{
    return (s.b0 + s.b1 * u + s.b2 * u * u) / (1.0 + s.a1 * u + s.a2 * u * u);
}

// Over the frequency grid: rate, line gain, band weights, damped points, diffuser and stereo gains
// per grid point. Reads only the rate, the network and the coherence targets.
void computeFrequencies (const S1Plan& plan, PlanModel& m)
{
    const auto& grid = sb::frequencyGrid();
    const std::size_t n = grid.hz.size();
    const double fs = plan.fs;
    m.rate.assign (n, 0.0);
    m.lineGain.assign (n, 1.0);
    m.zInverse.assign (n, Complex {});
    m.diffuserPower.assign (n, 0.0);
    m.stereoGain.assign (n, 0.0);

    for (auto& w : m.bandWeight)
        w.assign (n, 0.0);
    double delaySum = 0.0;
    for (const int d : plan.core.delays)
        delaySum += d;
    const std::size_t lines = plan.core.delays.size();
    const std::size_t fits = plan.core.lineFits.size();
    // Grid points are independent: pieces of the grid run side by side.
    runParallelPieces ((int) n, kGridPiecesPerThread, [&] (int from, int to) {
        for (std::size_t k = (std::size_t) from; k < (std::size_t) to; ++k)
        {
            const double f = grid.hz[k];
            // One attenuation per line serves both the decay rate (as fdnDecayRate sums it) and the
            // mean line gain.
            double attenuation = 0.0, gainSum = 0.0;
            for (std::size_t i = 0; i < fits; ++i)
            {
                const double db = att::lineFitDb (plan.core.lineFits[i], f, plan.core.fs);
                if (i < lines)
                    attenuation += db;
                gainSum += std::pow (10.0, -db / 10.0);
            }
            m.rate[k] = delaySum > 0.0 ? std::log (10.0) / 10.0 * plan.core.fs * attenuation / delaySum : 0.0;
            if (fits > 0)
                m.lineGain[k] = gainSum / (double) fits;
            if (f < fs / 2.0)
                for (int b = 0; b < kAnalysisBands; ++b)
                {
                    const double w = analysisBandWeight (b, f);
                    m.bandWeight[(std::size_t) b][k] = w * w * grid.weight[k];
                }
        }
    });
    for (std::size_t b = 0; b < m.bandWeight.size(); ++b)
    {
        auto& w = m.bandWeight[b];
        double sum = 0.0;
        for (const double v : w)
            sum += v;
        m.bandPoints[b].clear();
        for (std::size_t k = 0; k < n; ++k)
        {
            if (sum > 0.0)
                w[k] /= sum;
            if (w[k] > 0.0)
                m.bandPoints[b].push_back (k);
        }
    }

    const auto diffusers = planDiffuserDelays (fs);
    const auto bands = designCoherenceBands (plan.coherenceTarget, kCoherenceTolerance);
    std::vector<BandSection> lows, highs;
    for (const double e : bands.edgesHz)
    {
        lows.push_back (designCrossoverSection (CrossoverKind::lowPass, e, 2, fs).front());
        highs.push_back (designCrossoverSection (CrossoverKind::highPass, e, 2, fs).front());
    }
    const std::size_t edges = bands.edgesHz.size();
    runParallelPieces ((int) n, kGridPiecesPerThread, [&] (int from, int to) {
        std::vector<Complex> le (edges), he (edges);
        for (std::size_t k = (std::size_t) from; k < (std::size_t) to; ++k)
        {
            const double w = 2.0 * std::numbers::pi * grid.hz[k] / fs;
            const Complex z = std::exp (-0.5 * m.rate[k] / fs) * Complex (std::cos (w), std::sin (w));
            const Complex u = 1.0 / z;
            m.zInverse[k] = u;

            double power = 0.0;
            for (const auto& set : diffusers)
            {
                double d = 1.0;
                for (const int delay : set)
                {
                    const Complex ud = std::pow (z, -delay);
                    d *= std::norm (ud - kDiffuserGain) / std::norm (1.0 - kDiffuserGain * ud);
                }
                power += d;
            }
            m.diffuserPower[k] = 0.5 * power;

            for (std::size_t e = 0; e < edges; ++e)
            {
                const Complex l = biquadAt (lows[e], u), h = biquadAt (highs[e], u);
                le[e] = l * l;
                he[e] = h * h;
            }
            Complex mid {}, side {};
            for (std::size_t band = 0; band <= edges; ++band)
            {
                Complex bn (1.0, 0.0);
                for (std::size_t e = 0; e < band; ++e)
                    bn *= he[e];
                if (band < edges)
                {
                    bn *= le[band];
                    for (std::size_t e = band + 1; e < edges; ++e)
                        bn *= le[e] + he[e];
                }
                const double half = std::asin (bands.values[band]) / 2.0;
                mid += std::cos (half) * bn;
                side += std::sin (half) * bn;
            }
            m.stereoGain[k] = std::norm (mid) + std::norm (side);
        }
    });
}

// What the frequency model reads, and what it made of it.
struct FrequencyModel
{
    double fs = 0.0;
    double coreFs = 0.0;
    std::vector<int> delays;
    std::vector<att::LineFit> fits;
    std::array<double, kOctaveBands> coherence {};
    PlanModel model; // the per-point values only

    bool madeFor (const S1Plan& plan) const
    {
        const auto& f = plan.core.lineFits;
        return fs == plan.fs && coreFs == plan.core.fs && delays == plan.core.delays && coherence == plan.coherenceTarget
               && std::equal (fits.begin(), fits.end(), f.begin(), f.end(), sameFit);
    }

    // Field by field and bit for bit (a byte compare would read the struct's padding).
    static bool sameFit (const att::LineFit& a, const att::LineFit& b) noexcept
    {
        const auto same = [] (double x, double y) { return std::bit_cast<std::uint64_t> (x) == std::bit_cast<std::uint64_t> (y); };
        const auto sameShelf = [&] (const att::ShelfPair& x, const att::ShelfPair& y) { return same (x.logHz, y.logHz) && same (x.g, y.g); };
        return same (a.baseDb, b.baseDb) && sameShelf (a.lowShelf, b.lowShelf)
               && std::equal (a.highShelves.begin(), a.highShelves.end(), b.highShelves.begin(), sameShelf)
               && a.shelfCount == b.shelfCount && same (a.cost, b.cost) && a.iterations == b.iterations;
    }
};

// The frequency models of the last few networks, shared by every design that has a cache: rooms
// that keep their network and microphone pair (a source or listener on the move) reuse it.
constexpr std::size_t kKeptFrequencyModels = 4;

std::shared_ptr<const FrequencyModel> modelFrequencies (S1Plan& plan, PlanModel& m, const sb::SceneModel& scene, S1Cache* cache)
{
    plan.coherenceTarget = cache != nullptr ? cachedCoherenceTargets (*cache, scene.geometry.capsules)
                                            : coherenceTargets (scene.geometry.capsules);
    if (cache == nullptr)
    {
        computeFrequencies (plan, m);
        return nullptr;
    }
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const FrequencyModel>> kept;
    std::shared_ptr<const FrequencyModel> found;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& k : kept)
            if (k->madeFor (plan))
                found = k;
    }
    if (found == nullptr)
    {
        auto made = std::make_shared<FrequencyModel>();
        made->fs = plan.fs;
        made->coreFs = plan.core.fs;
        made->delays = plan.core.delays;
        made->fits = plan.core.lineFits;
        made->coherence = plan.coherenceTarget;
        computeFrequencies (plan, made->model);
        found = made;
        const std::lock_guard<std::mutex> lock (mutex);
        kept.insert (kept.begin(), found);
        if (kept.size() > kKeptFrequencyModels)
            kept.pop_back();
    }
    const auto& f = found->model;
    m.rate = f.rate;
    m.lineGain = f.lineGain;
    m.zInverse = f.zInverse;
    m.diffuserPower = f.diffuserPower;
    m.stereoGain = f.stereoGain;
    m.bandWeight = f.bandWeight;
    m.bandPoints = f.bandPoints;
    return found;
}

struct DiffuserHistogram
{
    double fs = 0.0;
    std::vector<double> energy; // per 1 ms bin
    int length = 0;             // bins up to the last above 1e-14
};

// The diffusers' energy per 1 ms bin depends on the rate alone: each thread keeps the last two it
// made (a design at a rate other than 48 kHz plans at both), so that the designs of a bounce share
// them. Shared, as a thread waiting in a loop may run another design's index meanwhile.
std::shared_ptr<const DiffuserHistogram> diffuserHistogram (double fs)
{
    thread_local std::array<std::shared_ptr<const DiffuserHistogram>, 2> kept;
    for (auto& k : kept)
        if (k != nullptr && k->fs == fs)
            return k;
    std::vector<double> histogram ((std::size_t) kHistogramBins, 0.0);
    const long long rounded = std::llround (fs);
    const long long perMs = std::llround (fs / 1000.0);
    const int n = (int) (0.5 * fs);
    for (const auto& delays : planDiffuserDelays (fs))
    {
        const auto h = allpassCascadeResponse (delays, kDiffuserGain, n);
        for (std::size_t j = 0; j < h.size(); ++j)
        {
            const long long bin = rounded % 1000 == 0 ? (long long) j / perMs
                                                       : (long long) std::floor (1000.0 * (double) j / fs);
            if (bin < kHistogramBins)
                histogram[(std::size_t) bin] += 0.5 * h[j] * h[j];
        }
    }
    int length = 0;
    for (int i = kHistogramBins - 1; i >= 0; --i)
        if (histogram[(std::size_t) i] > 1e-14)
        {
            length = i + 1;
            break;
        }
    kept[1] = kept[0];
    kept[0] = std::make_shared<const DiffuserHistogram> (DiffuserHistogram { fs, std::move (histogram), length });
    return kept[0];
}

// Per band, the network's decay over the bins t = 0 .. length: sum over the band's points of
// exp (-rate (t + 0.5) / 1000) x bandWeight x lineGain.
std::array<std::vector<double>, kAnalysisBands> computeDecayTemplates (const PlanModel& m, int length)
{
    std::array<std::vector<double>, kAnalysisBands> decayTemplates;
    runParallel (kAnalysisBands, [&] (int b) {
        auto& decayTemplate = decayTemplates[(std::size_t) b];
        decayTemplate.assign ((std::size_t) length + 1, 0.0);
        const auto& w = m.bandWeight[(std::size_t) b];
        // exp (-rate (t + 0.5) / 1000) as a running product: one exp per point, not per bin. Two
        // points at a time, each bin adding them in point order: the same sums, without waiting
        // on one running product per bin.
        const auto& bandPoints = m.bandPoints[(std::size_t) b];
        auto termOf = [&] (std::size_t k)
        {
            return std::array<double, 3> { w[k] * m.lineGain[k], std::exp (-m.rate[k] / 1000.0),
                                           std::exp (-m.rate[k] * 0.5 / 1000.0) };
        };
        std::size_t first = 0;
        for (; first + 2 <= bandPoints.size(); first += 2)
        {
            const auto p0 = termOf (bandPoints[first]), p1 = termOf (bandPoints[first + 1]);
            double d0 = p0[2], d1 = p1[2];
            for (int t = 0; t <= length; ++t)
            {
                double v = decayTemplate[(std::size_t) t];
                v += d0 * p0[0];
                v += d1 * p1[0];
                decayTemplate[(std::size_t) t] = v;
                d0 *= p0[1];
                d1 *= p1[1];
            }
        }
        for (; first < bandPoints.size(); ++first)
        {
            const auto p0 = termOf (bandPoints[first]);
            double decay = p0[2];
            for (int t = 0; t <= length; ++t)
            {
                decayTemplate[(std::size_t) t] += decay * p0[0];
                decay *= p0[1];
            }
        }
    });
    return decayTemplates;
}

// c[t] = sum over j <= min (t, L - 1) of h[j] p[t - j] for t = 0 .. length, p[t] the band's decay
// template times the tap's unit envelope (its mean energy past the envelope's end).
std::vector<double> convolveTap (const std::vector<double>& decayTemplate, const std::vector<double>& unit, double energy,
                                 int length, const DiffuserHistogram& diffuser)
{
    std::vector<double> product ((std::size_t) length + 1), conv ((std::size_t) length + 1, 0.0);
    for (int t = 0; t <= length; ++t)
        product[(std::size_t) t] = decayTemplate[(std::size_t) t]
                                   * ((std::size_t) t < unit.size() ? unit[(std::size_t) t] : energy);
    // Accumulated in j order for every t at once, so that the inner loop runs over independent bins.
    double* c = conv.data();
    const double* p = product.data();
    for (int j = 0; j < diffuser.length && j <= length; ++j)
    {
        const double h = diffuser.energy[(std::size_t) j];
        for (int t = j; t <= length; ++t)
            c[t] += h * p[t - j];
    }
    return conv;
}

// env[t] = c read at t - shift with linear interpolation: 0 before c starts, a lower neighbour
// past its end counting as 0 and an upper one taking the lower's value.
QV_SIMD_CLONES
void readShifted (const std::vector<double>& c, double shift, std::vector<double>& env)
{
    const std::size_t size = c.size(), count = env.size();
    auto at = [&] (std::size_t t) {
        const double x = (double) t - shift;
        if (x < 0.0)
            return 0.0;
        const double lo = std::floor (x);
        const auto index = (std::size_t) lo;
        const double lower = index < size ? c[index] : 0.0;
        const double upper = index + 1 < size ? c[index + 1] : lower;
        return lower + (upper - lower) * (x - lo);
    };
    std::size_t t = 0;
    for (; t < count && (double) t - shift < 0.0; ++t)
        env[t] = 0.0;
    // Up to here both neighbours lie inside c (a bin of margin for the rounding of t - shift):
    // the same arithmetic without the tests.
    const double safe = std::floor ((double) size - 3.0 + shift);
    const std::size_t end = safe > (double) t ? std::min (count, (std::size_t) safe) : t;
    for (; t < end; ++t)
    {
        const double x = (double) t - shift;
        const double lo = std::floor (x);
        const auto index = (std::size_t) lo;
        const double lower = c[index];
        env[t] = lower + (c[index + 1] - lower) * (x - lo);
    }
    for (; t < count; ++t)
        env[t] = at (t);
}

// The decay templates and tap convolutions depend on the frequency model, the envelope length,
// the rate and the tap's unit envelope, but not on where the source and listener are: a move
// finds them in the design cache. Kept per frequency model and length, each with the convolutions
// made from it, keyed on everything else they read; a few of each, most recently used first.
struct TapConvolution
{
    std::size_t band = 0;
    double energy = 0.0;
    std::vector<double> unit;
    std::vector<double> values;

    bool madeFor (std::size_t b, double e, const std::vector<double>& u) const
    {
        return band == b && std::memcmp (&energy, &e, sizeof e) == 0 && unit == u;
    }
};

struct TimeModel
{
    std::shared_ptr<const FrequencyModel> source; // held, so that its address names it
    int length = 0;
    std::array<std::vector<double>, kAnalysisBands> decayTemplates;
    std::vector<std::shared_ptr<const TapConvolution>> convolutions; // guarded by the store's mutex
};

template <typename T, typename Match>
std::shared_ptr<T> findToFront (std::vector<std::shared_ptr<T>>& list, Match&& match)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (match (*list[i]))
        {
            std::rotate (list.begin(), list.begin() + (std::ptrdiff_t) i, list.begin() + (std::ptrdiff_t) i + 1);
            return list.front();
        }
    return nullptr;
}

template <typename T>
void insertAtFront (std::vector<std::shared_ptr<T>>& list, std::shared_ptr<T> item, std::size_t limit)
{
    list.insert (list.begin(), std::move (item));
    if (list.size() > limit)
        list.pop_back();
}
} // namespace

// Two time models serve the two plans of a design at a rate other than 48 kHz; each keeps one
// plan's convolutions. At the longest envelopes (about 15 s) that is about 12 MB.
struct PlanTimeModels
{
    static constexpr std::size_t kKeptModels = 2;
    static constexpr std::size_t kKeptConvolutions = (std::size_t) kPlanMaxTaps * kAnalysisBands;
    std::mutex mutex;
    std::vector<std::shared_ptr<TimeModel>> kept;
    std::size_t hits = 0, misses = 0; // convolution lookups
};

namespace
{
// The time model of this frequency model and length: a kept one, or a new one (kept when there
// is a store).
std::shared_ptr<TimeModel> timeModelFor (PlanTimeModels* store, const std::shared_ptr<const FrequencyModel>& source,
                                         const PlanModel& m, int length)
{
    if (store != nullptr)
    {
        const std::lock_guard<std::mutex> lock (store->mutex);
        if (auto found = findToFront (store->kept, [&] (const TimeModel& t) { return t.source == source && t.length == length; }))
            return found;
    }
    auto made = std::make_shared<TimeModel>();
    made->source = source;
    made->length = length;
    made->decayTemplates = computeDecayTemplates (m, length);
    if (store != nullptr)
    {
        const std::lock_guard<std::mutex> lock (store->mutex);
        insertAtFront (store->kept, made, PlanTimeModels::kKeptModels);
    }
    return made;
}

std::shared_ptr<const TapConvolution> tapConvolution (PlanTimeModels* store, TimeModel& time, std::size_t band,
                                                      const std::vector<double>& unit, double energy,
                                                      const DiffuserHistogram& diffuser)
{
    if (store != nullptr)
    {
        const std::lock_guard<std::mutex> lock (store->mutex);
        if (auto found = findToFront (time.convolutions, [&] (const TapConvolution& c) { return c.madeFor (band, energy, unit); }))
        {
            ++store->hits;
            return found;
        }
        ++store->misses;
    }
    auto made = std::make_shared<TapConvolution>();
    made->band = band;
    made->energy = energy;
    made->unit = unit;
    made->values = convolveTap (time.decayTemplates[band], unit, energy, time.length, diffuser);
    if (store != nullptr)
    {
        const std::lock_guard<std::mutex> lock (store->mutex);
        insertAtFront (time.convolutions, std::shared_ptr<const TapConvolution> (made), PlanTimeModels::kKeptConvolutions);
    }
    return made;
}

// Over time: per-tap envelopes, tail sums and tail predictions. Pairs of band and tap run side by
// side: each writes only its own envelope and tail, as one thread would.
void modelTimes (S1Plan& plan, PlanModel& m, const sb::SceneModel& scene,
                 const std::array<std::array<std::vector<double>, kAnalysisBands>, kPlanMaxTaps>& unitEnvelope,
                 const std::shared_ptr<const FrequencyModel>& frequencySource, PlanTimeModels* store)
{
    const int length = std::max (0, plan.envelopeLength);
    const std::size_t points = m.rate.size();
    const auto diffuser = diffuserHistogram (plan.fs);
    const auto time = timeModelFor (store, frequencySource, m, length);

    m.tailSum.assign (points, 0.0);
    const int tailBins = length - plan.tailStartBin;
    for (std::size_t k = 0; k < points && tailBins > 0; ++k)
    {
        if (0.001 * m.rate[k] < 1e-12)
            m.tailSum[k] = tailBins;
        else
        {
            const double y = std::exp (-m.rate[k] / 1000.0);
            const double q0 = std::exp (-m.rate[k] * (plan.tailStartBin + 0.5) / 1000.0);
            m.tailSum[k] = q0 * (1.0 - std::pow (y, tailBins)) / (1.0 - y);
        }
    }

    for (int b = 0; b < kAnalysisBands; ++b)
    {
        double sum = 0.0;
        for (int t = plan.tailStartBin; t < length; ++t)
            sum += at (scene.diffuseEnergy[(std::size_t) b], t);
        plan.sceneTailEnergy[(std::size_t) b] = sum;
    }

    const int taps = std::max (0, plan.tapCount);
    runParallel (kAnalysisBands * taps, [&] (int job) {
        const auto b = (std::size_t) (job / taps), i = (std::size_t) (job % taps);
        const double energy = m.tapEnergy[i][b];
        const auto piece = tapConvolution (store, *time, b, unitEnvelope[i][b], energy, *diffuser);
        const auto& conv = piece->values;
        auto& env = m.tapEnvelope[i][b];
        env.resize ((std::size_t) length);
        readShifted (conv, plan.tapTimeMs[i], env);

        // The tail this tap predicts in the band, and the envelope scaled to carry it.
        const double tapTimeS = plan.tapTimeMs[i] / 1000.0;
        const double tail = energy * m.tailWeighted ((int) b, [&] (std::size_t k) { return std::exp (m.rate[k] * tapTimeS); });
        plan.tapBandTail[b][i] = tail;
        double sum = 0.0;
        for (int t = std::max (0, plan.tailStartBin); t < length; ++t)
            sum += env[(std::size_t) t];
        if (sum != 0.0)
            for (double& v : env)
                v *= tail / sum;
    });
}
} // namespace

double bandPowerShareBelow (int band, double hz)
{
    const auto& grid = sb::frequencyGrid();
    double below = 0.0, all = 0.0;
    for (std::size_t k = 0; k < grid.hz.size(); ++k)
    {
        const double w = analysisBandWeight (band, grid.hz[k]);
        const double p = w * w * grid.weight[k];
        all += p;
        if (grid.hz[k] <= hz)
            below += p;
    }
    return all > 0.0 ? below / all : 0.0;
}

std::array<std::vector<int>, 2> planDiffuserDelays (double fs)
{
    static constexpr double kMidMs[4] { 0.33, 0.51, 0.79, 1.2 };
    static constexpr double kSideMs[4] { 0.36, 0.57, 0.85, 1.28 };
    std::array<std::vector<int>, 2> delays;
    for (std::size_t i = 0; i < 4; ++i)
    {
        delays[0].push_back ((int) std::max (1LL, std::llround (fs * kMidMs[i] / 1000.0)));
        delays[1].push_back ((int) std::max (1LL, std::llround (fs * kSideMs[i] / 1000.0)));
    }
    return delays;
}

PlanTimeStoreStats planTimeStoreStats (S1Cache& cache)
{
    const auto store = cache.planTimeModels ([] { return std::make_shared<PlanTimeModels>(); });
    const std::lock_guard<std::mutex> lock (store->mutex);
    PlanTimeStoreStats stats;
    stats.models = store->kept.size();
    for (const auto& t : store->kept)
        stats.convolutions += t->convolutions.size();
    stats.hits = store->hits;
    stats.misses = store->misses;
    return stats;
}

void decideEarlyCovers (S1Plan& plan, const sb::SceneModel& scene)
{
    const int length = std::max (0, plan.envelopeLength);
    // Does the early energy alone carry the 1 kHz band until the diffuse field has died away?
    const auto& diffuse = scene.diffuseEnergy[3];
    const auto& early = scene.earlyEnergy[3];
    const int s = plan.envelopeStart;
    const double startLevel = at (diffuse, s);
    int e = length;
    for (int t = s; t < length; ++t)
        if (at (diffuse, t) < 1e-6 * startLevel)
        {
            e = t;
            break;
        }
    plan.earlyCovers = true;
    for (int t = s; t < e; ++t)
        if (! (at (early, t) >= at (diffuse, t)))
        {
            plan.earlyCovers = false;
            break;
        }
}

void modelPlanEnergy (S1Plan& plan, PlanModel& m, const sb::SceneModel& scene, const UnitResp& units, S1Cache* cache)
{
    // Each tap's mean and enveloped energy from the unit responses of its two lines; pairs of tap
    // and band side by side, each writing its own values.
    std::array<std::array<std::vector<double>, kAnalysisBands>, kPlanMaxTaps> unitEnvelope;
    const int taps = std::max (0, plan.tapCount);
    runParallel (taps * kAnalysisBands, [&] (int job) {
        const auto ti = (std::size_t) (job / kAnalysisBands);
        const auto b = (std::size_t) (job % kAnalysisBands);
        const auto& midTail = units.tailEnergy.at (plan.tapLineMid[ti]);
        const auto& sideTail = units.tailEnergy.at (plan.tapLineSide[ti]);
        const auto& midEnv = units.envelopes.at (plan.tapLineMid[ti]);
        const auto& sideEnv = units.envelopes.at (plan.tapLineSide[ti]);
        const double gMid2 = scene.bandMidGain[b] * scene.bandMidGain[b];
        const double gSide2 = scene.bandSideGain[b] * scene.bandSideGain[b];
        m.unitMid[ti][b] = 0.25 * (midTail[0][b] + midTail[1][b]);
        m.unitSide[ti][b] = 0.25 * (sideTail[0][b] + sideTail[1][b]);
        m.tapEnergy[ti][b] = m.unitMid[ti][b] * gMid2 + m.unitSide[ti][b] * gSide2;
        auto& env = unitEnvelope[ti][b];
        env.assign ((std::size_t) std::max (0, units.lengthMs), 0.0);
        for (std::size_t t = 0; t < env.size(); ++t)
            env[t] = 0.25 * gMid2 * (at (midEnv[0][b], (int) t) + at (midEnv[1][b], (int) t))
                     + 0.25 * gSide2 * (at (sideEnv[0][b], (int) t) + at (sideEnv[1][b], (int) t));
    });
    const auto frequencySource = modelFrequencies (plan, m, scene, cache);
    // Without a cache nothing is kept: the frequency model is made afresh and so is everything else.
    std::shared_ptr<PlanTimeModels> store;
    if (cache != nullptr)
        store = cache->planTimeModels ([] { return std::make_shared<PlanTimeModels>(); });
    modelTimes (plan, m, scene, unitEnvelope, frequencySource, store.get());
}
} // namespace qv::rvb::room::design::cp
