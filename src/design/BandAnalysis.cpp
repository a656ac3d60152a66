#include "design/BandAnalysis.h"

#include "design/FftPlan.h"
#include "design/PlanSignal.h"
#include "design/SolverMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kRate = 48000.0;
constexpr std::size_t kKeptScratchPoints = std::size_t { 1 } << 17; // 2 MB per buffer

void checkBand (int band, int count)
{
    if (band < 0 || band >= count)
        throw std::out_of_range ("band index out of range");
}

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

struct MeasurementTables
{
    std::array<BandSections, kMeasurementBands> filters;
    std::array<std::vector<double>, kMeasurementBands> kernels;
};

const MeasurementTables& measurementTables()
{
    static const MeasurementTables tables = [] {
        MeasurementTables t;
        for (int i = 0; i < kMeasurementBands; ++i)
        {
            t.filters[static_cast<std::size_t> (i)] =
                measurementBandFilter (measurementBandCentre (i), measurementBandHalfWidth (i), kRate);

            std::vector<double> impulse (96000, 0.0);
            impulse[0] = 1.0;
            auto h = filterSections (t.filters[static_cast<std::size_t> (i)], impulse);
            double energy = 0.0;
            for (double& v : h)
            {
                v *= v;
                energy += v;
            }
            // s[t]: 1 ms trailing mean of h^2, summed per 48-sample bin.
            auto& kernel = t.kernels[static_cast<std::size_t> (i)];
            kernel.assign (kBandEnergyKernelBins, 0.0);
            for (int q = 0; q < kBandEnergyKernelBins; ++q)
            {
                // The 48 trailing sums of one bin side by side, each adding its terms in the
                // same order as one sum at a time would.
                std::array<double, 48> s {};
                for (int u = 0; u < 48; ++u)
                    for (int k = 0; k < 48; ++k)
                    {
                        const int tt = 48 * q + k;
                        if (u <= tt)
                            s[static_cast<std::size_t> (k)] += h[static_cast<std::size_t> (tt - u)];
                    }
                double binSum = 0.0;
                for (double v : s)
                    binSum += v / 48.0;
                kernel[static_cast<std::size_t> (q)] = binSum / energy;
            }
        }
        return t;
    }();
    return tables;
}

// The interpolation filter's cut-off in cycles per input sample and its half-width in input samples.
// From 44.1 kHz up it cuts at 21 kHz over 255 samples at 192 kHz. Below 44.1 kHz 21 kHz lies at or
// above the input's own Nyquist frequency: such a filter passes the images of the response (and at
// some rates the phases' sums, by which the taps are divided, come close to 0), so there the
// filter keeps the shape it has at 44.1 kHz, scaled to the rate.
constexpr double kResamplerShapeRate = 44100.0;

double resamplerCutoff (double fs)
{
    return 21000.0 / std::max (fs, kResamplerShapeRate);
}

double resamplerHalfWidth (double fs)
{
    return std::max (fs, kResamplerShapeRate) * 255.0 / 192000.0;
}

// Polyphase windowed-sinc table for one input rate: `up` phases of 2R + 1 taps, each phase
// normalised to unit sum. Cut-off and width follow fs itself, so tables are keyed by fs.
struct ResamplerTable
{
    long up = 0;
    long down = 0;
    long R = 0;
    long tapsPerPhase = 0;
    std::vector<double> taps;
};

std::shared_ptr<const ResamplerTable> buildResamplerTable (double fs, long r)
{
    const long g = std::gcd (r, 48000L);
    const long up = 48000 / g;
    const long down = r / g;
    const double c = resamplerCutoff (fs);
    const double halfWidth = resamplerHalfWidth (fs);
    const long R = static_cast<long> (std::ceil (halfWidth)) + 1;
    const long tapsPerPhase = 2 * R + 1;
    if (static_cast<double> (up) * static_cast<double> (tapsPerPhase) > 8.0e6)
        throw std::runtime_error ("unsupported sample rate");

    auto table = std::make_shared<ResamplerTable>();
    table->up = up;
    table->down = down;
    table->R = R;
    table->tapsPerPhase = tapsPerPhase;
    const double i0Beta = besselI0 (10.0);
    auto& taps = table->taps;
    taps.resize (static_cast<std::size_t> (up * tapsPerPhase));
    for (long p = 0; p < up; ++p)
    {
        double* row = taps.data() + p * tapsPerPhase;
        double sum = 0.0;
        for (long k = -R; k <= R; ++k)
        {
            const double d = static_cast<double> (k) - static_cast<double> (p) / static_cast<double> (up);
            const double F = d / halfWidth;
            double tap = 0.0;
            if (std::abs (F) <= 1.0)
            {
                const double h = d == 0.0 ? 2.0 * c : std::sin (2.0 * kPi * c * d) / (kPi * d);
                tap = h * besselI0 (10.0 * std::sqrt (std::max (0.0, 1.0 - F * F))) / i0Beta;
            }
            row[k + R] = tap;
            sum += tap;
        }
        for (long k = 0; k < tapsPerPhase; ++k)
            row[k] /= sum;
    }
    return table;
}

// Built once per exact rate and shared read-only by the design workers. Built outside the lock (a
// 44.1 kHz table takes milliseconds); a racing duplicate is identical and the first one kept wins.
// Bounded so a stream of odd rates cannot grow it without limit.
std::shared_ptr<const ResamplerTable> resamplerTable (double fs, long r)
{
    static std::mutex mutex;
    static std::vector<std::pair<double, std::shared_ptr<const ResamplerTable>>> tables;
    constexpr std::size_t kMaxTables = 8;
    {
        const std::lock_guard lock (mutex);
        for (const auto& entry : tables)
            if (entry.first == fs)
                return entry.second;
    }
    auto built = buildResamplerTable (fs, r);
    const std::lock_guard lock (mutex);
    for (const auto& entry : tables)
        if (entry.first == fs)
            return entry.second;
    if (tables.size() >= kMaxTables)
        tables.erase (tables.begin());
    tables.emplace_back (fs, built);
    return built;
}
} // namespace

std::size_t nextPowerOfTwo (std::size_t n)
{
    std::size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

void fft (std::vector<std::complex<double>>& data, bool inverse)
{
    const std::size_t n = data.size();
    if (n == 0 || (n & (n - 1)) != 0)
        throw std::invalid_argument ("transform size is not a power of two");
    fftWith (data, inverse, makeFftPlan (n));
}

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
    checkBand (band, kAnalysisBands);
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
    checkBand (band, kAnalysisBands);
    if (band == 7)
        return 62.5;
    if (band == 8)
        return 16000.0;
    return 125.0 * std::pow (2.0, band);
}

// Transform plan and band weights of one transform size, shared by every analysis of that size (a
// design asks for few sizes). Built outside the lock; immutable once published.
struct EnvelopeTables
{
    FftPlan plan;
    std::array<std::vector<double>, kAnalysisBands> weights;
};

std::shared_ptr<const EnvelopeTables> envelopeTables (std::size_t n)
{
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const EnvelopeTables>> recent; // most recent last, at most 4
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (const auto& t : recent)
            if (t->plan.n == n)
                return t;
    }
    auto t = std::make_shared<EnvelopeTables>();
    t->plan = makeFftPlan (n);
    // The same products as analysisBandWeight, from the eight edge weights computed once per bin.
    auto& weights = t->weights;
    for (auto& w : weights)
        w.resize (n / 2 + 1);
    std::array<double, 8> edges {};
    for (int k = 0; k < 8; ++k)
        edges[static_cast<std::size_t> (k)] = analysisBandEdge (k);
    for (std::size_t j = 0; j <= n / 2; ++j)
    {
        const double f = static_cast<double> (j) * kRate / static_cast<double> (n);
        std::array<double, 8> e {};
        for (std::size_t k = 0; k < 8; ++k)
            e[k] = bandEdgeWeight (edges[k], f);
        weights[7][j] = std::sqrt (std::max (0.0, 1.0 - e[0] * e[0]));
        weights[8][j] = e[7];
        for (std::size_t b = 0; b < 7; ++b)
            weights[b][j] = e[b] * std::sqrt (std::max (0.0, 1.0 - e[b + 1] * e[b + 1]));
    }
    const std::lock_guard<std::mutex> lock (mutex);
    recent.push_back (t);
    if (recent.size() > 4)
        recent.erase (recent.begin());
    return t;
}

std::array<std::vector<double>, kAnalysisBands> bandEnergyEnvelopes (const std::vector<double>& x, double frameS,
                                                                    int offset, int frames)
{
    std::array<std::vector<double>, kAnalysisBands> out;
    for (auto& v : out)
        v.assign (static_cast<std::size_t> (std::max (frames, 0)), 0.0);
    const long m = std::lround (frameS * kRate);
    if (frames <= 0 || x.empty() || m < 1)
        return out;

    const std::size_t n = nextPowerOfTwo (x.size() + 4096);
    const auto tables = envelopeTables (n);
    const FftPlan& plan = tables->plan;
    const auto& weights = tables->weights;
    // Scratch kept per thread: fresh buffers of this size cost a page fault per page on every call.
    thread_local std::vector<std::complex<double>> spectrum;
    thread_local std::vector<std::complex<double>> work;
    spectrum.resize (n);
    work.resize (n); // every entry is written before each inverse transform
    // Transforms take their input in bit-reversed order: filled so, no permutation pass.
    const std::uint32_t* reversed = plan.reversed.data();
    for (std::size_t i = 0; i < n; ++i)
        spectrum[i] = reversed[i] < x.size() ? x[reversed[i]] : 0.0;
    fftOfReordered (spectrum, false, plan);

    // Each band's filtered signal is real (real x, real symmetric weights), so two bands share one
    // inverse transform: band a in the real part, band a + 1 in the imaginary part.
    const std::size_t first = static_cast<std::size_t> (std::max (offset, 0));
    auto accumulate = [&] (std::vector<double>& env, bool imaginary) {
        forEachFrame (first, x.size(), offset, m, env.size(), [&] (std::size_t frame, std::size_t lo, std::size_t hi) {
            double sum = env[frame];
            for (std::size_t t = lo; t < hi; ++t)
            {
                const double v = imaginary ? work[t].imag() : work[t].real();
                sum += v * v;
            }
            env[frame] = sum;
        });
    };
    for (int b = 0; b < kAnalysisBands; b += 2)
    {
        const auto& wa = weights[static_cast<std::size_t> (b)];
        const bool paired = b + 1 < kAnalysisBands;
        const auto* wb = paired ? &weights[static_cast<std::size_t> (b + 1)] : nullptr;
        // Bin r (weights of bin min (r, n - r)) goes to the position whose reversed index is r.
        for (std::size_t i = 0; i < n; ++i)
        {
            const std::size_t r = reversed[i];
            const std::size_t j = r <= n / 2 ? r : n - r;
            const double a = wa[j];
            const double c = wb != nullptr ? (*wb)[j] : 0.0;
            const double xr = spectrum[r].real(), xi = spectrum[r].imag();
            work[i] = { xr * a - xi * c, xi * a + xr * c };
        }
        fftOfReordered (work, true, plan);
        accumulate (out[static_cast<std::size_t> (b)], false);
        if (paired)
            accumulate (out[static_cast<std::size_t> (b + 1)], true);
    }
    // Keep the scratch of common sizes only; a rare long response gives its memory back.
    if (n > kKeptScratchPoints)
    {
        std::vector<std::complex<double>>().swap (spectrum);
        std::vector<std::complex<double>>().swap (work);
    }
    return out;
}

std::array<std::array<std::vector<double>, kAnalysisBands>, 2> bandEnergyEnvelopesOfPair (const std::vector<double>& left,
                                                                                          const std::vector<double>& right,
                                                                                          double frameS, int offset,
                                                                                          int frames)
{
    if (left.size() != right.size())
        return { bandEnergyEnvelopes (left, frameS, offset, frames), bandEnergyEnvelopes (right, frameS, offset, frames) };
    std::array<std::array<std::vector<double>, kAnalysisBands>, 2> out;
    for (auto& channel : out)
        for (auto& v : channel)
            v.assign (static_cast<std::size_t> (std::max (frames, 0)), 0.0);
    const long m = std::lround (frameS * kRate);
    if (frames <= 0 || left.empty() || m < 1)
        return out;

    const std::size_t n = nextPowerOfTwo (left.size() + 4096);
    const auto tables = envelopeTables (n);
    const FftPlan& plan = tables->plan;
    const auto& weights = tables->weights;
    thread_local std::vector<std::complex<double>> spectrum;
    thread_local std::vector<std::complex<double>> work;
    spectrum.resize (n);
    work.resize (n);
    // Left in the real part, right in the imaginary part: a real, symmetric band weight keeps them
    // apart, so one inverse transform per band gives both channels' band signals. Transforms take
    // their input in bit-reversed order: filled so, no permutation pass; the spectrum is kept in
    // that order too, as every band reads it so.
    const std::uint32_t* reversed = plan.reversed.data();
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t r = reversed[i];
        work[i] = r < left.size() ? std::complex<double> { left[r], right[r] } : std::complex<double> {};
    }
    fftOfReordered (work, false, plan);
    for (std::size_t i = 0; i < n; ++i)
        spectrum[i] = work[reversed[i]];

    const std::size_t first = static_cast<std::size_t> (std::max (offset, 0));
    for (std::size_t b = 0; b < static_cast<std::size_t> (kAnalysisBands); ++b)
    {
        const auto& w = weights[b];
        for (std::size_t i = 0; i < n; ++i)
        {
            const std::size_t r = reversed[i];
            work[i] = spectrum[i] * w[r <= n / 2 ? r : n - r];
        }
        fftOfReordered (work, true, plan);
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
    return out;
}

BandSections measurementBandFilter (double fcHz, double halfWidthOct, double fs)
{
    const double fl = fcHz * std::pow (2.0, -halfWidthOct);
    const double fu = fcHz * std::pow (2.0, halfWidthOct);
    constexpr double kQDivisors[] { 1.082392200292394, 2.613125929752753 };
    BandSections out;
    out.reserve (4);
    for (int lowPass = 0; lowPass < 2; ++lowPass)
    {
        const double w = 2.0 * kPi * (lowPass ? fu : fl) / fs;
        const double cw = std::cos (w);
        for (double divisor : kQDivisors)
        {
            const double alpha = std::sin (w) / divisor;
            const double a0 = 1.0 + alpha;
            BandSection s;
            if (lowPass)
            {
                s.b0 = s.b2 = (1.0 - cw) / 2.0 / a0;
                s.b1 = (1.0 - cw) / a0;
            }
            else
            {
                s.b0 = s.b2 = (1.0 + cw) / 2.0 / a0;
                s.b1 = -(1.0 + cw) / a0;
            }
            s.a1 = -2.0 * cw / a0;
            s.a2 = (1.0 - alpha) / a0;
            out.push_back (s);
        }
    }
    return out;
}

double measurementBandCentre (int band)
{
    checkBand (band, kMeasurementBands);
    return band == 7 ? 8000.0 : 125.0 * std::pow (2.0, band);
}

double measurementBandHalfWidth (int band)
{
    checkBand (band, kMeasurementBands);
    return band == 7 ? 1.0 / 6.0 : 0.5;
}

const BandSections& measurementBands (int band)
{
    checkBand (band, kMeasurementBands);
    return measurementTables().filters[static_cast<std::size_t> (band)];
}

const std::vector<double>& bandEnergyKernel (int band)
{
    checkBand (band, kMeasurementBands);
    return measurementTables().kernels[static_cast<std::size_t> (band)];
}

double sectionCascadePower (const BandSections& sections, double f, double fs)
{
    const double w = 2.0 * kPi * f / fs;
    const std::complex<double> z1 { std::cos (w), -std::sin (w) }; // z^-1
    return sectionCascadePowerAt (sections, z1, z1 * z1);
}

double sectionCascadePowerAt (const BandSections& sections, std::complex<double> z1, std::complex<double> z2)
{
    double power = 1.0;
    for (const auto& s : sections)
    {
        const auto num = s.b0 + s.b1 * z1 + s.b2 * z2;
        const auto den = 1.0 + s.a1 * z1 + s.a2 * z2;
        if (! std::isfinite (den.real()) || ! std::isfinite (den.imag()))
            return std::numeric_limits<double>::quiet_NaN();
        const auto q = smithDivide (num, den);
        power *= q.real() * q.real() + q.imag() * q.imag();
    }
    return power;
}

std::vector<double> filterSections (const BandSections& sections, const std::vector<double>& x)
{
    std::vector<double> y = x;
    for (const auto& s : sections)
    {
        double s1 = 0.0, s2 = 0.0;
        for (double& v : y)
        {
            const double in = v;
            const double out = s.b0 * in + s1;
            s1 = s.b1 * in - s.a1 * out + s2;
            s2 = s.b2 * in - s.a2 * out;
            v = out;
        }
    }
    return y;
}

double resampledReachHz (double fs)
{
    if (std::lround (fs) == 48000)
        return 24000.0;
    return resamplerCutoff (fs) * fs;
}

std::vector<double> resampleTo48k (const std::vector<double>& x, double fs, int offset)
{
    if (! std::isfinite (fs) || fs < 1.0 || fs > 1.0e7)
        throw std::runtime_error ("unsupported sample rate");
    const long r = std::lround (fs);
    if (r == 48000)
        return x;

    std::vector<double> y;
    if (r == 192000)
    {
        y = decimateBy4 (x, offset);
    }
    else
    {
        const auto table = resamplerTable (fs, r);
        const long up = table->up;
        const long down = table->down;
        const long R = table->R;
        const long tapsPerPhase = table->tapsPerPhase;
        const double* taps = table->taps.data();

        const long long len = static_cast<long long> (x.size());
        const long long outCount = (static_cast<long long> (up) * (offset + len) + down - 1) / down;
        y.assign (static_cast<std::size_t> (std::max (0LL, outCount)), 0.0);
        auto output = [&] (long long n) {
            const long long a = n * down;
            const double* row = taps + (a % up) * tapsPerPhase;
            const long long base = a / up - offset;
            // Only taps whose input index lies inside x contribute; same order as a checked loop.
            const long long kLo = std::max (static_cast<long long> (-R), -base);
            const long long kHi = std::min (static_cast<long long> (R), len - 1 - base);
            double acc = 0.0;
            for (long long k = kLo; k <= kHi; ++k)
                acc += row[k + R] * x[static_cast<std::size_t> (base + k)];
            y[static_cast<std::size_t> (n)] = acc;
        };
        // Four outputs whose taps all lie inside x run side by side: four independent sums, each
        // in tap order as above.
        long long n = 0;
        for (; n + 3 < outCount; n += 4)
        {
            std::array<const double*, 4> row {};
            std::array<const double*, 4> in {};
            bool inside = true;
            for (std::size_t i = 0; i < 4; ++i)
            {
                const long long a = (n + static_cast<long long> (i)) * down;
                const long long base = a / up - offset;
                row[i] = taps + (a % up) * tapsPerPhase;
                inside = inside && base >= R && base + R <= len - 1;
                in[i] = inside ? x.data() + (base - R) : nullptr;
            }
            if (! inside)
            {
                for (long long i = 0; i < 4; ++i)
                    output (n + i);
                continue;
            }
            double acc0 = 0.0, acc1 = 0.0, acc2 = 0.0, acc3 = 0.0;
            for (long long k = 0; k < tapsPerPhase; ++k)
            {
                acc0 += row[0][k] * in[0][k];
                acc1 += row[1][k] * in[1][k];
                acc2 += row[2][k] * in[2][k];
                acc3 += row[3][k] * in[3][k];
            }
            y[static_cast<std::size_t> (n)] = acc0;
            y[static_cast<std::size_t> (n + 1)] = acc1;
            y[static_cast<std::size_t> (n + 2)] = acc2;
            y[static_cast<std::size_t> (n + 3)] = acc3;
        }
        for (; n < outCount; ++n)
            output (n);
    }
    const double scale = fs / 48000.0;
    for (double& v : y)
        v *= scale;
    return y;
}
} // namespace qv::rvb::room::design::cp
