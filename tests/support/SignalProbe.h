#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace qv::test
{
inline std::vector<float> makeSine (double frequencyHz, double sampleRate, int length, double amplitude = 1.0)
{
    std::vector<float> out (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        out[static_cast<size_t> (i)] = static_cast<float> (
            amplitude * std::sin (2.0 * std::numbers::pi * frequencyHz * i / sampleRate));
    return out;
}

// Amplitude of the component at `frequencyHz` in x[begin, end), by a least-squares fit of a sine
// and a cosine (exact for a steady sine whatever the window length).
inline double sineAmplitude (const std::vector<float>& x, int begin, int end, double frequencyHz, double sampleRate)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (int i = begin; i < end; ++i)
    {
        const double ph = 2.0 * std::numbers::pi * frequencyHz * i / sampleRate;
        const double s = std::sin (ph), c = std::cos (ph), v = x[static_cast<size_t> (i)];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += v * s;
        xc += v * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return std::sqrt (a * a + b * b);
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

// A sawtooth whose value is its own sample index within the period: the cubic read of a straight
// line is exact, so input - output tells the delay a tap plays at every sample.
inline std::vector<float> sawtooth (int n, int period)
{
    std::vector<float> s (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        s[static_cast<std::size_t> (i)] = static_cast<float> (i % period);
    return s;
}
} // namespace qv::test
