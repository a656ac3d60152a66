#include "design/PlanSignal.h"

#include "design/BandAnalysis.h"
#include "design/DesignC.h"
#include "design/FdnC.h"
#include "design/UnitResponse.h"

#include <algorithm>
#include <bit>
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

// Measurement network and per-line measurement of the unit responses.

namespace qv::rvb::room::design::cp
{
namespace
{
// The injection sign of line m for a tap on line a: row a of the Hadamard matrix.
float hadamardSign (int a, int m)
{
    return (std::popcount (static_cast<unsigned> (a & m)) % 2 == 0) ? 1.0f : -1.0f;
}

void walshHadamard16 (std::array<float, 16>& v)
{
    for (int h = 1; h < 16; h *= 2)
        for (int i = 0; i < 16; i += 2 * h)
            for (int j = i; j < i + h; ++j)
            {
                const float a = v[(size_t) j];
                const float b = v[(size_t) (j + h)];
                v[(size_t) j] = a + b;
                v[(size_t) (j + h)] = a - b;
            }
}

// Smoothing with 0.25, 0.5, 0.25; missing neighbours count as 0.
std::vector<double> smooth3 (const std::vector<double>& e)
{
    std::vector<double> s (e.size());
    for (size_t i = 0; i < e.size(); ++i)
    {
        const double prev = i > 0 ? e[i - 1] : 0.0;
        const double next = i + 1 < e.size() ? e[i + 1] : 0.0;
        s[i] = 0.25 * prev + 0.5 * e[i] + 0.25 * next;
    }
    return s;
}
} // namespace

void fdnMeasureStep (FdnC& f, std::array<float, 16>& feedback, float& left, float& right)
{
    float l = 0.0f;
    float r = 0.0f;
    for (size_t k = 0; k < 16; ++k)
    {
        const float y = f.lines[k][(size_t) f.pos[k]];
        feedback[k] = y;
        l += y * f.outL[k];
        r += y * f.outR[k];
    }
    left = l;
    right = r;
    for (int s = 0; s < f.sectionCount; ++s)
    {
        const auto si = (size_t) s;
        for (size_t k = 0; k < 16; ++k)
        {
            const float x = feedback[k];
            const float z = f.z[si][k];
            feedback[k] = f.c0[si][k] * x + f.c1[si][k] * z;
            f.z[si][k] = f.c2[si][k] * x + f.c3[si][k] * z;
        }
    }
    for (size_t k = 0; k < 16; ++k)
        feedback[k] *= f.gain[k];
    walshHadamard16 (feedback);
    for (size_t k = 0; k < 16; ++k)
        feedback[k] = feedback[k] * f.scale * f.sign[k];
}

void advanceLines (FdnC& f)
{
    for (size_t k = 0; k < 16; ++k)
        if (++f.pos[k] >= f.len[k])
            f.pos[k] = 0;
}

LineMeasurement measureLine (const DesignC& designC, int line, long long samples, int lengthMs, int tailStartMs)
{
    FdnC f;
    buildFdnC (f, designC, true);

    std::array<float, 16> injection {};
    for (size_t k = 0; k < 16; ++k)
        injection[k] = 0.25f * hadamardSign (line, f.perm[k]);

    LineMeasurement m;
    // Scratch kept per thread (every entry is written below): fresh buffers of this size cost a
    // page fault per page on every line.
    thread_local std::array<std::vector<double>, 2> out;
    out[0].resize ((size_t) std::max (0LL, samples));
    out[1].resize ((size_t) std::max (0LL, samples));
    std::array<float, 16> feedback {};
    for (long long t = 0; t < samples; ++t)
    {
        float left = 0.0f;
        float right = 0.0f;
        fdnMeasureStep (f, feedback, left, right);
        const float x = t == 0 ? 1.0f : 0.0f;
        for (size_t k = 0; k < 16; ++k)
        {
            const auto dst = (size_t) f.perm[k];
            f.lines[dst][(size_t) f.pos[dst]] = feedback[k] + injection[k] * x;
        }
        advanceLines (f);
        out[0][(size_t) t] = left;
        out[1][(size_t) t] = right;
        if (m.onset < 0 && (left != 0.0f || right != 0.0f))
            m.onset = (int) t;
    }

    // At 48 kHz the conversion would only copy.
    auto both = std::isfinite (designC.fs) && std::lround (designC.fs) == 48000
                    ? bandEnergyEnvelopesOfPair (out[0], out[1], 0.001, 0, lengthMs)
                    : bandEnergyEnvelopesOfPair (resampleTo48k (out[0], designC.fs, 0),
                                                 resampleTo48k (out[1], designC.fs, 0), 0.001, 0, lengthMs);
    constexpr size_t kKeptScratchSamples = size_t { 1 } << 17;
    if (out[0].size() > kKeptScratchSamples)
        for (auto& v : out)
            std::vector<double>().swap (v);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto& bands = both[ch];
        for (size_t b = 0; b < (size_t) kAnalysisBands; ++b)
        {
            auto smoothed = smooth3 (bands[b]);
            double sum = 0.0;
            for (int i = tailStartMs; i < tailStartMs + 1000; ++i)
                sum += (i >= 0 && i < (int) smoothed.size()) ? smoothed[(size_t) i] : 0.0;
            m.tailEnergy[ch][b] = sum / 1000.0;
            m.envelopes[ch][b] = std::move (smoothed);
        }
    }
    return m;
}

int mostViolated (const std::vector<std::vector<double>>& columns, const std::vector<double>& point,
                  std::vector<char>& marks, std::vector<std::pair<int, double>>& active)
{
    int best = -1;
    double bestValue = 0.0;
    for (size_t c = 0; c < columns.size(); ++c)
    {
        double v = 0.0;
        const size_t n = std::min (columns[c].size(), point.size());
        for (size_t i = 0; i < n; ++i)
            v += columns[c][i] * point[i];
        if (best < 0 || v < bestValue)
        {
            best = (int) c;
            bestValue = v;
        }
    }
    if (best >= 0)
    {
        if (marks.size() < columns.size())
            marks.resize (columns.size(), 0);
        if (! marks[(size_t) best])
        {
            marks[(size_t) best] = 1;
            active.emplace_back (best, bestValue);
        }
    }
    return best;
}
} // namespace qv::rvb::room::design::cp
