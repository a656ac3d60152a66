/*
 * Turns an EqBandSettings into a cascade of second-order sections, and also tests cascades for
 * stability and evaluates their complex response. designBand clamps the frequency, Q, slope and
 * gain, then picks one designer by type: a matched peak, a matched shelf, a Butterworth cut
 * cascade (via cutSectionQs and designCut) or an inline notch. isRealisable is the acceptance test
 * for whatever designBand produced. responseAt multiplies the per-section responses at one
 * unit-circle point, and unitCirclePoint lets a caller compute that point once and reuse it. None
 * of the functions allocate or share state, so any thread may call them.
 */
#include "dsp/BandDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qv::room
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kButterworthQ = 0.7071067811865476;

// Unlike std::clamp this lets NaN through, so a bad value ends in a refused design instead of a
// plausible-looking one at a limit.
double limit (double v, double lo, double hi) noexcept
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

// Every coefficient is divided by norm = 1 + alpha, the raw leading denominator term, so the
// section fits BiquadSection's implicit leading 1. The numerator (1 + c)/2 (1 - 2z^-1 + z^-2) has
// its double zero at DC.
BiquadSection highPassSection (double omega, double q) noexcept
{
    const double alpha = std::sin (omega) / (2.0 * q);
    const double c = std::cos (omega);
    const double norm = 1.0 + alpha;
    BiquadSection s;
    s.b0 = (1.0 + c) / 2.0 / norm;
    s.b1 = -(1.0 + c) / norm;
    s.b2 = s.b0;
    s.a1 = -2.0 * c / norm;
    s.a2 = (1.0 - alpha) / norm;
    return s;
}

// Same normalised denominator as highPassSection; the numerator (1 - c)/2 (1 + 2z^-1 + z^-2) puts
// the double zero at Nyquist instead.
BiquadSection lowPassSection (double omega, double q) noexcept
{
    const double alpha = std::sin (omega) / (2.0 * q);
    const double c = std::cos (omega);
    const double norm = 1.0 + alpha;
    BiquadSection s;
    s.b0 = (1.0 - c) / 2.0 / norm;
    s.b1 = (1.0 - c) / norm;
    s.b2 = s.b0;
    s.a1 = -2.0 * c / norm;
    s.a2 = (1.0 - alpha) / norm;
    return s;
}

void designCut (double frequencyHz, double slopeDbPerOct, double q, double sampleRateHz, bool lowCut,
                SectionList& out) noexcept
{
    out = SectionList {};
    // Slope to order at 6 dB/oct per order: 24 gives order 4 (two sections), 18 gives order 3 (a
    // first-order section plus one biquad).
    const double orderReal = std::round (slopeDbPerOct / 6.0);
    // A non-finite slope falls back to order 2; the limit to 16 keeps cutSectionQs within its
    // eight entries.
    const int order = std::isfinite (orderReal) ? static_cast<int> (limit (orderReal, 0.0, 16.0)) : 2;

    std::array<double, 8> qs {};
    bool firstOrder = false;
    const int m = cutSectionQs (order, q, qs, firstOrder);
    const double omega = 2.0 * kPi * frequencyHz / sampleRateHz;

    int n = 0;
    // Odd orders need one real pole, realised as a first-order section stored with b2 = a2 = 0 so
    // it runs through the same biquad code.
    if (firstOrder)
    {
        // k = tan(pi f / fs) is the prewarped bilinear constant, so the -3 dB point of this
        // section lands exactly on f.
        const double k = std::tan (kPi * frequencyHz / sampleRateHz);
        BiquadSection s;
        s.b0 = lowCut ? 1.0 / (1.0 + k) : k / (1.0 + k);
        s.b1 = lowCut ? -1.0 / (1.0 + k) : k / (1.0 + k);
        s.b2 = 0.0;
        s.a1 = (k - 1.0) / (k + 1.0);
        s.a2 = 0.0;
        out.sections[static_cast<size_t> (n++)] = s;
    }
    // The biquads follow the first-order section. There are at most 1 + 8 sections in all, well
    // under kMaxSections.
    for (int i = 0; i < m; ++i)
        out.sections[static_cast<size_t> (n++)] = lowCut ? highPassSection (omega, qs[static_cast<size_t> (i)])
                                                          : lowPassSection (omega, qs[static_cast<size_t> (i)]);
    out.count = n;
}
} // namespace

void designBand (const EqBandSettings& band, double sampleRateHz, double gainScale, SectionList& out) noexcept
{
    out = SectionList {};

    // Upper limit first: at absurdly low rates the 10 Hz floor wins.
    double f = band.frequencyHz;
    // With the floor applied second, a rate so low that 0.475 fs is under 10 Hz still ends at 10
    // Hz. A NaN frequency fails both tests and stays NaN, which yields non-finite coefficients.
    if (f > kMaxBandFrequencyRatio * sampleRateHz)
        f = kMaxBandFrequencyRatio * sampleRateHz;
    if (f < kMinBandFrequencyHz)
        f = kMinBandFrequencyHz;
    const double q = limit (band.q, 0.025, 40.0);
    const double slope = limit (band.slopeDbPerOct, 12.0, 96.0);
    // Clamped gain times clamped scale: +12 dB with scale 0.5 designs +6 dB, and scale 0 designs a
    // flat section. The shelves use neither q nor slope.
    const double gainDb = limit (band.gainDb, -30.0, 30.0) * limit (gainScale, 0.0, 2.0);
    const double omega = 2.0 * kPi * f / sampleRateHz;

    switch (band.type)
    {
        case 0:
            out.sections[0] = designPeak (f, gainDb, q, sampleRateHz);
            out.count = 1;
            break;
        case 1:
            out.sections[0] = designLowShelf (f, gainDb, sampleRateHz);
            out.count = 1;
            break;
        case 2:
            out.sections[0] = designHighShelf (f, gainDb, sampleRateHz);
            out.count = 1;
            break;
        case 3:
            designLowCut (f, slope, q, sampleRateHz, out);
            break;
        case 4:
            designHighCut (f, slope, q, sampleRateHz, out);
            break;
        // The numerator 1 - 2cos(w) z^-1 + z^-2 has its zeros exactly on the unit circle at
        // +-omega, so the response is zero at f. The denominator shares a1 with the numerator, and
        // alpha, and so q, sets how narrow the notch is.
        case 5:
        {
            const double alpha = std::sin (omega) / (2.0 * q);
            const double norm = 1.0 + alpha;
            BiquadSection& s = out.sections[0];
            s.b0 = 1.0 / norm;
            s.b2 = s.b0;
            s.b1 = -2.0 * std::cos (omega) / norm;
            s.a1 = s.b1;
            s.a2 = (1.0 - alpha) / norm;
            out.count = 1;
            break;
        }
        default:
            break; // not a type this equaliser offers: unity
    }
}

bool isRealisableSection (const BiquadSection& s) noexcept
{
    if (! (std::isfinite (s.b0) && std::isfinite (s.b1) && std::isfinite (s.b2) && std::isfinite (s.a1)
           && std::isfinite (s.a2)))
        return false;
    // Example: a1 = -1.9 and a2 = 0.95 pass, since 1.9 < 1.95. With a2 = 1 the poles sit on the
    // circle and the section is refused.
    return std::abs (s.a2) < 1.0 && std::abs (s.a1) < 1.0 + s.a2;
}

bool isRealisable (const SectionList& list) noexcept
{
    // A count of 0 is accepted as a unity filter.
    if (list.count < 0 || list.count > SectionList::kMaxSections)
        return false;
    for (int k = 0; k < list.count; ++k)
        if (! isRealisableSection (list.sections[static_cast<size_t> (k)]))
            return false;
    return true;
}

UnitCirclePoint unitCirclePoint (double frequencyHz, double sampleRateHz) noexcept
{
    const double omega = 2.0 * kPi * frequencyHz / sampleRateHz;
    UnitCirclePoint p;
    p.z1 = { std::cos (omega), -std::sin (omega) };             // e^-jw
    p.z2 = { std::cos (2.0 * omega), -std::sin (2.0 * omega) }; // e^-2jw
    return p;
}

std::complex<double> responseAt (const SectionList& list, double frequencyHz, double sampleRateHz) noexcept
{
    return responseAt (list, unitCirclePoint (frequencyHz, sampleRateHz));
}

std::complex<double> responseAt (const SectionList& list, const UnitCirclePoint& point) noexcept
{
    const auto& z1 = point.z1;
    const auto& z2 = point.z2;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    double re = 1.0;
    double im = 0.0;
    // The count is clamped into 0..kMaxSections, so a corrupt count never indexes past the array.
    const int count = std::min (std::max (list.count, 0), SectionList::kMaxSections);
    for (int i = 0; i < count; ++i)
    {
        const auto& s = list.sections[static_cast<size_t> (i)];
        const double nr = s.b0 + s.b1 * z1.real() + s.b2 * z2.real();
        const double ni = s.b1 * z1.imag() + s.b2 * z2.imag();
        const double dr = 1.0 + s.a1 * z1.real() + s.a2 * z2.real();
        const double di = s.a1 * z1.imag() + s.a2 * z2.imag();

        // Smith's complex division: scale by the larger part of the divisor to avoid overflow.
        double qr = nan;
        double qi = nan;
        // Any NaN in the denominator, or a zero scaled divisor, leaves qr and qi NaN. The
        // following products then keep both parts NaN through every remaining section.
        if (! std::isnan (dr) && ! std::isnan (di))
        {
            if (std::abs (dr) >= std::abs (di))
            {
                const double r = di / dr;
                const double den = dr + di * r;
                if (! std::isnan (den) && den != 0.0)
                {
                    qr = (nr + ni * r) / den;
                    qi = (ni - nr * r) / den;
                }
            }
            else
            {
                const double r = dr / di;
                const double den = di + dr * r;
                if (! std::isnan (den) && den != 0.0)
                {
                    qr = (nr * r + ni) / den;
                    qi = (ni * r - nr) / den;
                }
            }
        }
        // Complex product with the running response, which starts at 1. At f = 0 each factor is
        // (b0 + b1 + b2) / (1 + a1 + a2).
        const double nextRe = re * qr - im * qi;
        const double nextIm = re * qi + im * qr;
        re = nextRe;
        im = nextIm;
    }
    return { re, im };
}

BiquadSection designPeak (double frequencyHz, double gainDb, double q, double sampleRateHz) noexcept
{
    // Example: +6 dB gives g = 1.995. Boosts raise sqrt(g) and so narrow the poles' damping zeta
    // for the same q.
    const double g = std::pow (10.0, gainDb / 20.0);
    const double omega = 2.0 * kPi * frequencyHz / sampleRateHz;

    // Poles by impulse invariance of the analogue bell's denominator.
    const double zeta = 1.0 / (2.0 * std::sqrt (g) * q);
    BiquadSection s;
    s.a1 = zeta <= 1.0 ? -2.0 * std::exp (-zeta * omega) * std::cos (std::sqrt (1.0 - zeta * zeta) * omega)
                       : -2.0 * std::exp (-zeta * omega) * std::cosh (std::sqrt (zeta * zeta - 1.0) * omega);
    s.a2 = std::exp (-2.0 * zeta * omega);

    // Numerator fitted to the analogue magnitude at DC, the centre and Nyquist.
    const double phi1 = std::sin (omega / 2.0) * std::sin (omega / 2.0);
    // phi0 = cos^2(w/2) and phi1 = sin^2(w/2). A squared magnitude is X0 phi0 + X1 phi1 + X2 phi2,
    // with X0 its value at DC and X1 its value at Nyquist.
    const double phi0 = 1.0 - phi1;
    const double phi2 = 4.0 * phi0 * phi1;
    const double bigA0 = (1.0 + s.a1 + s.a2) * (1.0 + s.a1 + s.a2);
    const double bigA1 = (1.0 - s.a1 + s.a2) * (1.0 - s.a1 + s.a2);
    const double bigA2 = -4.0 * s.a2;

    // r1 is g^2 times the denominator's squared magnitude at the centre, and r2 is g^2 times its
    // derivative in phi1. Matching both puts a gain of exactly g at the centre, with the peak
    // there.
    const double r1 = (bigA0 * phi0 + bigA1 * phi1 + bigA2 * phi2) * g * g;
    const double r2 = (bigA1 - bigA0 + 4.0 * (phi0 - phi1) * bigA2) * g * g;

    // B0 = A0 gives unity gain at DC. B2 is solved from the value condition r1, and B1 from the
    // slope condition r2.
    const double bigB0 = bigA0;
    const double bigB2 = (r1 - r2 * phi1 - bigB0) / (4.0 * phi1 * phi1);
    const double bigB1 = r2 + bigB0 + 4.0 * (phi1 - phi0) * bigB2;

    // Factoring the numerator back from its squared magnitude: b0 + b1 + b2 = sqrt(B0) and b0 - b1
    // + b2 = sqrt(B1). b0 is the larger root of x^2 - w x - B2/4, since b0 b2 = -B2/4.
    const double w = (std::sqrt (bigB0) + std::sqrt (bigB1)) / 2.0;
    s.b0 = (w + std::sqrt (w * w + bigB2)) / 2.0;
    s.b1 = (std::sqrt (bigB0) - std::sqrt (bigB1)) / 2.0;
    s.b2 = -bigB2 / (4.0 * s.b0);
    return s;
}

BiquadSection designMatchedShelf (double a, double gainLinear, bool lowShelf) noexcept
{
    // At unity gain the targets m, v and f0 all equal 1, so bigA and bigD are 0 and alpha would be
    // 0/0. The identity section is returned instead.
    if (std::abs (1.0 - gainLinear) < 1e-6)
        return {};

    // A low shelf is the high shelf of the inverse gain, scaled by the gain.
    const double g = lowShelf ? 1.0 / gainLinear : gainLinear;
    const double e = 1.0 / g;
    const double a4 = a * a * a * a;
    // f0, m and v are the same gain expression in x^4 evaluated at Nyquist (x = 1), at h and at k.
    // o and w are sin^2(pi x / 2) at h and at k.
    const double f0 = (a4 + g) / (a4 + e);

    const double h = a / std::sqrt (1.543 * a * a + 0.16);
    const double h4 = h * h * h * h;
    const double m = (h4 * g + a4) / (h4 * e + a4);
    const double o = std::sin (kPi * h / 2.0) * std::sin (kPi * h / 2.0);

    const double k = a / std::sqrt (3.806 * a * a + 0.947);
    const double k4 = k * k * k * k;
    const double v = (k4 * g + a4) / (k4 * e + a4);
    const double w = std::sin (kPi * k / 2.0) * std::sin (kPi * k / 2.0);

    const double bigA = (m - 1.0) * (1.0 - o);
    const double bigB = w * w * (f0 - v);
    const double bigC = (v - 1.0) * (1.0 - w);
    const double bigD = o * o * (f0 - m);

    // beta and alpha are solved so that the shelf meets the targets at both auxiliary frequencies
    // and at Nyquist.
    const double beta = (bigA * bigB - bigC * bigD) / (w * bigC * bigD - o * bigA * bigB);
    const double alpha = bigA * (1.0 + o * beta) / bigD;

    const double bigE = alpha * f0;
    const double p = (beta - bigE) / 4.0;
    const double r = (beta - alpha) / 4.0;

    // Coefficients are factored from the solved terms the same way as in designPeak, using square
    // roots and the larger root.
    const double i = (1.0 + std::sqrt (alpha)) / 2.0;
    const double l = (1.0 + std::sqrt (bigE)) / 2.0;
    const double bigO = 2.0 / (std::sqrt (i * i + r) + i);
    const double t = (std::sqrt (l * l + p) + l) / 2.0;

    BiquadSection s;
    s.b0 = t * bigO;
    s.b1 = (1.0 - l) * bigO;
    s.b2 = -p * bigO / (4.0 * t);
    s.a1 = (1.0 - i) * bigO;
    s.a2 = -r * bigO * bigO / 4.0;
    if (lowShelf)
    {
        s.b0 *= gainLinear;
        s.b1 *= gainLinear;
        s.b2 *= gainLinear;
    }
    return s;
}

BiquadSection designLowShelf (double frequencyHz, double gainDb, double sampleRateHz) noexcept
{
    // a = 2 f / fs: 1 kHz at 48 kHz gives about 0.0417, and a = 1 is Nyquist.
    return designMatchedShelf (2.0 * frequencyHz / sampleRateHz, std::pow (10.0, gainDb / 20.0), true);
}

BiquadSection designHighShelf (double frequencyHz, double gainDb, double sampleRateHz) noexcept
{
    return designMatchedShelf (2.0 * frequencyHz / sampleRateHz, std::pow (10.0, gainDb / 20.0), false);
}

void designLowCut (double frequencyHz, double slopeDbPerOct, double q, double sampleRateHz, SectionList& out) noexcept
{
    designCut (frequencyHz, slopeDbPerOct, q, sampleRateHz, true, out);
}

void designHighCut (double frequencyHz, double slopeDbPerOct, double q, double sampleRateHz, SectionList& out) noexcept
{
    designCut (frequencyHz, slopeDbPerOct, q, sampleRateHz, false, out);
}

int cutSectionQs (int order, double q, std::array<double, 8>& qs, bool& needsFirstOrder) noexcept
{
    qs.fill (0.0);
    needsFirstOrder = false;
    // Orders 0 and 1 give no sections and no first-order flag, so designCut produces a unity list
    // for them.
    if (order < 2)
        return 0;
    order = std::min (order, 16);

    int m = 0;
    // Pole angles i pi / order for odd orders and (2i + 1) pi / (2 order) for even ones. Order 4
    // gives Qs 0.5412 and 1.3066, order 3 a single 1.0 plus the real pole.
    if (order % 2 != 0)
    {
        needsFirstOrder = true;
        m = (order - 1) / 2;
        for (int i = 1; i <= m; ++i)
            qs[static_cast<size_t> (i - 1)] = 1.0 / (2.0 * std::cos (i * kPi / order));
    }
    else
    {
        m = order / 2;
        for (int i = 0; i < m; ++i)
            qs[static_cast<size_t> (i)] = 1.0 / (2.0 * std::cos ((2 * i + 1) * kPi / (2.0 * order)));
    }
    // The last entry has the angle closest to pi/2 and so the largest Q. A q of 1.4142 doubles it,
    // for example 1.3066 to 2.613 at order 4.
    if (m >= 1)
        qs[static_cast<size_t> (m - 1)] *= q / kButterworthQ;
    return m;
}
} // namespace qv::room
