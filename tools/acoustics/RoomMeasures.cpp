/*
 * Implements the measures declared in RoomMeasures.h. A biquad and a cookbook Butterworth section
 * builder feed octaveBand and highPass, which cascade two sections per band edge to reach 4th
 * order. energyDecayDb produces the curve that firstBelow and decayTimeS read, and findDirectSound
 * finds the arrival around which directToReverberantDb splits the energy. Every function takes
 * spans and returns a fresh result, keeping no state between calls.
 */
#include "RoomMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qv::measure
{
namespace
{
// Transposed direct form II with a0 already divided out. z1 and z2 hold the running state, so each
// section must see one signal in one direction, and a new one is built for each call.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Second-order Butterworth section (cookbook form, pre-warped at f).
Biquad section (double f, double q, double fs, bool highPass)
{
    const double w = 2.0 * std::numbers::pi * f / fs;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    Biquad s;
    if (highPass)
    {
        s.b0 = (1.0 + c) / 2.0 / a0;
        s.b1 = -(1.0 + c) / a0;
    }
    else
    {
        s.b0 = (1.0 - c) / 2.0 / a0;
        s.b1 = (1.0 - c) / a0;
    }
    s.b2 = s.b0;
    s.a1 = -2.0 * c / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

// Pole Q values of a 4th-order Butterworth filter: 1 / (2 cos(pi/8)), 1 / (2 cos(3 pi/8)).
constexpr std::array<double, 2> kButterworth4Q { 0.5411961001461970, 1.3065629648763766 };
} // namespace

std::vector<double> octaveBand (std::span<const double> signal, double centreHz, double sampleRate)
{
    std::vector<Biquad> sections;
    // The band edges sit half an octave either side of the centre: for 1000 Hz, low ≈ 707.1 Hz and
    // high ≈ 1414.2 Hz.
    const double low = centreHz / std::numbers::sqrt2;
    const double high = centreHz * std::numbers::sqrt2;
    for (double q : kButterworth4Q)
        sections.push_back (section (low, q, sampleRate, true));
    // Near Nyquist only the high-pass half is kept. At 22050 Hz the 8 kHz band's upper edge
    // (11313.7 Hz) exceeds 10804.5 Hz, so that band gets no low-pass.
    if (high < 0.49 * sampleRate)
        for (double q : kButterworth4Q)
            sections.push_back (section (high, q, sampleRate, false));

    std::vector<double> out (signal.rbegin(), signal.rend());
    for (auto& s : sections)
        for (double& x : out)
            x = s.process (x);
    std::reverse (out.begin(), out.end());
    return out;
}

std::vector<double> highPass (std::span<const double> signal, double cutoffHz, double sampleRate)
{
    std::vector<double> out (signal.begin(), signal.end());
    for (double q : kButterworth4Q)
    {
        auto s = section (cutoffHz, q, sampleRate, true);
        for (double& x : out)
            x = s.process (x);
    }
    return out;
}

std::vector<double> energyDecayDb (std::span<const double> signal)
{
    std::vector<double> edc (signal.size());
    // Backward sum in long double: the tail's tiny terms must not vanish against the head's.
    long double sum = 0.0L;
    for (std::size_t i = signal.size(); i-- > 0;)
    {
        sum += (long double) signal[i] * (long double) signal[i];
        edc[i] = (double) sum;
    }
    // The total is the first entry of the backward sum. An empty or all-zero signal leaves it at
    // 0, so every entry becomes -inf.
    const double total = edc.empty() ? 0.0 : edc.front();
    for (double& e : edc)
        e = total > 0.0 && e > 0.0 ? 10.0 * std::log10 (e / total) : -std::numeric_limits<double>::infinity();
    return edc;
}

std::size_t firstBelow (std::span<const double> edcDb, double levelDb)
{
    for (std::size_t i = 0; i < edcDb.size(); ++i)
        if (edcDb[i] <= levelDb)
            return i;
    return edcDb.size();
}

std::optional<double> decayTimeS (std::span<const double> edcDb, double sampleRate, double startDb, double endDb)
{
    const std::size_t begin = firstBelow (edcDb, startDb);
    const std::size_t end = firstBelow (edcDb, endDb);
    // end at the curve's length means it never reached endDb. end <= begin + 1 leaves fewer than
    // two points, so no line can be fitted.
    if (end >= edcDb.size() || end <= begin + 1)
        return std::nullopt;
    // A response cut short falls to -inf at its end whatever its decay: the curve must pass 10 dB
    // below the fit's end before the last tenth of the signal.
    if (firstBelow (edcDb, endDb - 10.0) >= edcDb.size() - edcDb.size() / 10)
        return std::nullopt;

    // Least squares of dB against time (seconds), in double over centred times.
    const double n = (double) (end - begin);
    // The fitted indices begin..end-1 are evenly spaced, so their mean time is simply the midpoint
    // of the first and last.
    const double meanT = ((double) begin + (double) (end - 1)) / 2.0 / sampleRate;
    double meanY = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        meanY += edcDb[i];
    meanY /= n;
    double sxy = 0.0, sxx = 0.0;
    for (std::size_t i = begin; i < end; ++i)
    {
        const double t = (double) i / sampleRate - meanT;
        sxy += t * (edcDb[i] - meanY);
        sxx += t * t;
    }
    // sxx is positive here because at least two distinct times are summed.
    const double slopeDbPerS = sxy / sxx;
    // The negated test also rejects a NaN slope, not only a flat or rising one.
    if (! (slopeDbPerS < 0.0))
        return std::nullopt;
    // For example, a slope of -75 dB/s gives 60 / 75 = 0.8 s.
    return -60.0 / slopeDbPerS;
}

std::optional<DirectSound> findDirectSound (std::span<const double> signal, double fraction)
{
    double peak = 0.0;
    for (double x : signal)
        peak = std::max (peak, std::abs (x));
    if (! (peak > 0.0))
        return std::nullopt;

    std::size_t i = 0;
    // With fraction at most 1, this scan stops at or before the peak sample, since that sample
    // reaches fraction × peak.
    while (std::abs (signal[i]) < fraction * peak)
        ++i;
    // The scan climbs while magnitudes keep rising, so it ends on the local maximum after the
    // threshold crossing.
    while (i + 1 < signal.size() && std::abs (signal[i + 1]) > std::abs (signal[i]))
        ++i;

    DirectSound d;
    d.arrivalSamples = (double) i;
    double value = std::abs (signal[i]);
    // A parabola is fitted through three magnitudes, and a negative denominator means a true peak.
    // For example, a=0.5, b=1, c=0.7 gives offset 0.125 and value 1.00625.
    if (i > 0 && i + 1 < signal.size())
    {
        const double a = std::abs (signal[i - 1]), b = value, c = std::abs (signal[i + 1]);
        const double denom = a - 2.0 * b + c;
        if (denom < 0.0)
        {
            const double offset = 0.5 * (a - c) / denom;
            d.arrivalSamples += offset;
            value = b - 0.25 * (a - c) * offset;
        }
    }
    d.levelDb = 20.0 * std::log10 (value);
    return d;
}

double directToReverberantDb (std::span<const double> signal, double arrivalSamples, double sampleRate, double windowS)
{
    // half is the window in samples: 0.0025 s at 48 kHz is 120. Samples before first are counted
    // in neither sum.
    const double half = windowS * sampleRate;
    const auto first = (std::size_t) std::max (0.0, std::floor (arrivalSamples - half));
    const auto last = std::min (signal.size(), (std::size_t) std::max (0.0, std::ceil (arrivalSamples + half)) + 1);
    double direct = 0.0, late = 0.0;
    for (std::size_t i = first; i < signal.size(); ++i)
        (i < last ? direct : late) += signal[i] * signal[i];
    // No late energy returns +inf and no direct energy returns -inf, so neither case divides by
    // zero.
    if (! (late > 0.0))
        return std::numeric_limits<double>::infinity();
    if (! (direct > 0.0))
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10 (direct / late);
}

double correlation (std::span<const double> a, std::span<const double> b, std::size_t startSample, std::size_t endSample)
{
    // The end is clamped to both lengths. A start at or past the clamped end sums nothing and
    // returns 0.
    endSample = std::min ({ endSample, a.size(), b.size() });
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = startSample; i < endSample; ++i)
    {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}
} // namespace qv::measure
