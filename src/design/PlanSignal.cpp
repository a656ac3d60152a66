#include "design/PlanSignal.h"

#include "design/BandAnalysis.h"
#include "design/DesignC.h"
#include "design/FdnC.h"
#include "design/Resample48k.h"
#include "design/SimdClones.h"
#include "design/UnitResponse.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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

// Every line's output at its position.
[[gnu::always_inline]] inline void readLines (const FdnC& f, std::array<float, 16>& feedback)
{
    for (size_t k = 0; k < 16; ++k)
        feedback[k] = f.lines[k][(size_t) f.pos[k]];
}

#pragma GCC diagnostic ignored "-Wpsabi" // vectors pass between always-inlined helpers only
// Sixteen rows as two vectors of eight; every element gets the scalar operations of its row.
using Rows8 = float __attribute__ ((vector_size (8 * sizeof (float))));

[[gnu::always_inline]] inline Rows8 rowsAt (const float* src)
{
    Rows8 v;
    std::memcpy (&v, src, sizeof v);
    return v;
}

// One butterfly stage within each vector: element i becomes p[i] + q[i] or p[i] - q[i], the
// difference as the sum with the negated partner (the same IEEE operation).
template <int P0, int P1, int P2, int P3, int P4, int P5, int P6, int P7, int Q0, int Q1, int Q2, int Q3, int Q4,
          int Q5, int Q6, int Q7>
[[gnu::always_inline]] inline Rows8 butterfly (Rows8 v, Rows8 sign)
{
    const Rows8 p = __builtin_shufflevector (v, v, P0, P1, P2, P3, P4, P5, P6, P7);
    const Rows8 q = __builtin_shufflevector (v, v, Q0, Q1, Q2, Q3, Q4, Q5, Q6, Q7);
    return p + q * sign;
}

// The lines' outputs into feedback rows: sections, gains, Walsh-Hadamard mix, scale and signs.
[[gnu::always_inline]] inline void mixFeedback (FdnC& f, std::array<float, 16>& feedback)
{
    Rows8 lo = rowsAt (feedback.data()), hi = rowsAt (feedback.data() + 8);
    for (int s = 0; s < f.sectionCount; ++s)
    {
        const auto si = (size_t) s;
        const Rows8 zLo = rowsAt (f.z[si].data()), zHi = rowsAt (f.z[si].data() + 8);
        const Rows8 nextZLo = rowsAt (f.c2[si].data()) * lo + rowsAt (f.c3[si].data()) * zLo;
        const Rows8 nextZHi = rowsAt (f.c2[si].data() + 8) * hi + rowsAt (f.c3[si].data() + 8) * zHi;
        lo = rowsAt (f.c0[si].data()) * lo + rowsAt (f.c1[si].data()) * zLo;
        hi = rowsAt (f.c0[si].data() + 8) * hi + rowsAt (f.c1[si].data() + 8) * zHi;
        std::memcpy (f.z[si].data(), &nextZLo, sizeof nextZLo);
        std::memcpy (f.z[si].data() + 8, &nextZHi, sizeof nextZHi);
    }
    lo *= rowsAt (f.gain.data());
    hi *= rowsAt (f.gain.data() + 8);
    // Walsh-Hadamard, pairs 1, 2, 4 and 8 apart, each stage a + b and a - b in place.
    const Rows8 alternate { 1, -1, 1, -1, 1, -1, 1, -1 }, pairs { 1, 1, -1, -1, 1, 1, -1, -1 },
        halves { 1, 1, 1, 1, -1, -1, -1, -1 };
    lo = butterfly<0, 0, 2, 2, 4, 4, 6, 6, 1, 1, 3, 3, 5, 5, 7, 7> (lo, alternate);
    hi = butterfly<0, 0, 2, 2, 4, 4, 6, 6, 1, 1, 3, 3, 5, 5, 7, 7> (hi, alternate);
    lo = butterfly<0, 1, 0, 1, 4, 5, 4, 5, 2, 3, 2, 3, 6, 7, 6, 7> (lo, pairs);
    hi = butterfly<0, 1, 0, 1, 4, 5, 4, 5, 2, 3, 2, 3, 6, 7, 6, 7> (hi, pairs);
    lo = butterfly<0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7> (lo, halves);
    hi = butterfly<0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7> (hi, halves);
    const Rows8 sum = lo + hi, difference = lo - hi;
    const Rows8 scale = Rows8 {} + f.scale;
    const Rows8 outLo = sum * scale * rowsAt (f.sign.data());
    const Rows8 outHi = difference * scale * rowsAt (f.sign.data() + 8);
    std::memcpy (feedback.data(), &outLo, sizeof outLo);
    std::memcpy (feedback.data() + 8, &outHi, sizeof outHi);
}

// The network excited by `injection` at sample 0 for `samples` samples, both outputs into left and
// right; returns the first sample where either is not zero (-1 when none is). Built for AVX2 and the
// baseline: the same float operations in wider registers.
QV_SIMD_CLONES int runMeasurement (FdnC& f, const std::array<float, 16>& injection, long long samples, double* outLeft,
                                   double* outRight)
{
    int onset = -1;
    // The network runs kBlock samples keeping its line outputs; the output sums of those samples
    // then run side by side, each lane the step's own sum over the lines in order (the outputs
    // feed nothing back, and one sum after another waits on every addition).
    constexpr int kBlock = 8;
    std::array<Rows8, 16> lineOut {}; // [line][sample of the block]
    std::array<float, 16> feedback {};
    for (long long t0 = 0; t0 < samples; t0 += kBlock)
    {
        const int count = (int) std::min<long long> (kBlock, samples - t0);
        // Most blocks wrap no line: they read and write through fixed pointers and move every
        // position on once at the end (the same samples in the same slots).
        bool wraps = false;
        for (size_t k = 0; k < 16; ++k)
            wraps |= f.pos[k] + count > f.len[k];
        if (! wraps)
        {
            std::array<const float*, 16> src;
            std::array<float*, 16> dst;
            for (size_t k = 0; k < 16; ++k)
            {
                src[k] = f.lines[k].data() + f.pos[k];
                const auto d = (size_t) f.perm[k];
                dst[k] = f.lines[d].data() + f.pos[d];
            }
            for (int j = 0; j < count; ++j)
            {
                for (size_t k = 0; k < 16; ++k)
                    feedback[k] = src[k][j];
                for (size_t k = 0; k < 16; ++k)
                    lineOut[k][j] = feedback[k];
                mixFeedback (f, feedback);
                const float x = t0 + j == 0 ? 1.0f : 0.0f;
                for (size_t k = 0; k < 16; ++k)
                    dst[k][j] = feedback[k] + injection[k] * x;
            }
            for (size_t k = 0; k < 16; ++k)
                if ((f.pos[k] += count) >= f.len[k])
                    f.pos[k] = 0;
        }
        else
        {
            for (int j = 0; j < count; ++j)
            {
                readLines (f, feedback);
                for (size_t k = 0; k < 16; ++k)
                    lineOut[k][j] = feedback[k];
                mixFeedback (f, feedback);
                const float x = t0 + j == 0 ? 1.0f : 0.0f;
                for (size_t k = 0; k < 16; ++k)
                {
                    const auto dst = (size_t) f.perm[k];
                    f.lines[dst][(size_t) f.pos[dst]] = feedback[k] + injection[k] * x;
                }
                advanceLines (f);
            }
        }
        Rows8 left {}, right {};
        for (size_t k = 0; k < 16; ++k)
        {
            left += lineOut[k] * f.outL[k];
            right += lineOut[k] * f.outR[k];
        }
        for (int j = 0; j < count; ++j)
        {
            const auto t = (size_t) (t0 + j);
            outLeft[t] = left[j];
            outRight[t] = right[j];
            if (onset < 0 && (left[j] != 0.0f || right[j] != 0.0f))
                onset = (int) t;
        }
    }
    return onset;
}
} // namespace

void fdnMeasureStep (FdnC& f, std::array<float, 16>& feedback, float& left, float& right)
{
    readLines (f, feedback);
    float l = 0.0f;
    float r = 0.0f;
    for (size_t k = 0; k < 16; ++k)
    {
        l += feedback[k] * f.outL[k];
        r += feedback[k] * f.outR[k];
    }
    left = l;
    right = r;
    mixFeedback (f, feedback);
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
    m.onset = runMeasurement (f, injection, samples, out[0].data(), out[1].data());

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
