#include "design/Resample48k.h"

#include "design/FftPlan.h"
#include "design/PlanSignal.h"
#include "design/SimdClones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace qv::rvb::room::design::cp
{
namespace
{
constexpr double kPi = std::numbers::pi;

// Four doubles side by side: element-wise IEEE arithmetic, the same in every clone.
#pragma GCC diagnostic ignored "-Wpsabi"
using Lanes = double __attribute__ ((vector_size (32)));
constexpr long kLanes = 4;

[[gnu::always_inline]] inline Lanes loadLanes (const double* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof v);
    return v;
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
    long stride = 0; // tapsPerPhase rounded up to whole vectors; the extra taps are 0
    std::vector<double> taps;
    // Whole-number ratios (up == 1): the transform of the one phase, conjugated, for segments of
    // plan.n inputs.
    FftPlan plan;
    std::vector<std::complex<double>> filter;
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
    const long stride = (tapsPerPhase + kLanes - 1) / kLanes * kLanes;
    table->stride = stride;
    const double i0Beta = besselI0 (10.0);
    auto& taps = table->taps;
    taps.assign (static_cast<std::size_t> (up * stride), 0.0);
    for (long p = 0; p < up; ++p)
    {
        double* row = taps.data() + p * stride;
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
    if (up == 1)
    {
        table->plan = makeFftPlan (std::max<std::size_t> (2048, nextPowerOfTwo (static_cast<std::size_t> (4 * tapsPerPhase))));
        auto& filter = table->filter;
        filter.assign (table->plan.n, {});
        for (std::size_t i = 0; i < filter.size(); ++i)
            if (const std::size_t at = table->plan.reversed[i]; at < static_cast<std::size_t> (tapsPerPhase))
                filter[i] = taps[at];
        fftOfReordered (filter, false, table->plan);
        for (auto& v : filter)
            v = std::conj (v);
    }
    return table;
}

// Built once per exact rate and shared read-only by the design workers. Built outside the lookup
// lock (a 44.1 kHz table takes milliseconds), one build at a time: the lines of a first design
// all ask for the same rate at once and wait for one build rather than each make their own.
// Bounded so a stream of odd rates cannot grow it without limit.
std::shared_ptr<const ResamplerTable> resamplerTable (double fs, long r)
{
    static std::mutex mutex;
    static std::mutex buildMutex;
    static std::vector<std::pair<double, std::shared_ptr<const ResamplerTable>>> tables;
    constexpr std::size_t kMaxTables = 8;
    auto find = [&]() -> std::shared_ptr<const ResamplerTable> {
        const std::lock_guard lock (mutex);
        for (const auto& entry : tables)
            if (entry.first == fs)
                return entry.second;
        return nullptr;
    };
    if (auto found = find())
        return found;
    const std::lock_guard building (buildMutex);
    if (auto found = find())
        return found;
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

// Output n of the conversion: phase (n down) mod up of the table over the input around
// (n down) / up - offset. Outputs whose taps (with the padding) all lie inside x take whole vectors
// of four taps, four outputs at a time: each output's four lane sums, then lanes (0 + 1) + (2 + 3).
// Outputs near the ends add their in-range taps one by one in tap order.
QV_SIMD_CLONES
void convolvePolyphase (const ResamplerTable& table, const double* x, long long len, int offset, double* y,
                        long long outCount)
{
    const long long up = table.up, down = table.down, R = table.R, stride = table.stride;
    const double* taps = table.taps.data();
    auto edgeOutput = [&] (long long n) {
        const long long a = n * down;
        const double* row = taps + (a % up) * stride;
        const long long base = a / up - offset;
        const long long kLo = std::max (-R, -base);
        const long long kHi = std::min (R, len - 1 - base);
        double acc = 0.0;
        for (long long k = kLo; k <= kHi; ++k)
            acc += row[k + R] * x[base + k];
        y[n] = acc;
    };
    auto inside = [&] (long long n) {
        const long long base = n * down / up - offset;
        return base >= R && base - R + stride <= len;
    };
    auto sum = [] (Lanes v) { return (v[0] + v[1]) + (v[2] + v[3]); };
    long long n = 0;
    for (; n < outCount && ! inside (n); ++n)
        edgeOutput (n);
    for (; n + 3 < outCount && inside (n + 3); n += 4)
    {
        const double* row[4];
        const double* in[4];
        for (long long i = 0; i < 4; ++i)
        {
            const long long a = (n + i) * down;
            row[i] = taps + (a % up) * stride;
            in[i] = x + (a / up - offset - R);
        }
        Lanes acc0 {}, acc1 {}, acc2 {}, acc3 {};
        for (long long k = 0; k < stride; k += kLanes)
        {
            acc0 += loadLanes (row[0] + k) * loadLanes (in[0] + k);
            acc1 += loadLanes (row[1] + k) * loadLanes (in[1] + k);
            acc2 += loadLanes (row[2] + k) * loadLanes (in[2] + k);
            acc3 += loadLanes (row[3] + k) * loadLanes (in[3] + k);
        }
        y[n] = sum (acc0);
        y[n + 1] = sum (acc1);
        y[n + 2] = sum (acc2);
        y[n + 3] = sum (acc3);
    }
    for (; n < outCount; ++n)
        edgeOutput (n);
}

// A whole-number decimation by fast convolution: output n is the sum of h[m] x[n down - offset - R
// + m], the correlation of the input with the phase's taps, at every down-th input. Segments of
// plan.n inputs give their first plan.n - 2R correlations without wrapping around; two segments
// share a transform, one in the real part and one in the imaginary part (the taps are real).
// The same sums as the direct form up to rounding; inputs outside x are 0.
void decimateByTransform (const ResamplerTable& table, const double* x, long long len, int offset, double* y,
                          long long outCount)
{
    const FftPlan& plan = table.plan;
    const auto n = static_cast<long long> (plan.n);
    const long long R = table.R, down = table.down;
    const long long perSegment = (n - 2 * R) / down; // outputs per segment
    const long long valid = perSegment * down;        // inputs from one segment's start to the next
    const std::uint32_t* reversed = plan.reversed.data();
    std::vector<std::complex<double>> segments (plan.n), product (plan.n);
    auto input = [&] (long long i) { return i >= 0 && i < len ? x[i] : 0.0; };
    for (long long first = 0; first < outCount; first += 2 * perSegment)
    {
        const long long start = first * down - offset - R;
        for (long long i = 0; i < n; ++i)
        {
            const long long r = reversed[i];
            segments[static_cast<std::size_t> (i)] = { input (start + r), input (start + valid + r) };
        }
        fftOfReordered (segments, false, plan);
        for (std::size_t i = 0; i < plan.n; ++i)
        {
            const std::size_t r = reversed[i];
            product[i] = segments[r] * table.filter[r];
        }
        fftOfReordered (product, true, plan);
        for (long long j = 0; j < perSegment && first + j < outCount; ++j)
            y[first + j] = product[static_cast<std::size_t> (j * down)].real();
        for (long long j = 0; j < perSegment && first + perSegment + j < outCount; ++j)
            y[first + perSegment + j] = product[static_cast<std::size_t> (j * down)].imag();
    }
}
} // namespace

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
        const long long len = static_cast<long long> (x.size());
        const long long outCount = (static_cast<long long> (table->up) * (offset + len) + table->down - 1) / table->down;
        y.assign (static_cast<std::size_t> (std::max (0LL, outCount)), 0.0);
        // Long responses at a whole-number ratio: by transform, a third of the direct form's work.
        if (table->up == 1 && outCount >= 1024)
            decimateByTransform (*table, x.data(), len, offset, y.data(), outCount);
        else
            convolvePolyphase (*table, x.data(), len, offset, y.data(), outCount);
    }
    const double scale = fs / 48000.0;
    for (double& v : y)
        v *= scale;
    return y;
}
} // namespace qv::rvb::room::design::cp
