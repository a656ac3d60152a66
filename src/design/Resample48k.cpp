#include "design/Resample48k.h"

#include "design/PlanSignal.h"

#include <algorithm>
#include <array>
#include <cmath>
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
