/*
 * Computes the diffuse field's band envelopes per 1 ms bin: the measurement-band decay envelopes
 * (each band's energy convolved with its kernel) and the analysis-band energies. Grid tables
 * shared by every field are built once on first use. diffuseSources and diffuseEnvelopeAt turn the
 * geometry and each grid frequency's decay time into a geometric envelope scale x ratio^k.
 * FieldBlocks holds every frequency's running state and fills bins 32 at a time, analysis sums
 * first and measurement sums second, each block continuing exactly where the previous one stopped.
 * DiffuseFieldStream wraps it for on-demand reads and a final take, and diffuseBandEnvelopes
 * computes n bins in one go.
 */
#include "design/DiffuseField.h"

#include "design/SceneModel.h"
#include "design/SimdClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace qv::rvb::room::design::sb
{
namespace
{
// Sample rate at which the measurement bands' section cascades are evaluated on the grid.
constexpr double kRate = 48000.0;
// With o = kLn1e6 / T, energy falls by a factor of 1e6 over T seconds.
constexpr double kLn1e6 = 13.815510557964274; // energy decay rate x decay time
constexpr std::size_t kBands = cp::kMeasurementBands;
// Kernel bins kept per band; a shorter kernel is padded with zeros in the table.
constexpr std::size_t kKernelBins = cp::kBandEnergyKernelBins;
// Below this a frequency's remaining terms are at most 1e-300 of its first: nothing a sum of
// the field's positive terms can still show.
constexpr double kNegligibleRatio = 1e-300;

// Tables shared by every field; each band's vector holds one value per grid frequency, in grid
// order.
struct GridTables
{
    std::array<std::vector<double>, cp::kMeasurementBands> measurementPower; // |H_b(f_j)|^2
    std::array<std::vector<double>, cp::kAnalysisBands> analysisWeight;
    // Row i holds bin i of all bands, so one bin's eight kernel values load as two vectors of
    // four.
    std::vector<double> kernels; // [bin][band]: the eight energy kernels side by side
};

const GridTables& gridTables()
{
    // A function-local static is initialised once even with concurrent first callers; every later
    // call returns the same tables.
    static const GridTables tables = [] {
        GridTables t;
        const auto& grid = frequencyGrid();
        for (int b = 0; b < cp::kMeasurementBands; ++b)
            for (double f : grid.hz)
                t.measurementPower[static_cast<std::size_t> (b)].push_back (
                    cp::sectionCascadePower (cp::measurementBands (b), f, kRate));
        for (int b = 0; b < cp::kAnalysisBands; ++b)
            for (double f : grid.hz)
                t.analysisWeight[static_cast<std::size_t> (b)].push_back (cp::analysisBandWeight (b, f));
        // Zero-filled first, so a kernel shorter than kKernelBins adds nothing past its end.
        t.kernels.assign (kKernelBins * kBands, 0.0);
        for (std::size_t b = 0; b < kBands; ++b)
        {
            const auto& h = cp::bandEnergyKernel (static_cast<int> (b));
            for (std::size_t i = 0; i < kKernelBins && i < h.size(); ++i)
                t.kernels[i * kBands + b] = h[i];
        }
        return t;
    }();
    return tables;
}

// Throws std::out_of_range for a band outside [0, count).
void checkBand (int band, int count)
{
    if (band < 0 || band >= count)
        throw std::out_of_range ("band index out of range");
}

#pragma GCC diagnostic ignored "-Wpsabi" // vectors pass between always-inlined helpers only
using Lanes4 = double __attribute__ ((vector_size (32)));
using Index4 = long long __attribute__ ((vector_size (32)));

// Loading and storing through memcpy needs no 32-byte alignment of the source data.
[[gnu::always_inline]] inline Lanes4 load4 (const double* p)
{
    Lanes4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store4 (double* p, Lanes4 v) { std::memcpy (p, &v, sizeof v); }

[[gnu::always_inline]] inline Lanes4 splat4 (double x) { return Lanes4 { x, x, x, x }; }

// Frequencies whose running products advance side by side: four vectors of four.
constexpr std::size_t kChainLanes = 16;

// Bins per block: the block's rows of running products stay in the second-level cache and each
// bin's sums in registers while the frequencies pass.
constexpr std::size_t kBlockBins = 32;
} // namespace

// The field bin by bin, a block of bins at a time. Every sum adds its frequencies in grid order
// with the terms of the definition: frequency j's analysis term in bin k is ww x (scale x r^k),
// r^k its running product from 1; its measurement term is a x y_k, y_k = r y_(k-1) + kernel[k],
// within the kernel's length, and (a x y_(M-1)) x r^(k-M+1) after it (r^(k-M+1) again a running
// product). A running product that falls below 1e-300 ends its frequency's terms (all terms are
// positive, so adding nothing and adding +0 are the same). The frequencies' running products of
// a block are made sixteen frequencies at a time, the sums four bins at a time.
class FieldBlocks
{
public:
    // Sets every frequency's state to bin 0 and zeroes the envelopes for `capacity` bins.
    // Per-frequency arrays are padded to a multiple of sixteen: 100 frequencies give padded = 112.
    // Padding frequencies have ratio, scale, coefficient and both runs at 0, so every term they
    // produce is 0.
    FieldBlocks (const SceneGeometry& g, const std::vector<double>& decayOnGrid, std::size_t capacity)
        : count (capacity)
    {
        for (auto& v : out.energy)
            v.assign (count, 0.0);
        decay.assign (count * kBands, 0.0);
        const auto& grid = frequencyGrid();
        const auto& tables = gridTables();
        const auto src = diffuseSources (g);
        // Only frequencies that have both a grid entry and a decay time take part.
        frequencies = std::min (grid.hz.size(), decayOnGrid.size());
        padded = (frequencies + kChainLanes - 1) / kChainLanes * kChainLanes;
        ratio.assign (padded, 0.0);
        scale.assign (padded, 0.0);
        analysisRun.assign (padded, 0.0);
        // The tail run starts at 1 for real frequencies, so the first bin after the kernel gets
        // r^1.
        tailRun.assign (padded, 1.0);
        coefficient.assign (padded * kBands, 0.0);
        recursion.assign (padded * kBands, 0.0);
        tail.assign (padded * kBands, 0.0);
        for (std::size_t j = 0; j < frequencies; ++j)
        {
            const auto env = diffuseEnvelopeAt (src, grid.weight[j], decayOnGrid[j]);
            ratio[j] = env.ratio;
            scale[j] = env.scale;
            // The analysis run starts at r^0 = 1; padding entries keep 0.
            analysisRun[j] = 1.0;
            for (std::size_t b = 0; b < kBands; ++b)
            {
                const double p = tables.measurementPower[b][j];
                // A band power below 1e-30 drops that band's measurement terms for this frequency
                // to 0.
                coefficient[j * kBands + b] = p >= 1e-30 ? p * env.scale : 0.0;
            }
            for (std::size_t b = 0; b < cp::kAnalysisBands; ++b)
            {
                const double w = tables.analysisWeight[b][j];
                // Only positive weights enter a band's list, stored squared. The list stays in
                // grid order, which fixes the order of every bin's additions.
                if (w > 0.0)
                    analysisTerms[b].push_back ({ j, w * w });
            }
        }
        for (std::size_t j = frequencies; j < padded; ++j)
            tailRun[j] = 0.0;
        terms.assign (padded * kBlockBins, 0.0);
        tailProducts.assign (kBlockBins * padded, 0.0);
    }

    /** Computes whole blocks until at least `bins` bins (at most the capacity) are done. */
    void computeTo (std::size_t bins)
    {
        // Clamped to the capacity. Asking for 40 bins computes two whole blocks, so done becomes
        // 64.
        bins = std::min (bins, count);
        while (done < bins)
        {
            // The last block may be short: with capacity 100 the blocks are 0..32, 32..64, 64..96
            // and 96..100.
            const std::size_t size = std::min (kBlockBins, count - done);
            analysisBlock (done, size);
            measurementBlock (done, size);
            done += size;
        }
    }

    std::size_t computed() const { return done; }
    double decayAt (std::size_t band, std::size_t bin) const { return decay[bin * kBands + band]; }

    /** The first `bins` computed bins of both envelopes; the object is spent. */
    DiffuseBands take (std::size_t bins)
    {
        // Decay is stored [bin][band] and is transposed here into one vector per band.
        bins = std::min (bins, done);
        for (std::size_t b = 0; b < kBands; ++b)
        {
            auto& v = out.decay[b];
            v.resize (bins);
            for (std::size_t i = 0; i < bins; ++i)
                v[i] = decay[i * kBands + b];
        }
        for (auto& v : out.energy)
            v.resize (bins);
        return std::move (out);
    }

private:
    struct Term
    {
        std::size_t frequency;
        double ww;
    };

    // Row j of `terms`: scale x r^k of frequency j for the block's bins (0 once it has ended).
    QV_SIMD_CLONES
    void analysisBlock (std::size_t k0, std::size_t bins)
    {
        // The runs of sixteen frequencies continue from analysisRun in four vectors. next zeroes a
        // run below 1e-300 before using it, and because 0 x r stays 0, a frequency that has ended
        // adds only zeros from then on.
        const Lanes4 negligible = splat4 (kNegligibleRatio), zero {};
        for (std::size_t j = 0; j < padded; j += kChainLanes)
        {
            Lanes4 q[4], r[4], sc[4];
            for (std::size_t g = 0; g < 4; ++g)
            {
                q[g] = load4 (&analysisRun[j + 4 * g]);
                r[g] = load4 (&ratio[j + 4 * g]);
                sc[g] = load4 (&scale[j + 4 * g]);
            }
            auto next = [&] (std::size_t g) {
                q[g] = q[g] >= negligible ? q[g] : zero;
                const Lanes4 e = sc[g] * q[g];
                q[g] *= r[g];
                return e;
            };
            double* rows = &terms[j * kBlockBins];
            std::size_t i = 0;
            // Four bins at a time: e[g][step] holds four frequencies at one bin. The shuffles
            // transpose each 4 x 4 tile, so the first store gathers element 0 of e[g][0..3], which
            // is frequency 4g at bins i..i+3.
            for (; i + 4 <= bins; i += 4)
            {
                Lanes4 e[4][4];
                for (std::size_t step = 0; step < 4; ++step)
                    for (std::size_t g = 0; g < 4; ++g)
                        e[g][step] = next (g);
                // Four bins of four frequencies, turned into four bins of each frequency.
                for (std::size_t g = 0; g < 4; ++g)
                {
                    double* row = rows + 4 * g * kBlockBins + i;
                    const Lanes4 t0 = __builtin_shuffle (e[g][0], e[g][1], Index4 { 0, 4, 2, 6 });
                    const Lanes4 t1 = __builtin_shuffle (e[g][0], e[g][1], Index4 { 1, 5, 3, 7 });
                    const Lanes4 t2 = __builtin_shuffle (e[g][2], e[g][3], Index4 { 0, 4, 2, 6 });
                    const Lanes4 t3 = __builtin_shuffle (e[g][2], e[g][3], Index4 { 1, 5, 3, 7 });
                    store4 (row, __builtin_shuffle (t0, t2, Index4 { 0, 1, 4, 5 }));
                    store4 (row + kBlockBins, __builtin_shuffle (t1, t3, Index4 { 0, 1, 4, 5 }));
                    store4 (row + 2 * kBlockBins, __builtin_shuffle (t0, t2, Index4 { 2, 3, 6, 7 }));
                    store4 (row + 3 * kBlockBins, __builtin_shuffle (t1, t3, Index4 { 2, 3, 6, 7 }));
                }
            }
            // The remaining bins, one at a time, each written straight into its frequencies' rows.
            for (; i < bins; ++i)
                for (std::size_t g = 0; g < 4; ++g)
                {
                    const Lanes4 e = next (g);
                    for (std::size_t f = 0; f < 4; ++f)
                        rows[(4 * g + f) * kBlockBins + i] = e[f];
                }
            // Runs are written back so the next block continues at bin k0 + bins.
            for (std::size_t g = 0; g < 4; ++g)
                store4 (&analysisRun[j + 4 * g], q[g]);
        }
        for (std::size_t b = 0; b < cp::kAnalysisBands; ++b)
        {
            double* sums = out.energy[b].data() + k0;
            // A full block sums through addTerms with its 32 bins held in registers; a short last
            // block sums bin by bin. Both start from the stored sum and add the terms in list
            // order, so a bin's value does not depend on the size of its block.
            if (bins == kBlockBins)
                addTerms<kBlockBins> (analysisTerms[b], sums);
            else
                for (std::size_t i = 0; i < bins; ++i)
                {
                    double v = sums[i];
                    for (const auto& t : analysisTerms[b])
                        v += t.ww * terms[t.frequency * kBlockBins + i];
                    sums[i] = v;
                }
        }
    }

    // Adds ww x row for each listed frequency into Bins/4 vector accumulators, loaded from sums
    // and stored back. The list is walked once while every bin's sum stays in a register.
    template <std::size_t Bins>
    [[gnu::always_inline]] void addTerms (const std::vector<Term>& list, double* sums)
    {
        Lanes4 acc[Bins / 4];
        for (std::size_t i = 0; i < Bins / 4; ++i)
            acc[i] = load4 (sums + 4 * i);
        for (const auto& t : list)
        {
            const Lanes4 ww = splat4 (t.ww);
            const double* row = &terms[t.frequency * kBlockBins];
            for (std::size_t i = 0; i < Bins / 4; ++i)
                acc[i] += ww * load4 (row + 4 * i);
        }
        for (std::size_t i = 0; i < Bins / 4; ++i)
            store4 (sums + 4 * i, acc[i]);
    }

    // Adds each frequency's measurement terms for the block's bins to decay, with each bin taking
    // its frequencies in grid order. Each band row is handled as two vectors of four, bands 0..3
    // and 4..7.
    QV_SIMD_CLONES
    void measurementBlock (std::size_t k0, std::size_t bins)
    {
        const double* kernels = gridTables().kernels.data();
        double* d = decay.data();
        const std::size_t n = padded;
        // Within the kernel: four frequencies at a time keep their recursions in registers over
        // the block's bins, every bin adding them in order.
        const std::size_t head = k0 < kKernelBins ? std::min (bins, kKernelBins - k0) : 0;
        // head counts the block's bins below kKernelBins. With kKernelBins = 50, a block at k0 =
        // 32 of 32 bins has head = 18; one at k0 = 64 has 0.
        if (head > 0)
        {
            for (std::size_t j = 0; j < n; j += 4)
            {
                Lanes4 yLo[4], yHi[4], aLo[4], aHi[4], r[4];
                for (std::size_t f = 0; f < 4; ++f)
                {
                    yLo[f] = load4 (&recursion[(j + f) * kBands]);
                    yHi[f] = load4 (&recursion[(j + f) * kBands + 4]);
                    aLo[f] = load4 (&coefficient[(j + f) * kBands]);
                    aHi[f] = load4 (&coefficient[(j + f) * kBands + 4]);
                    r[f] = splat4 (ratio[j + f]);
                }
                // For each bin, each of the four frequencies advances y = r y + h[k] in every band
                // and adds a x y to the bin's decay. Decay already holds the earlier frequency
                // groups, so grid order is kept.
                for (std::size_t i = 0; i < head; ++i)
                {
                    const std::size_t k = k0 + i;
                    const Lanes4 hLo = load4 (kernels + k * kBands), hHi = load4 (kernels + k * kBands + 4);
                    Lanes4 dLo = load4 (d + k * kBands), dHi = load4 (d + k * kBands + 4);
                    for (std::size_t f = 0; f < 4; ++f)
                    {
                        yLo[f] = r[f] * yLo[f] + hLo;
                        yHi[f] = r[f] * yHi[f] + hHi;
                        dLo += aLo[f] * yLo[f];
                        dHi += aHi[f] * yHi[f];
                    }
                    store4 (d + k * kBands, dLo);
                    store4 (d + k * kBands + 4, dHi);
                }
                for (std::size_t f = 0; f < 4; ++f)
                {
                    store4 (&recursion[(j + f) * kBands], yLo[f]);
                    store4 (&recursion[(j + f) * kBands + 4], yHi[f]);
                }
            }
            // Once this block reaches the kernel's last bin, a x y_(M-1) is fixed as each
            // frequency's tail term for every later bin.
            if (k0 + head == kKernelBins)
                for (std::size_t j = 0; j < n * kBands; ++j)
                    tail[j] = coefficient[j] * recursion[j];
        }
        // The block lies wholly within the kernel.
        if (head == bins)
            return;
        // After it: the running products of the block's tail bins, row by bin, then the sums.
        const std::size_t first = head;
        const Lanes4 negligible = splat4 (kNegligibleRatio), zero {};
        double* products = tailProducts.data();
        for (std::size_t j = 0; j < n; j += kChainLanes)
        {
            Lanes4 p[4], r[4];
            for (std::size_t g = 0; g < 4; ++g)
            {
                p[g] = load4 (&tailRun[j + 4 * g]);
                r[g] = load4 (&ratio[j + 4 * g]);
            }
            // Row m receives r^(k-M+1) for bin k = k0 + m: the run is multiplied before it is
            // stored. A product below 1e-300 becomes 0 and stays 0.
            for (std::size_t m = first; m < bins; ++m)
                for (std::size_t g = 0; g < 4; ++g)
                {
                    p[g] *= r[g];
                    p[g] = p[g] >= negligible ? p[g] : zero;
                    store4 (products + m * n + j + 4 * g, p[g]);
                }
            for (std::size_t g = 0; g < 4; ++g)
                store4 (&tailRun[j + 4 * g], p[g]);
        }
        const double* t = tail.data();
        std::size_t i = first;
        // Four bins share each load of a frequency's tail terms. Each bin still adds its
        // frequencies in grid order, as the single-bin loop below does.
        for (; i + 4 <= bins; i += 4)
        {
            double* di = d + (k0 + i) * kBands;
            Lanes4 lo[4], hi[4];
            for (std::size_t m = 0; m < 4; ++m)
            {
                lo[m] = load4 (di + m * kBands);
                hi[m] = load4 (di + m * kBands + 4);
            }
            const double* pi = products + i * n;
            for (std::size_t j = 0; j < n; ++j)
            {
                const Lanes4 tLo = load4 (t + j * kBands), tHi = load4 (t + j * kBands + 4);
                for (std::size_t m = 0; m < 4; ++m)
                {
                    const Lanes4 sp = splat4 (pi[m * n + j]);
                    lo[m] += tLo * sp;
                    hi[m] += tHi * sp;
                }
            }
            for (std::size_t m = 0; m < 4; ++m)
            {
                store4 (di + m * kBands, lo[m]);
                store4 (di + m * kBands + 4, hi[m]);
            }
        }
        // The block's remaining bins, one at a time.
        for (; i < bins; ++i)
        {
            double* di = d + (k0 + i) * kBands;
            Lanes4 lo = load4 (di), hi = load4 (di + 4);
            const double* pi = products + i * n;
            for (std::size_t j = 0; j < n; ++j)
            {
                const Lanes4 sp = splat4 (pi[j]);
                lo += load4 (t + j * kBands) * sp;
                hi += load4 (t + j * kBands + 4) * sp;
            }
            store4 (di, lo);
            store4 (di + 4, hi);
        }
    }

    // count is the capacity in bins; done counts the bins computed so far, always whole blocks.
    std::size_t count, done = 0;
    DiffuseBands out;
    std::vector<double> decay; // [bin][band]
    std::size_t frequencies = 0, padded = 0;
    std::vector<double> ratio, scale;
    std::vector<double> analysisRun, tailRun; // running products at the next bin
    std::vector<double> coefficient, recursion, tail; // [frequency][band]
    // Per analysis band, the frequencies with a positive weight and their squared weights, in grid
    // order.
    std::array<std::vector<Term>, cp::kAnalysisBands> analysisTerms;
    std::vector<double> terms;        // [frequency][bin of the block]
    std::vector<double> tailProducts; // [bin of the block][frequency]
};

// For each of the two source ends, the level grows with the squared direct distance and the
// squared distance gain and falls with the box volume. The travel time is the distance divided by
// 343.
DiffuseSources diffuseSources (const SceneGeometry& g)
{
    DiffuseSources s;
    for (std::size_t e = 0; e < 2; ++e)
    {
        const double r = g.directDistance[e];
        s.level[e] = g.capsulePower * 0.25 * 4.0 * std::numbers::pi * 343.0 * r * r / g.box.volume * g.distanceGain[e]
                     * g.distanceGain[e];
        s.travelS[e] = r / 343.0;
    }
    return s;
}

GeometricEnvelope diffuseEnvelopeAt (const DiffuseSources& src, double gridWeight, double decayS)
{
    const double o = kLn1e6 / decayS;
    double s = 0.0;
    for (std::size_t e = 0; e < 2; ++e)
        s += src.level[e] * std::exp (-o * src.travelS[e]);
    // expm1 keeps b accurate when o / 1000 is small, where 1 - exp would cancel.
    const double b = -std::expm1 (-o / 1000.0) / o;
    return { s * gridWeight * b, std::exp (-o / 1000.0) };
}

const std::vector<double>& measurementPowerOnGrid (int band)
{
    checkBand (band, cp::kMeasurementBands);
    return gridTables().measurementPower[static_cast<std::size_t> (band)];
}

const std::vector<double>& analysisWeightOnGrid (int band)
{
    checkBand (band, cp::kAnalysisBands);
    return gridTables().analysisWeight[static_cast<std::size_t> (band)];
}

// A negative capacity becomes 0, so every later read of a bin throws.
DiffuseFieldStream::DiffuseFieldStream (const SceneGeometry& g, const std::vector<double>& decayOnGrid, int capacity)
    : blocks (std::make_unique<FieldBlocks> (g, decayOnGrid, static_cast<std::size_t> (std::max (capacity, 0))))
{
}

DiffuseFieldStream::~DiffuseFieldStream() = default;

// Computes through the block that holds bin. A bin at or beyond the capacity is never computed,
// and the second check throws for it.
double DiffuseFieldStream::decayAt (int band, int bin)
{
    checkBand (band, cp::kMeasurementBands);
    if (bin < 0)
        throw std::out_of_range ("bin out of range");
    blocks->computeTo (static_cast<std::size_t> (bin) + 1);
    if (static_cast<std::size_t> (bin) >= blocks->computed())
        throw std::out_of_range ("bin out of range");
    return blocks->decayAt (static_cast<std::size_t> (band), static_cast<std::size_t> (bin));
}

DiffuseBands DiffuseFieldStream::take (int bins)
{
    // A negative count takes no bins.
    const auto count = static_cast<std::size_t> (std::max (bins, 0));
    blocks->computeTo (count);
    return blocks->take (count);
}

// A stream of capacity n, taken whole; a negative n gives empty envelopes.
DiffuseBands diffuseBandEnvelopes (const SceneGeometry& g, int n, const std::vector<double>& decayOnGrid)
{
    return DiffuseFieldStream (g, decayOnGrid, n).take (n);
}
} // namespace qv::rvb::room::design::sb
