#include "design/PlanSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qv::rvb::room::design::cp
{
double besselI0 (double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 60; ++k) // at most 60 terms, k = 0 included
    {
        const double f = x / (2.0 * k);
        term *= f * f;
        if (term < 1e-17 * sum)
            break;
        sum += term;
    }
    return sum;
}

const std::vector<double>& decimator192k()
{
    // Function-local static: C++ guarantees a thread-safe one-time build.
    static const std::vector<double> table = [] {
        constexpr int kHalf = 255;
        std::vector<double> h (2 * kHalf + 1);
        const double i0Beta = besselI0 (10.0);
        for (int n = -kHalf; n <= kHalf; ++n)
        {
            const double ideal = n == 0 ? 0.21875 : std::sin (0.6872233929727672 * n) / (std::numbers::pi * n);
            const double r = static_cast<double> (n) / kHalf;
            const double window = besselI0 (10.0 * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
            h[static_cast<std::size_t> (n + kHalf)] = ideal * window;
        }
        double sum = 0.0;
        for (double v : h)
            sum += v;
        for (double& v : h)
            v /= sum;
        return h;
    }();
    return table;
}

std::vector<double> decimateBy4 (const std::vector<double>& s, int offset)
{
    const auto& h = decimator192k();
    const long long len = static_cast<long long> (s.size());
    const long long outCount = (len + offset + 3) / 4;
    std::vector<double> y (static_cast<std::size_t> (std::max (0LL, outCount)), 0.0);
    const long long taps = static_cast<long long> (h.size());
    for (long long n = 0; n < outCount; ++n)
    {
        // s index = 4n - offset + 255 - k, restricted to the signal.
        const long long base = 4 * n - offset + 255;
        const long long kLo = std::max (0LL, base - (len - 1));
        const long long kHi = std::min (taps - 1, base);
        double acc = 0.0;
        for (long long k = kLo; k <= kHi; ++k)
            acc += h[static_cast<std::size_t> (k)] * s[static_cast<std::size_t> (base - k)];
        y[static_cast<std::size_t> (n)] = acc;
    }
    return y;
}

std::vector<double> allpassCascadeResponse (const std::vector<int>& delays, double g, int n)
{
    std::vector<double> x (static_cast<std::size_t> (std::max (n, 0)), 0.0);
    if (x.empty())
        return x;
    x[0] = 1.0;
    std::vector<double> ring;
    for (int d : delays)
    {
        if (d < 1)
            throw std::runtime_error ("allpass delay below one sample");
        ring.assign (static_cast<std::size_t> (d), 0.0);
        std::size_t pos = 0;
        for (double& v : x)
        {
            // w[t] = x[t] + g w[t - d]; y[t] = w[t - d] - g w[t]; ring[pos] holds w[t - d].
            const double delayed = ring[pos];
            const double w = v + g * delayed;
            v = delayed - g * w;
            ring[pos] = w;
            if (++pos == ring.size())
                pos = 0;
        }
    }
    return x;
}

double dotAt (const std::vector<double>& weights, std::size_t count, const std::vector<double>& signal,
              std::size_t offset)
{
    double acc = 0.0;
    for (std::size_t i = 0; i < count; ++i)
        acc += weights[i] * signal[offset + i];
    return acc;
}

double rangeSum (const std::vector<double>& values, std::size_t from, std::size_t to)
{
    double acc = 0.0;
    for (std::size_t i = from; i < to; ++i)
        acc += values[i];
    return acc;
}
} // namespace qv::rvb::room::design::cp
