#include "design/DecayFits.h"

#include "design/BandSections.h"
#include "design/DesignC.h"
#include "design/DesignThreadPool.h"
#include "design/MeasurementBands.h"
#include "design/SimdClones.h"
#include "design/VectorMath.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <span>
#include <type_traits>

namespace qv::rvb::room::design::att
{
namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLn1e6 = 13.815510557964274; // energy time constant of a 60 dB decay: T / ln 10^6
constexpr double kFrameS = 0.001;
constexpr int kTargetPoints = 1500;
constexpr int kModelPoints = 240;
constexpr int kModelBlock = 8; // model frequencies run side by side; each keeps its own sums
constexpr size_t kKeptScratchValues = size_t { 1 } << 19; // 4 MB per buffer

constexpr double kT30FirstDb = -5.0; // the decay time's line runs over the levels from -5 dB
constexpr double kT30LastDb = -35.0; // down to -35 dB

// Level of an energy against the curve's first, in dB.
double levelDb (double energy, double first)
{
    return 10.0 * vm::log10AsLibrary (std::max (energy, 1e-300) / first);
}

double bandCentreHz (int band)
{
    return band < 7 ? 125.0 * std::pow (2.0, band) : 16000.0;
}

// |H|^2 of check band b: the octave filter, or for the top band its fourth-order high-pass half.
// A filter half whose edge lies at or above Nyquist cannot be built at the rate (its sections would
// be designed past pi): a low-pass half there is left out, since the curves stop below Nyquist
// anyway; a high-pass half there leaves the band empty.
struct CheckBandFilter
{
    cp::BandSections sections;
    double fs;
    bool empty = false;

    CheckBandFilter (int band, double sampleRate) : fs (sampleRate)
    {
        const double fc = bandCentreHz (band);
        sections = cp::measurementBandFilter (fc, 0.5, fs);
        if (band == 7 || fc * std::sqrt (2.0) >= 0.5 * fs)
            sections.resize (2);
        empty = fc / std::sqrt (2.0) >= 0.5 * fs;
    }

    double power (double hz) const { return cp::sectionCascadePower (sections, hz, fs); }
};

std::vector<double> targetCurve (int band, const CheckBandFilter& filter, const DecayModelGrid& grid,
                                 double fs, const DecayFunction& decayS)
{
    const double fc = bandCentreHz (band);
    const double lo = band < 7 ? fc / 16.0 : 2000.0;
    const double hi = band < 7 ? std::min (16.0 * fc, 0.4999 * fs) : 0.4999 * fs;
    std::vector<double> f (kTargetPoints);
    for (int k = 0; k < kTargetPoints; ++k)
        f[(size_t) k] = lo * std::pow (hi / lo, k / double (kTargetPoints - 1));

    // Each point adds w tau (exp (-0.001 t / tau) - exp (-totalS / tau)) to every frame t.
    struct Term
    {
        double wTau, end, ratio;
    };
    std::vector<Term> terms;
    for (int k = 0; k < kTargetPoints; ++k)
    {
        const double next = f[(size_t) std::min (k + 1, kTargetPoints - 1)];
        const double prev = f[(size_t) std::max (k - 1, 0)];
        const double w = (next - prev) / 2.0 * filter.power (f[(size_t) k]);
        if (! (w >= 1e-30))
            continue;
        const double tau = decayS (f[(size_t) k]) / kLn1e6;
        // exp (-0.001 t / tau) by a running product: one exp per point instead of one per frame.
        terms.push_back ({ w * tau, std::exp (-grid.totalS / tau), std::exp (-kFrameS / tau) });
    }

    // Four points at a time, each frame adding them in point order: the same sums as one point
    // after another, without waiting on one running product per frame. The frames go in blocks,
    // each block taking every point in that order, so every frame gets the same sum; a decay is
    // read only down to -35 dB, so the blocks after the one where the curve first falls below are
    // not made.
    constexpr int kFrameBlock = 256;
    std::vector<double> target ((size_t) grid.frames, 0.0);
    std::vector<double> decay (terms.size(), 1.0);
    for (int begin = 0; begin < grid.frames; begin += kFrameBlock)
    {
        const auto frames = std::span<double> (target).subspan ((size_t) begin,
                                                                (size_t) std::min (kFrameBlock, grid.frames - begin));
        std::size_t k = 0;
        for (; k + 4 <= terms.size(); k += 4)
        {
            const Term* p = terms.data() + k;
            double d0 = decay[k], d1 = decay[k + 1], d2 = decay[k + 2], d3 = decay[k + 3];
            for (auto& v : frames)
            {
                double sum = v;
                sum += p[0].wTau * (d0 - p[0].end);
                sum += p[1].wTau * (d1 - p[1].end);
                sum += p[2].wTau * (d2 - p[2].end);
                sum += p[3].wTau * (d3 - p[3].end);
                v = sum;
                d0 *= p[0].ratio;
                d1 *= p[1].ratio;
                d2 *= p[2].ratio;
                d3 *= p[3].ratio;
            }
            decay[k] = d0;
            decay[k + 1] = d1;
            decay[k + 2] = d2;
            decay[k + 3] = d3;
        }
        for (; k < terms.size(); ++k)
        {
            double d = decay[k];
            for (auto& v : frames)
            {
                v += terms[k].wTau * (d - terms[k].end);
                d *= terms[k].ratio;
            }
            decay[k] = d;
        }
        for (double v : frames)
            if (levelDb (v, target[0]) < kT30LastDb)
            {
                target.resize ((size_t) begin + frames.size());
                return target;
            }
    }
    return target;
}

// Energy recursion of kModelBlock model frequencies side by side, each with its own sums over the
// lines in order. Only the frames' remaining energies are kept: the recursion and its running
// sums P[k] = e[0] + ... + e[k] live in rings a little longer than the longest delay, so the work
// stays in cache however long the decay. A line puts out e[s - d] / N at step s, so the energy
// left from step s on is sum over lines of (P[max (0, S - d) - 1] - P[max (0, s - d) - 1]) / N
// (P[-1] = 0): the definition's sums in another order. All terms are positive; the difference of
// two running sums loses at most their ratio in relative precision, about 3e3 at the -35 dB that
// the decay time reads. The AVX2 build runs the same operations per element, only wider, so
// every machine gets the same numbers.
// Passed between always-inlined helpers only, so the AVX argument ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes4 = double __attribute__ ((vector_size (32))); // element-wise, like the scalar code
using Lanes8Wide = double __attribute__ ((vector_size (64))); // the same eight lanes in one register

struct Lanes8
{
    Lanes4 lo {}, hi {};
};

// The operations of the recursion on eight lanes, element by element: a multiply, then an add
// (never fused), so the two lane types give the same numbers.
template <typename V>
[[gnu::always_inline]] inline V load8 (const double* src)
{
    V v;
    if constexpr (std::is_same_v<V, Lanes8>)
    {
        std::memcpy (&v.lo, src, sizeof v.lo);
        std::memcpy (&v.hi, src + 4, sizeof v.hi);
    }
    else
    {
        std::memcpy (&v, src, sizeof v);
    }
    return v;
}

[[gnu::always_inline]] inline void store8 (double* dst, const Lanes8& v)
{
    std::memcpy (dst, &v.lo, sizeof v.lo);
    std::memcpy (dst + 4, &v.hi, sizeof v.hi);
}

[[gnu::always_inline]] inline void store8 (double* dst, const Lanes8Wide& v)
{
    std::memcpy (dst, &v, sizeof v);
}

[[gnu::always_inline]] inline void addProduct (Lanes8& acc, const Lanes8& g, const Lanes8& x)
{
    acc.lo += g.lo * x.lo;
    acc.hi += g.hi * x.hi;
}

[[gnu::always_inline]] inline void addProduct (Lanes8Wide& acc, const Lanes8Wide& g, const Lanes8Wide& x)
{
    acc += g * x;
}

[[gnu::always_inline]] inline void addTo (Lanes8& acc, const Lanes8& x)
{
    acc.lo += x.lo;
    acc.hi += x.hi;
}

[[gnu::always_inline]] inline void addTo (Lanes8Wide& acc, const Lanes8Wide& x)
{
    acc += x;
}

// (total - v) / n.
[[gnu::always_inline]] inline Lanes8 remaining (const Lanes8& total, const Lanes8& v, double n)
{
    const Lanes4 scale { n, n, n, n };
    return { (total.lo - v.lo) / scale, (total.hi - v.hi) / scale };
}

[[gnu::always_inline]] inline Lanes8Wide remaining (const Lanes8Wide& total, const Lanes8Wide& v, double n)
{
    const Lanes8Wide scale { n, n, n, n, n, n, n, n };
    return (total - v) / scale;
}

template <typename V>
[[gnu::always_inline]] inline V ones8()
{
    const double one[kModelBlock] { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    return load8<V> (one);
}

struct EnergyRings
{
    double* e;     // ring of recursion rows
    double* sums;  // ring of running sums
    int mask;      // ring rows - 1
    double* row (double* ring, int s) const { return ring + (size_t) (s & mask) * kModelBlock; }
};

// G steps s .. s + G - 1: each step's sums over the lines in order (a line that reaches before
// step 0 adds nothing), every line's gains loaded once for the group. No step of the group reads
// another (G is at most the shortest delay).
template <typename V, int G, bool Ramp>
[[gnu::always_inline]] inline void stepGroup (const int* delaySteps, const std::array<double, kModelBlock>* lineGain,
                                              int lineCount, int s, const EnergyRings& rings)
{
    V acc[G] {};
    for (int l = 0; l < lineCount; ++l)
    {
        const int d = delaySteps[l];
        if (Ramp && s + G - 1 < d)
            continue;
        const V g = load8<V> (lineGain[l].data());
        const int first = (s - d) & rings.mask;
        const bool contiguous = first + G - 1 <= rings.mask; // the group's rows do not wrap
        const double* src = rings.e + (size_t) first * kModelBlock;
        for (int k = 0; k < G; ++k)
        {
            if (Ramp && s + k < d)
                continue;
            const V x = load8<V> (contiguous ? src + k * kModelBlock : rings.row (rings.e, s + k - d));
            addProduct (acc[k], g, x);
        }
    }
    for (int k = 0; k < G; ++k)
    {
        if (s + k == 0)
            acc[k] = ones8<V>();
        store8 (rings.row (rings.e, s + k), acc[k]);
        V sum = s + k == 0 ? V {} : load8<V> (rings.row (rings.sums, s + k - 1));
        addTo (sum, acc[k]);
        store8 (rings.row (rings.sums, s + k), sum);
    }
}

// sum over lines of P[max (0, step - d) - 1], in line order.
template <typename V>
[[gnu::always_inline]] inline V sumsBefore (const int* delaySteps, int lineCount, int step, const EnergyRings& rings)
{
    V total {};
    for (int l = 0; l < lineCount; ++l)
    {
        const int k = std::max (0, step - delaySteps[l]) - 1;
        if (k < 0)
            continue;
        addTo (total, load8<V> (rings.row (rings.sums, k)));
    }
    return total;
}

// Fills r[t][lane] (frames x kModelBlock) with the remaining energy at each frame's step.
template <typename V>
[[gnu::always_inline]] inline void energyBlockBody (const int* delaySteps, const std::array<double, kModelBlock>* lineGain,
                                                     int lineCount, int steps, const int* frameStep, int frames,
                                                     double n, const EnergyRings& rings, double* r)
{
    static_assert (kModelBlock == 8);
    int shortest = std::numeric_limits<int>::max();
    int longest = 1;
    for (int l = 0; l < lineCount; ++l)
    {
        shortest = std::min (shortest, delaySteps[l]);
        longest = std::max (longest, delaySteps[l]);
    }
    const int group = shortest >= 4 ? 4 : shortest >= 2 ? 2 : 1;
    // Frame t reads sums up to frameStep[t] - shortest - 1 and back to frameStep[t] - longest - 1:
    // it is taken as soon as the first is there, long before the ring drops the second.
    int frame = 0;
    auto takeFrames = [&] (int done)
    {
        for (; frame < frames && frameStep[frame] - std::min (shortest, longest) - 1 <= done; ++frame)
            store8 (r + (size_t) frame * kModelBlock, sumsBefore<V> (delaySteps, lineCount, frameStep[frame], rings));
    };
    int s = 0;
    while (s < steps)
    {
        const bool ramp = s < longest;
        if (group == 4 && s + 4 <= steps)
        {
            ramp ? stepGroup<V, 4, true> (delaySteps, lineGain, lineCount, s, rings)
                 : stepGroup<V, 4, false> (delaySteps, lineGain, lineCount, s, rings);
            s += 4;
        }
        else if (group >= 2 && s + 2 <= steps)
        {
            ramp ? stepGroup<V, 2, true> (delaySteps, lineGain, lineCount, s, rings)
                 : stepGroup<V, 2, false> (delaySteps, lineGain, lineCount, s, rings);
            s += 2;
        }
        else
        {
            stepGroup<V, 1, true> (delaySteps, lineGain, lineCount, s, rings);
            s += 1;
        }
        takeFrames (s - 1);
    }
    takeFrames (std::numeric_limits<int>::max() / 2);
    const V total = sumsBefore<V> (delaySteps, lineCount, steps, rings);
    for (int t = 0; t < frames; ++t)
    {
        double* rt = r + (size_t) t * kModelBlock;
        store8 (rt, remaining (total, load8<V> (rt), n));
    }
}

// Built three times, for AVX-512 (eight lanes in one register), AVX2 and the baseline, and chosen
// at run time (not through an ifunc, which the thread sanitizer cannot start). Every build makes
// the same numbers.
__attribute__ ((target ("avx512f"))) void energyBlockAvx512 (const int* delaySteps, const std::array<double, kModelBlock>* lineGain,
                                                            int lineCount, int steps, const int* frameStep, int frames,
                                                            double n, const EnergyRings& rings, double* r)
{
    energyBlockBody<Lanes8Wide> (delaySteps, lineGain, lineCount, steps, frameStep, frames, n, rings, r);
}

__attribute__ ((target ("avx2"))) void energyBlockAvx2 (const int* delaySteps, const std::array<double, kModelBlock>* lineGain,
                                                        int lineCount, int steps, const int* frameStep, int frames,
                                                        double n, const EnergyRings& rings, double* r)
{
    energyBlockBody<Lanes8> (delaySteps, lineGain, lineCount, steps, frameStep, frames, n, rings, r);
}

void energyBlockBaseline (const int* delaySteps, const std::array<double, kModelBlock>* lineGain, int lineCount,
                          int steps, const int* frameStep, int frames, double n, const EnergyRings& rings, double* r)
{
    energyBlockBody<Lanes8> (delaySteps, lineGain, lineCount, steps, frameStep, frames, n, rings, r);
}

void energyBlock (const int* delaySteps, const std::array<double, kModelBlock>* lineGain, int lineCount, int steps,
                  const int* frameStep, int frames, double n, const EnergyRings& rings, double* r)
{
    switch (simdIsa())
    {
        case SimdIsa::avx512:
            energyBlockAvx512 (delaySteps, lineGain, lineCount, steps, frameStep, frames, n, rings, r);
            break;
        case SimdIsa::avx2:
            energyBlockAvx2 (delaySteps, lineGain, lineCount, steps, frameStep, frames, n, rings, r);
            break;
        default:
            energyBlockBaseline (delaySteps, lineGain, lineCount, steps, frameStep, frames, n, rings, r);
            break;
    }
}

// The model curve of one band: kModelBlock frequencies at a time run through the energy recursion,
// and the curve adds their remaining energies in frequency order.
class ModelCurve
{
public:
    ModelCurve (int band, const CheckBandFilter& filter, const DecayModelGrid& decayGrid,
                const std::vector<LineFit>& fits, double fs)
        : grid (decayGrid), lineCount ((int) fits.size()), n ((double) fits.size())
    {
        const double fc = bandCentreHz (band);
        const double u = band < 7 ? fc / 8.0 : 4000.0;
        const double top = band < 7 ? std::min (8.0 * fc, 0.4999 * fs) : 0.4999 * fs;
        for (int g = 0; g < kModelPoints; ++g)
        {
            const double hz = u * std::pow (top / u, g / double (kModelPoints - 1));
            const double width = u * std::pow (top / u, (g + 0.5) / (kModelPoints - 1))
                                 - u * std::pow (top / u, (g - 0.5) / (kModelPoints - 1));
            const double v = width * filter.power (hz);
            if (v >= 1e-30)
                points.push_back ({ hz, v });
        }

        // Frame t reads the remaining energy at the nearest step (ties to even).
        frameStep.resize ((size_t) grid.frames);
        for (int t = 0; t < grid.frames; ++t)
            frameStep[(size_t) t] = (int) std::min<long long> (std::llrint (kFrameS * t / grid.stepS), grid.stepCount - 1);

        int longest = 1;
        for (int d : grid.steps)
            longest = std::max (longest, d);
        ringRows = (int) std::bit_ceil ((unsigned) (longest + 8));

        // A line's power gain per pass, 10^(-lineFitDb / 10): its broadband part times its sections'
        // product, each line's sections realised once for the band.
        lines.resize ((size_t) lineCount);
        for (int l = 0; l < lineCount; ++l)
        {
            auto& line = lines[(size_t) l];
            line.count = lineFitSections (fits[(size_t) l], fs, line.sections);
            line.broadband = std::pow (10.0, -fits[(size_t) l].baseDb / 10.0);
        }
        cosW.resize (points.size());
        for (size_t i = 0; i < points.size(); ++i)
            cosW[i] = std::cos (2.0 * std::numbers::pi * points[i].hz / fs);
    }

    int blocks() const { return (int) ((points.size() + kModelBlock - 1) / kModelBlock); }
    std::size_t blockValues() const { return (size_t) grid.frames * kModelBlock; }

    // r[t][lane] (blockValues ()) of block i: the remaining energy at each frame's step.
    void blockEnergy (int block, double* r) const
    {
        const size_t first = (size_t) block * kModelBlock;
        const int width = (int) std::min<size_t> (kModelBlock, points.size() - first);
        // Scratch kept per thread: fresh buffers cost a page fault per page every band.
        thread_local std::vector<double> ringE, ringSums;
        thread_local std::vector<std::array<double, kModelBlock>> lineGain;
        ringE.resize ((size_t) ringRows * kModelBlock);
        ringSums.resize ((size_t) ringRows * kModelBlock);
        lineGain.resize ((size_t) lineCount);
        const EnergyRings rings { ringE.data(), ringSums.data(), ringRows - 1 };
        for (int l = 0; l < lineCount; ++l)
        {
            const auto& line = lines[(size_t) l];
            const std::span<const DampingShelf> sections (line.sections.data(), (size_t) line.count);
            for (int j = 0; j < kModelBlock; ++j)
                lineGain[(size_t) l][(size_t) j] =
                    j < width ? cascadePowerGain (sections, cosW[first + (size_t) j]) * line.broadband / n : 0.0;
        }
        energyBlock (grid.steps.data(), lineGain.data(), lineCount, grid.stepCount, frameStep.data(), grid.frames, n,
                     rings, r);
    }

    // Adds the blocks firstBlock .. firstBlock + count - 1 (their energies one after another in r)
    // to the curve: each frame takes the frequencies in order.
    void addBlocks (int firstBlock, int count, const double* r, double* model) const
    {
        for (int b = 0; b < count; ++b)
        {
            const size_t first = (size_t) (firstBlock + b) * kModelBlock;
            const int width = (int) std::min<size_t> (kModelBlock, points.size() - first);
            const double* rb = r + (size_t) b * blockValues();
            for (int j = 0; j < width; ++j)
            {
                const double v = points[first + (size_t) j].weight;
                for (int t = 0; t < grid.frames; ++t)
                    model[(size_t) t] += v * rb[(size_t) t * kModelBlock + (size_t) j];
            }
        }
    }

private:
    struct Point
    {
        double hz;
        double weight;
    };
    struct LineResponse
    {
        std::array<DampingShelf, 4> sections;
        int count = 0;
        double broadband = 0.0;
    };

    const DecayModelGrid& grid;
    int lineCount;
    double n;
    int ringRows = 0;
    std::vector<Point> points;
    std::vector<int> frameStep;
    std::vector<LineResponse> lines;
    std::vector<double> cosW;
};

// A buffer of the calling thread's, kept for its next band: fresh ones cost a page fault per page.
// A thread that waits on a round helps with other loops and may so start another band before this
// one ends: each band holds its own buffer until it ends.
class KeptRoundBuffer
{
public:
    explicit KeptRoundBuffer (std::size_t values)
    {
        if (! kept.empty())
        {
            buffer = std::move (kept.back());
            kept.pop_back();
        }
        buffer.resize (values);
    }
    ~KeptRoundBuffer()
    {
        // Keep the scratch of common rooms only; a very long decay gives its memory back.
        if (buffer.size() <= kKeptScratchValues && kept.size() < 2)
            kept.push_back (std::move (buffer));
    }
    KeptRoundBuffer (const KeptRoundBuffer&) = delete;
    KeptRoundBuffer& operator= (const KeptRoundBuffer&) = delete;

    double* data() { return buffer.data(); }

private:
    std::vector<double> buffer;
    static thread_local std::vector<std::vector<double>> kept;
};

thread_local std::vector<std::vector<double>> KeptRoundBuffer::kept;

std::vector<double> modelCurve (int band, const CheckBandFilter& filter, const DecayModelGrid& grid,
                                const std::vector<LineFit>& fits, double fs)
{
    const ModelCurve curve (band, filter, grid, fits, fs);
    std::vector<double> model ((size_t) grid.frames, 0.0);
    const int blocks = curve.blocks();
    // A round's buffer stays within what a thread keeps, so a long decay narrows the rounds
    // instead of making a fresh buffer for every band.
    const int keptBlocks = (int) std::max<size_t> (1, kKeptScratchValues / std::max<size_t> (1, curve.blockValues()));
    const int threads = std::max (1, std::min ({ designThreads(), blocks, keptBlocks }));

    // The blocks run side by side, a round of one block per thread at a time, each into its own
    // part of the round's buffer; the round is then added in block order (one thread: one by one).
    KeptRoundBuffer round ((size_t) threads * curve.blockValues());
    for (int first = 0; first < blocks; first += threads)
    {
        const int count = std::min (threads, blocks - first);
        runParallel (count, [&] (int i) { curve.blockEnergy (first + i, round.data() + (size_t) i * curve.blockValues()); });
        curve.addBlocks (first, count, round.data(), model.data());
    }
    return model;
}
} // namespace

double checkBandTolerance (int band)
{
    return (band >= 2 && band <= 4) ? 0.05 : 0.1;
}

bool checkBandPasses (int band, double error)
{
    return std::abs (error) <= checkBandTolerance (band);
}

DecayModelGrid makeDecayModelGrid (const std::vector<int>& delays, double fs, const DecayFunction& decayS)
{
    DecayModelGrid g;
    g.q = (int) std::max (1L, std::lround (fs * 1e-4));
    g.stepS = g.q / fs;
    int maxDelay = 0;
    for (int d : delays)
    {
        g.steps.push_back ((int) std::max (1L, std::lround ((double) d / g.q)));
        maxDelay = std::max (maxDelay, d);
    }
    g.totalS = maxDelay / fs + 1.1 * decayS (10.0) + 0.05;
    g.frames = (int) std::floor (g.totalS / kFrameS);
    g.stepCount = (int) std::floor (g.totalS / g.stepS) + 1;
    return g;
}

namespace
{
// One fitter per line, with the 24 target decays and the longest octave-band decay of T; with a
// store, the lines it keeps come with their winners, and keys receives every line's key.
std::vector<LineFitter> makeLineFitters (const std::vector<int>& delays, double fs, const DecayFunction& decayS,
                                         LineFitStore* store = nullptr, std::vector<LineFitStore::Key>* keys = nullptr)
{
    std::array<double, kFitPointCount> targets;
    for (int i = 0; i < kFitPointCount; ++i)
        targets[(size_t) i] = decayS (fitFrequency (i, fs));
    double maxDecay = 0.0;
    for (int j = 0; j < 7; ++j)
        maxDecay = std::max (maxDecay, decayS (1000.0 * std::pow (2.0, j - 3)));
    std::vector<LineFitter> fitters;
    fitters.reserve (delays.size());
    for (int d : delays)
    {
        if (store != nullptr)
        {
            const auto key = LineFitStore::keyOf (fs, d, targets, maxDecay);
            if (keys != nullptr)
                keys->push_back (key);
            if (auto kept = store->find (key))
            {
                fitters.push_back (std::move (*kept));
                continue;
            }
        }
        fitters.emplace_back (fs, d, targets, maxDecay);
    }
    return fitters;
}

// Every line's fit with highShelfCount shelves (and the fits with fewer that it starts from). The
// starts of all lines are refined side by side, each into its own slot, and each line then takes
// its starts in search order, as one line after another would. `besides` runs its `besideCount`
// jobs in the same loop as the refinements of the first search made.
std::vector<LineFit> fitLines (std::vector<LineFitter>& fitters, int highShelfCount, int besideCount, IndexBody besides)
{
    const int lineCount = (int) fitters.size();
    bool besidesRun = besideCount == 0;
    for (int k = 1; k <= highShelfCount && lineCount > 0; ++k)
    {
        // The lines whose search with k shelves has no winner yet (a kept line may have it).
        std::vector<std::size_t> open;
        for (std::size_t l = 0; l < fitters.size(); ++l)
            if (! fitters[l].fitted (k))
                open.push_back (l);
        if (open.empty())
            continue;
        const int openCount = (int) open.size();
        std::vector<std::vector<std::vector<double>>> starts (open.size());
        runParallel (openCount, [&] (int o) { starts[(size_t) o] = fitters[open[(size_t) o]].starts (k); });
        std::vector<int> firstOf (open.size() + 1, 0);
        for (std::size_t o = 0; o < open.size(); ++o)
            firstOf[o + 1] = firstOf[o] + (int) starts[o].size();
        std::vector<LineFitter::Refined> refined ((size_t) firstOf.back());
        const int beside = besidesRun ? 0 : besideCount;
        runParallel (beside + firstOf.back(), [&] (int job)
                     {
                         if (job < beside)
                             return besides (job);
                         const int i = job - beside;
                         const auto o = (size_t) (std::upper_bound (firstOf.begin(), firstOf.end(), i) - firstOf.begin() - 1);
                         refined[(size_t) i] = fitters[open[o]].refine (std::move (starts[o][(size_t) (i - firstOf[o])]));
                     });
        besidesRun = true;
        for (std::size_t o = 0; o < open.size(); ++o)
            fitters[open[o]].choose (k, std::span (refined).subspan ((size_t) firstOf[o], (size_t) (firstOf[o + 1] - firstOf[o])));
    }
    if (! besidesRun)
        runParallel (besideCount, besides);
    std::vector<LineFit> fits ((size_t) lineCount);
    for (int l = 0; l < lineCount; ++l)
        fits[(size_t) l] = fitters[(size_t) l].fit (highShelfCount);
    return fits;
}

std::vector<LineFit> fitLines (std::vector<LineFitter>& fitters, int highShelfCount)
{
    return fitLines (fitters, highShelfCount, 0, [] (int) {});
}
} // namespace

std::vector<LineFit> linesT (const std::vector<int>& delays, double fs, const DecayFunction& decayS, int highShelfCount)
{
    auto fitters = makeLineFitters (delays, fs, decayS);
    return fitLines (fitters, highShelfCount);
}

int selectShelfCount (const std::function<void (int k, BandErrors& errors)>& errorsForK, BandErrors* errorsOut)
{
    for (int k = 1; k <= 3; ++k)
    {
        BandErrors errors;
        errors.fill (kNaN);
        errorsForK (k, errors);
        bool pass = true;
        for (int b = 0; b < kCheckBands; ++b)
            pass = pass && checkBandPasses (b, errors[(size_t) b]);
        if (pass || k == 3)
        {
            if (errorsOut != nullptr)
                *errorsOut = errors;
            return k;
        }
    }
    return 3;
}

double checkBandError (int band, const DecayModelGrid& grid, const std::vector<LineFit>& fits, double fs,
                       const DecayFunction& decayS)
{
    const CheckBandFilter filter (band, fs);
    if (filter.empty)
        return 0.0; // nothing of the band is below Nyquist: nothing to check
    const auto model = modelCurve (band, filter, grid, fits, fs);
    const auto target = targetCurve (band, filter, grid, fs, decayS);
    return decayTimeT30 (model, kFrameS) / decayTimeT30 (target, kFrameS) - 1.0;
}

namespace
{
// The band checks of one call: a band's target decay does not depend on the fits, so it is made
// once, when the band is first checked.
class BandChecks
{
public:
    BandChecks (const std::vector<int>& delays, double sampleRate, const DecayFunction& decay)
        : grid (makeDecayModelGrid (delays, sampleRate, decay)), fs (sampleRate), decayS (decay)
    {
    }

    // The target decay of band b, made on first use. Bands write only their own slots.
    void makeTarget (int b)
    {
        const CheckBandFilter filter (b, fs);
        if (filter.empty || haveTarget[(size_t) b])
            return;
        targetT30[(size_t) b] = decayTimeT30 (targetCurve (b, filter, grid, fs, decayS), kFrameS);
        haveTarget[(size_t) b] = true;
    }

    double error (int b, const std::vector<LineFit>& fits)
    {
        const CheckBandFilter filter (b, fs);
        if (filter.empty)
            return 0.0;
        makeTarget (b);
        return decayTimeT30 (modelCurve (b, filter, grid, fits, fs), kFrameS) / targetT30[(size_t) b] - 1.0;
    }

private:
    DecayModelGrid grid;
    double fs;
    const DecayFunction& decayS;
    std::array<double, kCheckBands> targetT30 {};
    std::array<bool, kCheckBands> haveTarget {};
};
} // namespace

BandErrors shelfCountErrors (const std::vector<int>& delays, double fs, const DecayFunction& decayS,
                             const std::vector<LineFit>& fits)
{
    BandChecks checks (delays, fs, decayS);
    BandErrors errors;
    runParallel (kCheckBands, [&] (int b) { errors[(size_t) b] = checks.error (b, fits); });
    return errors;
}

int chooseHfT (const std::vector<int>& delays, double fs, const DecayFunction& decayS,
               std::vector<LineFit>* fitsOut, std::vector<double>* errorsOut, bool checkThree, LineFitStore* store)
{
    // The fits with K shelves start from those with K - 1: keep every line's fitter across K.
    std::vector<LineFitStore::Key> keys;
    auto fitters = makeLineFitters (delays, fs, decayS, store, &keys);
    BandChecks checks (delays, fs, decayS);
    std::vector<LineFit> fits;
    BandErrors chosen;
    // A shelf count is accepted only when every band passes, and a rejected count's errors are
    // never used, so the order of the checks changes nothing but how soon a rejection is known:
    // the band that failed the previous count first, then the bands with the tight tolerance,
    // which fail most often, then the top band.
    int lastFailed = -1;
    const int k = selectShelfCount (
        [&] (int shelves, BandErrors& errors)
        {
            // The targets do not depend on the fits: with design threads they are made beside the
            // first fits (the first count checks every band unless one fails early).
            if (shelves == 1 && designThreads() > 1)
                fits = fitLines (fitters, shelves, kCheckBands, [&] (int b) { checks.makeTarget (b); });
            else
                fits = fitLines (fitters, shelves);
            if (shelves == 3 && ! checkThree)
                return; // taken whatever its errors
            // A band that failed this count for the network fitted before (a room of a ramp
            // fails where its neighbour did) is checked first and alone, its model spread over
            // every thread: when it fails again, no other band is checked.
            const int expected = store != nullptr && shelves < 3 ? store->failedBand (shelves) : -1;
            std::array<int, kCheckBands> order { 3, 2, 4, 7, 0, 1, 5, 6 };
            if (const auto first = std::find (order.begin(), order.end(), expected >= 0 ? expected : lastFailed);
                first != order.end())
                std::rotate (order.begin(), first, first + 1);
            // Once a band fails, this count is rejected whatever the other bands give, so the
            // bands not yet started are skipped (inline, the ones after it; spread over threads,
            // whichever had not begun): the choice is the same either way.
            std::atomic<bool> failed { false };
            std::atomic<int> firstFailed { -1 };
            auto check = [&] (int b)
            {
                if (shelves < 3 && failed.load (std::memory_order_relaxed))
                    return;
                errors[(size_t) b] = checks.error (b, fits);
                if (! checkBandPasses (b, errors[(size_t) b]))
                {
                    int none = -1;
                    firstFailed.compare_exchange_strong (none, b);
                    failed.store (true, std::memory_order_relaxed);
                }
            };
            const int alone = expected >= 0 ? 1 : 0;
            if (alone == 1)
                check (order[0]);
            if (alone == 0 || ! failed.load (std::memory_order_relaxed))
                runParallel (kCheckBands - alone, [&] (int job) { check (order[(size_t) (job + alone)]); });
            if (firstFailed >= 0)
                lastFailed = firstFailed;
            if (store != nullptr && shelves < 3)
                store->noteFailedBand (shelves, firstFailed);
        },
        &chosen);
    if (store != nullptr)
        for (std::size_t l = 0; l < fitters.size(); ++l)
            store->keep (keys[l], std::move (fitters[l]));
    if (fitsOut != nullptr)
        *fitsOut = fits;
    if (errorsOut != nullptr)
    {
        if (k == 3 && ! checkThree)
            errorsOut->clear();
        else
            errorsOut->assign (chosen.begin(), chosen.end());
    }
    return k;
}

LineFitStore::Key LineFitStore::keyOf (double fs, int delay, const std::array<double, kFitPointCount>& targetS,
                                       double maxDecayS)
{
    Key key {};
    key[0] = std::bit_cast<std::uint64_t> (fs);
    key[1] = (std::uint64_t) (std::uint32_t) delay;
    for (std::size_t i = 0; i < targetS.size(); ++i)
        key[2 + i] = std::bit_cast<std::uint64_t> (targetS[i]);
    key[key.size() - 1] = std::bit_cast<std::uint64_t> (maxDecayS);
    return key;
}

std::optional<LineFitter> LineFitStore::find (const Key& key)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (const auto* kept = entries.find (key))
        return *kept;
    return std::nullopt;
}

void LineFitStore::keep (const Key& key, LineFitter fitter)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (auto* same = entries.find (key)) // now in front
        *same = std::move (fitter);
    else
        entries.insert (key, std::move (fitter));
}

int LineFitStore::failedBand (int shelves) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return shelves >= 1 && shelves <= 2 ? failedBands[(std::size_t) shelves - 1] : -1;
}

void LineFitStore::noteFailedBand (int shelves, int band)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (shelves >= 1 && shelves <= 2)
        failedBands[(std::size_t) shelves - 1] = band;
}

void LineFitStore::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    entries.clear();
    failedBands = { -1, -1 };
}

std::size_t LineFitStore::size() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return entries.size();
}

double decayTimeT30 (const std::vector<double>& energy, double dtS)
{
    if (energy.empty())
        return kNaN;
    const double e0 = energy[0];
    double n = 0.0, st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        const double level = levelDb (energy[i], e0);
        if (level > kT30FirstDb)
            continue;
        if (level < kT30LastDb)
        {
            if (n < 3.0)
                return kNaN;
            const double slope = (n * stl - st * sl) / (n * stt - st * st);
            return -60.0 / slope;
        }
        if (! (level >= kT30LastDb)) // NaN levels are not points of the curve
            continue;
        const double t = (double) i * dtS;
        n += 1.0;
        st += t;
        sl += level;
        stt += t * t;
        stl += t * level;
    }
    return kNaN;
}

double fdnDecayRate (const cp::DesignC& designC, double hz)
{
    double delaySum = 0.0;
    for (int d : designC.delays)
        delaySum += d;
    double attenuation = 0.0;
    for (size_t i = 0; i < designC.delays.size(); ++i)
        if (i < designC.lineFits.size())
            attenuation += lineFitDb (designC.lineFits[i], hz, designC.fs);
    if (! (delaySum > 0.0))
        return 0.0;
    return std::log (10.0) / 10.0 * designC.fs * attenuation / delaySum;
}
} // namespace qv::rvb::room::design::att
