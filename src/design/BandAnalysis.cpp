#include "design/BandAnalysis.h"

#include "design/DesignThreadPool.h"
#include "design/FftPlan.h"
#include "design/SimdClones.h"
#include "design/SolverMath.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kRate = 48000.0;
constexpr std::size_t kKeptScratchPoints = std::size_t { 1 } << 17; // 2 MB per buffer

// Calls fn (frame, lo, hi) for each frame (t - offset) / m below frames, with the samples
// [lo, hi) of [first, size) that fall in it, in order: the same sums as a division per sample.
template <typename Fn>
void forEachFrame (std::size_t first, std::size_t size, int offset, long m, std::size_t frames, Fn&& fn)
{
    if (first >= size)
        return;
    auto frame = static_cast<std::size_t> ((static_cast<long long> (first) - offset) / m);
    auto lo = static_cast<long long> (first);
    const auto end = static_cast<long long> (size);
    for (; frame < frames && lo < end; ++frame)
    {
        const long long hi = std::min (end, offset + static_cast<long long> (frame + 1) * m);
        fn (frame, static_cast<std::size_t> (lo), static_cast<std::size_t> (hi));
        lo = hi;
    }
}
} // namespace

double analysisBandEdge (int k) { return 88.38834764831844 * std::pow (2.0, k); }

double bandEdgeWeight (double edgeHz, double f)
{
    if (! (f > 0.0))
        return 0.0;
    const double c6 = 6.0 * std::log2 (f / edgeHz);
    if (c6 <= -1.0)
        return 0.0;
    if (c6 >= 1.0)
        return 1.0;
    return std::sin ((c6 + 1.0) * kPi / 4.0);
}

double analysisBandWeight (int band, double f)
{
    checkBandIndex (band, kAnalysisBands);
    if (band == 7)
    {
        const double w = bandEdgeWeight (analysisBandEdge (0), f);
        return std::sqrt (std::max (0.0, 1.0 - w * w));
    }
    if (band == 8)
        return bandEdgeWeight (analysisBandEdge (7), f);
    const double up = bandEdgeWeight (analysisBandEdge (band + 1), f);
    return bandEdgeWeight (analysisBandEdge (band), f) * std::sqrt (std::max (0.0, 1.0 - up * up));
}

double analysisBandCentre (int band)
{
    checkBandIndex (band, kAnalysisBands);
    if (band == 7)
        return 62.5;
    if (band == 8)
        return 16000.0;
    return 125.0 * std::pow (2.0, band);
}

// Transform plan and band weights of one transform size, shared by every analysis of that size (a
// design asks for few sizes). Built outside the lock; immutable once published. Each band keeps
// its weights over its nonzero bins only (a ninth of the table, and of its fresh pages).
struct EnvelopeTables
{
    FftPlan plan;
    std::array<std::vector<double>, kAnalysisBands> weights; // band b: bins [firstBin, endBin)
    std::array<std::size_t, kAnalysisBands> firstBin {}, endBin {};

};

// Band b's weight at any bin: 0 outside its nonzero bins.
struct BandWeightAt
{
    const double* w;
    std::size_t first, count;

    BandWeightAt (const EnvelopeTables& t, std::size_t b)
        : w (t.weights[b].data()), first (t.firstBin[b]), count (t.endBin[b] - t.firstBin[b])
    {
    }

    double operator() (std::size_t j) const { return j - first < count ? w[j - first] : 0.0; } // unsigned: below first too
};

// Clears with whole-vector stores: as fast as memset here, and counted as such by profilers that
// count a string store per byte.
[[gnu::optimize ("no-tree-loop-distribute-patterns")]] QV_SIMD_CLONES static void clearSpectrum (std::vector<std::complex<double>>& v)
{
    double* p = reinterpret_cast<double*> (v.data());
    const std::size_t count = 2 * v.size();
    for (std::size_t i = 0; i < count; ++i)
        p[i] = 0.0;
}

// A band's spectrum in transform order: bin r (weight of bin min (r, n - r)) at the position whose
// reversed index is r, for the bins where one of the weights is nonzero; every other position 0.
// set (position, r, j) writes one bin.
template <typename Set>
void fillBandBins (std::size_t n, std::size_t first, std::size_t end, const std::uint32_t* reversed,
                   std::vector<std::complex<double>>& work, Set&& set)
{
    clearSpectrum (work);
    for (std::size_t j = first; j < end; ++j)
    {
        set (reversed[j], j, j);
        if (j != 0 && j != n / 2)
            set (reversed[n - j], n - j, j);
    }
}

// Transform scratch kept per thread and shared by both analyses: fresh buffers of this size cost a
// page fault per page on every call.
struct Scratch
{
    std::vector<std::complex<double>> spectrum, work;
};

Scratch& scratchFor (std::size_t n)
{
    thread_local Scratch scratch;
    scratch.spectrum.resize (n);
    scratch.work.resize (n);
    return scratch;
}

// The work buffer alone, for a job that reads a spectrum made elsewhere.
std::vector<std::complex<double>>& workFor (std::size_t n)
{
    auto& work = scratchFor (0).work;
    work.resize (n);
    return work;
}

// Keeps the scratch of common sizes only: a rare long response gives its memory back.
void releaseLargeScratch (std::size_t n)
{
    if (n > kKeptScratchPoints)
    {
        auto& scratch = scratchFor (0);
        std::vector<std::complex<double>>().swap (scratch.spectrum);
        std::vector<std::complex<double>>().swap (scratch.work);
    }
}

std::shared_ptr<const EnvelopeTables> envelopeTables (std::size_t n)
{
    static std::mutex mutex;
    static std::mutex buildMutex;
    static std::vector<std::shared_ptr<const EnvelopeTables>> recent; // most recent last, at most 4
    auto find = [&]() -> std::shared_ptr<const EnvelopeTables> {
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& t : recent)
            if (t->plan.n == n)
                return t;
        return nullptr;
    };
    if (auto t = find())
        return t;
    // One build at a time: the lines of a first design all ask for the same size at once, and
    // should wait for one build rather than each make their own. Lookups of built sizes go on.
    const std::lock_guard<std::mutex> building (buildMutex);
    if (auto t = find())
        return t;
    auto t = std::make_shared<EnvelopeTables>();
    t->plan = makeFftPlan (n);
    // The same products as analysisBandWeight, from the eight edge weights computed once per bin.
    // Outside 1/6 octave around an edge (with a margin far beyond log2's rounding) its weight is
    // exactly 0 or 1: only the bins in between need the logarithm and the sine.
    std::array<double, 8> edges {}, below {}, above {};
    for (int k = 0; k < 8; ++k)
    {
        const auto i = static_cast<std::size_t> (k);
        edges[i] = analysisBandEdge (k);
        below[i] = edges[i] * std::exp2 (-1.0 / 6.0) * (1.0 - 1e-9);
        above[i] = edges[i] * std::exp2 (1.0 / 6.0) * (1.0 + 1e-9);
    }
    auto binWeights = [&] (std::size_t j) {
        const double f = static_cast<double> (j) * kRate / static_cast<double> (n);
        std::array<double, 8> e {};
        for (std::size_t k = 0; k < 8; ++k)
            e[k] = f < below[k] ? 0.0 : f > above[k] ? 1.0 : bandEdgeWeight (edges[k], f);
        std::array<double, kAnalysisBands> w {};
        w[7] = std::sqrt (std::max (0.0, 1.0 - e[0] * e[0]));
        w[8] = e[7];
        for (std::size_t b = 0; b < 7; ++b)
            w[b] = e[b] * std::sqrt (std::max (0.0, 1.0 - e[b + 1] * e[b + 1]));
        return w;
    };
    // Every band is 0 outside its edges' transitions: at most the bins from its lower edge's
    // "below" to its upper edge's "above" are stored, then trimmed to the nonzero ones.
    const std::size_t bins = n / 2 + 1;
    const double binHz = kRate / static_cast<double> (n);
    auto binAtOrBelow = [&] (double hz) { return std::min (bins - 1, static_cast<std::size_t> (hz / binHz)); };
    std::array<std::size_t, kAnalysisBands> storeFirst {}, storeEnd {};
    for (std::size_t b = 0; b < static_cast<std::size_t> (kAnalysisBands); ++b)
    {
        storeFirst[b] = b == 7 ? 0 : binAtOrBelow (below[b == 8 ? 7 : b]);
        storeEnd[b] = b == 8 ? bins : binAtOrBelow (above[b == 7 ? 0 : b + 1]) + 2;
        storeEnd[b] = std::min (bins, storeEnd[b]);
        t->weights[b].resize (storeEnd[b] - storeFirst[b]);
    }
    for (std::size_t j = 0; j < bins; ++j)
    {
        const auto w = binWeights (j);
        for (std::size_t b = 0; b < static_cast<std::size_t> (kAnalysisBands); ++b)
        {
            if (j >= storeFirst[b] && j < storeEnd[b])
                t->weights[b][j - storeFirst[b]] = w[b];
            else if (w[b] != 0.0)
                throw std::logic_error ("analysis band weight outside its edges");
        }
    }
    for (std::size_t b = 0; b < static_cast<std::size_t> (kAnalysisBands); ++b)
    {
        auto& w = t->weights[b];
        const auto nonzero = [] (double v) { return v != 0.0; };
        const auto firstIt = std::find_if (w.begin(), w.end(), nonzero);
        if (firstIt == w.end()) // no nonzero bin: an empty range past the last bin
        {
            t->firstBin[b] = t->endBin[b] = bins;
            w.clear();
            continue;
        }
        const auto skip = static_cast<std::size_t> (firstIt - w.begin());
        const auto end = static_cast<std::size_t> (w.rend() - std::find_if (w.rbegin(), w.rend(), nonzero));
        t->firstBin[b] = storeFirst[b] + skip;
        t->endBin[b] = storeFirst[b] + end;
        w.erase (w.begin() + static_cast<std::ptrdiff_t> (end), w.end());
        w.erase (w.begin(), w.begin() + static_cast<std::ptrdiff_t> (skip));
    }
    const std::lock_guard<std::mutex> lock (mutex);
    recent.push_back (t);
    if (recent.size() > 4)
        recent.erase (recent.begin());
    return t;
}

namespace
{
// Spectra that the band pairs of one call share across threads. They are kept per thread and per
// call depth: a thread that waits on a loop may run another call meanwhile.
struct SharedSpectra
{
    struct Stack
    {
        std::vector<std::unique_ptr<std::vector<std::vector<std::complex<double>>>>> levels;
        std::size_t depth = 0;
    };
    static Stack& stack()
    {
        thread_local Stack s;
        return s;
    }

    explicit SharedSpectra (std::size_t count)
    {
        auto& s = stack();
        if (s.levels.size() <= s.depth)
            s.levels.push_back (std::make_unique<std::vector<std::vector<std::complex<double>>>>());
        spectra = s.levels[s.depth++].get();
        if (spectra->size() < count)
            spectra->resize (count);
    }
    ~SharedSpectra()
    {
        for (auto& v : *spectra)
            if (v.size() > kKeptScratchPoints)
                std::vector<std::complex<double>>().swap (v);
        --stack().depth;
    }
    SharedSpectra (const SharedSpectra&) = delete;
    SharedSpectra& operator= (const SharedSpectra&) = delete;

    std::vector<std::complex<double>>& operator[] (std::size_t i) { return (*spectra)[i]; }

    std::vector<std::vector<std::complex<double>>>* spectra;
};

std::size_t transformSize (const std::vector<double>& x)
{
    return nextPowerOfTwo (x.size() + 4096);
}

// The spectrum of real x in bin order. Transforms take their input in bit-reversed order: filled
// so, no permutation pass.
void forwardSpectrum (const std::vector<double>& x, const FftPlan& plan, std::vector<std::complex<double>>& spectrum)
{
    spectrum.resize (plan.n);
    const std::uint32_t* reversed = plan.reversed.data();
    for (std::size_t i = 0; i < plan.n; ++i)
        spectrum[i] = reversed[i] < x.size() ? x[reversed[i]] : 0.0;
    fftOfReordered (spectrum, false, plan);
}

constexpr int kBandPairs = (kAnalysisBands + 1) / 2;

// Bands 2 x pair and 2 x pair + 1 (the last band alone) of a signal of `size` samples from its
// spectrum, added into out. Each band's filtered signal is real (real x, real symmetric weights),
// so two bands share one inverse transform: the first in the real part, the second in the
// imaginary part. Every entry of work is written before the inverse transform.
void addBandPair (const EnvelopeTables& tables, const std::vector<std::complex<double>>& spectrum, std::size_t size,
                  int offset, long m, int pair, std::vector<std::complex<double>>& work, BandEnvelopes& out)
{
    const FftPlan& plan = tables.plan;
    const std::size_t n = plan.n;
    const std::uint32_t* reversed = plan.reversed.data();
    const std::size_t first = static_cast<std::size_t> (std::max (offset, 0));
    auto accumulate = [&] (std::vector<double>& env, bool imaginary) {
        forEachFrame (first, size, offset, m, env.size(), [&] (std::size_t frame, std::size_t lo, std::size_t hi) {
            double sum = env[frame];
            for (std::size_t t = lo; t < hi; ++t)
            {
                const double v = imaginary ? work[t].imag() : work[t].real();
                sum += v * v;
            }
            env[frame] = sum;
        });
    };
    const int b = 2 * pair;
    const bool paired = b + 1 < kAnalysisBands;
    const auto ba = static_cast<std::size_t> (b);
    const std::size_t lo = paired ? std::min (tables.firstBin[ba], tables.firstBin[ba + 1]) : tables.firstBin[ba];
    const std::size_t hi = paired ? std::max (tables.endBin[ba], tables.endBin[ba + 1]) : tables.endBin[ba];
    const BandWeightAt weightA (tables, ba);
    const BandWeightAt weightB (tables, paired ? ba + 1 : ba);
    fillBandBins (n, lo, hi, reversed, work, [&] (std::size_t i, std::size_t r, std::size_t j) {
        const double a = weightA (j);
        const double c = paired ? weightB (j) : 0.0;
        const double xr = spectrum[r].real(), xi = spectrum[r].imag();
        work[i] = { xr * a - xi * c, xi * a + xr * c };
    });
    fftOfReordered (work, true, plan, true);
    accumulate (out[ba], false);
    if (paired)
        accumulate (out[ba + 1], true);
}

BandEnvelopes zeroEnvelopes (int frames)
{
    BandEnvelopes out;
    for (auto& v : out)
        v.assign (static_cast<std::size_t> (std::max (frames, 0)), 0.0);
    return out;
}
} // namespace

BandEnvelopes bandEnergyEnvelopes (const std::vector<double>& x, double frameS, int offset, int frames)
{
    auto out = zeroEnvelopes (frames);
    const long m = std::lround (frameS * kRate);
    if (frames <= 0 || x.empty() || m < 1)
        return out;

    const std::size_t n = transformSize (x);
    const auto tables = envelopeTables (n);
    auto& [spectrum, work] = scratchFor (n);
    forwardSpectrum (x, tables->plan, spectrum);
    for (int pair = 0; pair < kBandPairs; ++pair)
        addBandPair (*tables, spectrum, x.size(), offset, m, pair, work, out);
    releaseLargeScratch (n);
    return out;
}

void bandEnergyEnvelopesOfEach (std::span<const std::vector<double>* const> signals, double frameS, int offset,
                                std::span<const int> frames, std::span<BandEnvelopes> out)
{
    const std::size_t count = std::min ({ signals.size(), frames.size(), out.size() });
    const long m = std::lround (frameS * kRate);
    std::vector<std::shared_ptr<const EnvelopeTables>> tables (count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = zeroEnvelopes (frames[i]);
    const auto active = [&] (std::size_t i) { return frames[i] > 0 && ! signals[i]->empty() && m >= 1; };

    SharedSpectra spectra (count);
    runParallel (static_cast<int> (count), [&] (int job) {
        const auto i = static_cast<std::size_t> (job);
        if (! active (i))
            return;
        tables[i] = envelopeTables (transformSize (*signals[i]));
        forwardSpectrum (*signals[i], tables[i]->plan, spectra[i]);
    });
    runParallel (static_cast<int> (count) * kBandPairs, [&] (int job) {
        const auto i = static_cast<std::size_t> (job / kBandPairs);
        if (! active (i))
            return;
        const std::size_t n = tables[i]->plan.n;
        const int pair = job % kBandPairs;
        addBandPair (*tables[i], spectra[i], signals[i]->size(), offset, m, pair, workFor (n), out[i]);
        if (pair == kBandPairs - 1)
            releaseLargeScratch (n);
    });
}

std::array<std::array<std::vector<double>, kAnalysisBands>, 2> bandEnergyEnvelopesOfPair (const std::vector<double>& left,
                                                                                          const std::vector<double>& right,
                                                                                          double frameS, int offset,
                                                                                          int frames)
{
    if (left.size() != right.size())
        return { bandEnergyEnvelopes (left, frameS, offset, frames), bandEnergyEnvelopes (right, frameS, offset, frames) };
    std::array<std::array<std::vector<double>, kAnalysisBands>, 2> out { zeroEnvelopes (frames), zeroEnvelopes (frames) };
    const long m = std::lround (frameS * kRate);
    if (frames <= 0 || left.empty() || m < 1)
        return out;

    const std::size_t n = transformSize (left);
    const auto tables = envelopeTables (n);
    const FftPlan& plan = tables->plan;
    auto& [spectrum, work] = scratchFor (n);
    // Left in the real part, right in the imaginary part: a real, symmetric band weight keeps them
    // apart, so one inverse transform per band gives both channels' band signals. Transforms take
    // their input in bit-reversed order: filled so, no permutation pass. The spectrum stays in bin
    // order, where each band reads its bins one after another.
    const std::uint32_t* reversed = plan.reversed.data();
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t r = reversed[i];
        work[i] = r < left.size() ? std::complex<double> { left[r], right[r] } : std::complex<double> {};
    }
    fftOfReordered (work, false, plan);
    spectrum.swap (work);

    const std::size_t first = static_cast<std::size_t> (std::max (offset, 0));
    for (std::size_t b = 0; b < static_cast<std::size_t> (kAnalysisBands); ++b)
    {
        const auto& wb = tables->weights[b];
        const std::size_t firstBin = tables->firstBin[b];
        fillBandBins (n, firstBin, tables->endBin[b], reversed, work,
                      [&] (std::size_t i, std::size_t r, std::size_t j) { work[i] = spectrum[r] * wb[j - firstBin]; });
        fftOfReordered (work, true, plan, true);
        auto& envLeft = out[0][b];
        auto& envRight = out[1][b];
        forEachFrame (first, left.size(), offset, m, envLeft.size(), [&] (std::size_t frame, std::size_t lo, std::size_t hi) {
            double sumLeft = envLeft[frame], sumRight = envRight[frame];
            for (std::size_t t = lo; t < hi; ++t)
            {
                sumLeft += work[t].real() * work[t].real();
                sumRight += work[t].imag() * work[t].imag();
            }
            envLeft[frame] = sumLeft;
            envRight[frame] = sumRight;
        });
    }
    releaseLargeScratch (n);
    return out;
}
} // namespace qv::rvb::room::design::cp
