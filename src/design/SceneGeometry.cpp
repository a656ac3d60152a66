/*
 * Turns the room parameters into the geometry that later stages read: listener, source and capsule
 * positions inside the wall margins, and wall gains from Sabine's formula with and without the
 * air's share. For each of the two source ends it lists every image source up to third order as
 * seen by each capsule. Each image path carries its delay, specular and scattered amplitudes, an
 * air-absorption low-pass pole and the correlation between its two renderings. Weak reflections
 * are flagged as culled, not removed, and the source length becomes per-octave coherence with mid
 * and side gains.
 */
#include "design/SceneGeometry.h"

#include "design/AirAbsorption.h"
#include "design/SolverMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace qv::rvb::room::design::sb
{
namespace
{
constexpr double kPi = std::numbers::pi;
constexpr double kC = kSpeedOfSoundMps;

double dot (const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double distance (const Vec3& a, const Vec3& b) { return std::hypot (a.x - b.x, a.y - b.y, a.z - b.z); }

double sinc (double x) { return x < 1e-9 ? 1.0 : std::sin (x) / x; }

// Deterministic arrival jitter of one image (seconds), so that images of equal path length do not
// arrive together.
double arrivalJitterS (int i, int j, int k)
{
    // Indices run from -3 to 3; adding 7 keeps them positive before the hash. The result lies in
    // [0, 1.5e-4) s, under 7.2 samples at 48 kHz, and depends only on the image index, so both
    // ends and every capsule share it.
    auto wrap = [] (int v) { return static_cast<std::uint32_t> (v); };
    std::uint32_t h = (wrap (j + 7) * 19349663u) ^ (wrap (k + 7) * 83492791u) ^ (wrap (i + 7) * 73856093u);
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    return static_cast<double> (h) * std::ldexp (1.0, -32) * 1.5e-4;
}

// Pole of the one-pole low-pass (1 - a) / (1 - a z^-1) at 48 kHz whose 8 kHz gain over its 1 kHz
// gain equals z (< 1), by 200 bisection steps.
double poleForHfRatio (double z)
{
    // A ratio of 1 or more, or NaN, needs no low-pass and gives pole 0.
    if (! (z < 1.0))
        return 0.0;
    // At 48 kHz, pi/3 is the angular frequency of 8 kHz and pi/24 that of 1 kHz. The gain (1 - a)
    // / sqrt (1 - 2a cos w + a^2) has the same numerator at both, so r is the 8 kHz over 1 kHz
    // ratio. r is 1 at a = 0 and falls as a grows, so while r is still above z the pole must grow.
    const double c8 = std::cos (kPi / 3.0);
    const double c1 = std::cos (kPi / 24.0);
    double lo = 0.0, hi = 0.999999;
    for (int it = 0; it < 200; ++it)
    {
        const double a = 0.5 * (lo + hi);
        const double r = std::sqrt (1.0 - 2.0 * a * c1 + a * a) / std::sqrt (1.0 - 2.0 * a * c8 + a * a);
        const double wasLo = lo, wasHi = hi;
        if (r > z)
            lo = a;
        else
            hi = a;
        // A step that changed nothing repeats itself for ever (after about 55 steps the bounds are
        // adjacent doubles): stopping there gives the same bits as all 200 steps.
        if (lo == wasLo && hi == wasHi)
            break;
    }
    return 0.5 * (lo + hi);
}

// Clamps to [0.005, 0.99]; NaN fails the comparison and becomes 0.005.
double limitedAbsorption (double x) { return std::min (x > 0.005 ? x : 0.005, 0.99); }
} // namespace

double sourceWidthCoherence (double f, double lengthM)
{
    double sum = 0.0;
    // Averages sinc over 16 frequencies spread across the octave around f, factors 2^-0.47 to
    // 2^0.47. A zero length gives 1, because every term takes the x < 1e-9 branch.
    for (int n = 0; n < 16; ++n)
        sum += sinc (2.0 * kPi * f * std::pow (2.0, (n + 0.5) / 16.0 - 0.5) * lengthM / kC);
    return sum / 16.0;
}

SceneGeometry makeSceneGeometry (const a1::Params& params)
{
    SceneGeometry g;
    g.params = params;
    const double W = params.widthM, D = params.depthM, H = params.heightM;
    g.box = makeRoomBox (W, D, H);
    const double V = g.box.volume, S = g.box.surfaceArea;

    // Positions.
    const RoomMargins m = roomMargins (W, D);
    auto fromUnit = [&] (double ux, double uy, double uz) {
        // Maps unit coordinates onto the allowed box of roomMargins: with W = 10 the margin is
        // 0.3, so ux = 0.5 gives 9.4 x 0.5 + 0.3 = 5.0 m.
        return Vec3 { (W - 2.0 * m.x) * ux + m.x, (D - 2.0 * m.y) * uy + m.y, (H - 0.6) * uz + 0.3 };
    };
    g.listener = fromUnit (params.listenerX, params.listenerY, params.listenerZ);
    g.sourceRequested = fromUnit (params.sourceX, params.sourceY, params.sourceZ);
    // A mono source has no width, so both of its ends coincide with the placed centre.
    g.sourceWidth = params.sourceFormat == "mono" ? 0.0 : std::max (params.sourceWidthM, 0.0);
    g.sourceHalfWidth = 0.5 * g.sourceWidth;
    g.source = placeSource (g.sourceRequested, g.listener, g.sourceHalfWidth, W, D, H);
    for (int e = 0; e < 2; ++e)
    {
        const double sx = g.source.x + (e == 0 ? -g.sourceHalfWidth : g.sourceHalfWidth);
        // Each end is clamped into the margins, so a wide source near a side wall is shortened.
        // sourceLength below is measured between the clamped ends.
        g.sourceEnds[static_cast<std::size_t> (e)] = { clampLoHi (sx, m.x, W - m.x),
                                                      clampLoHi (g.source.y, m.y, D - m.y),
                                                      clampLoHi (g.source.z, 0.3, H - 0.3) };
    }

    // Capsules: a near-spaced (55 deg, 17 cm) or coincident (45 deg) cardioid pair, or one capsule.
    const bool coincident = params.mic == "coincident";
    const double theta = (coincident ? 45.0 : 55.0) * kPi / 180.0;
    const double halfSpacing = coincident ? 0.0 : 0.085;
    if (params.micFormat == "mono")
    {
        // The mono capsule faces -y, along the pair's centre line, with its dipole share reduced
        // to 0.5 cos theta.
        g.capsules.push_back ({ g.listener, { 0.0, -1.0, 0.0 }, 0.5, 0.5 * std::cos (theta) });
    }
    else
    {
        // The pair is turned by minus and plus theta from -y and spaced 2 halfSpacing apart along
        // x.
        g.capsules.push_back ({ { g.listener.x - halfSpacing, g.listener.y, g.listener.z },
                                { -std::sin (theta), -std::cos (theta), 0.0 }, 0.5, 0.5 });
        g.capsules.push_back ({ { g.listener.x + halfSpacing, g.listener.y, g.listener.z },
                                { std::sin (theta), -std::cos (theta), 0.0 }, 0.5, 0.5 });
    }

    // Coefficients: Sabine absorption from the decay, once plain and once with the air's share.
    const double T = params.decayS;
    g.decay = T;
    // Inverts Sabine's T = 0.161 V / (S a) in the form 1 - exp (-x). For example, V = 200, S = 210
    // and T = 1 give x = 0.153, absorption 0.142 and reflectionGain 0.926.
    g.absorption = limitedAbsorption (1.0 - std::exp (-0.161 * V / (T * S)));
    g.reflectionGain = std::sqrt (1.0 - g.absorption);
    const double mAir = airEnergyCoefficient (1000.0);
    // Here 4 m V of the total absorption is first assigned to the air at 1 kHz, which leaves the
    // walls less.
    g.absorptionAir = limitedAbsorption (1.0 - std::exp (-(0.161 * V / T - 4.0 * mAir * V) / S));
    g.reflectionGainAir = std::sqrt (1.0 - g.absorptionAir);
    // Example: diffusionPct 100 and material scattering 0.1 give 0.7 x 0.6 = 0.42; the result is
    // kept within [0, 0.9].
    const double y = (params.diffusionPct / 100.0) * 0.7 * (surfaceMaterial (params.surface).scattering + 0.5);
    g.scattering = std::min (y > 0.0 ? y : 0.0, 0.9);
    // Any law other than physical or constant reads as 0.5.
    g.distanceExponent = params.distanceLaw == "physical" ? 1.0 : (params.distanceLaw == "constant" ? 0.0 : 0.5);
    g.predelay = params.predelayMs / 1000.0;
    double power = 0.0;
    for (const auto& c : g.capsules)
        power += c.omni * c.omni + c.dipole * c.dipole / 3.0;
    g.capsulePower = g.capsules.empty() ? 0.0 : power / static_cast<double> (g.capsules.size());

    const double alpha1k = airAttenuationDb (1000.0, 20.0, 50.0);
    const double alpha8k = airAttenuationDb (8000.0, 20.0, 50.0);
    std::array<std::array<int, 4>, 2> decorrelation {};
    // Only the first two capsules get allpass delays; any later capsule reads capsule 1's through
    // min (ci, 1).
    for (std::size_t c = 0; c < g.capsules.size() && c < 2; ++c)
        decorrelation[c] = decorrelationDelays (static_cast<int> (c), V);

    // Seeded at infinity and zero so that the per-path min and max below take the first value.
    g.firstOrder2DelayMs = std::numeric_limits<double>::infinity();
    g.lastReflectionDelayMs = 0.0;
    const double s = g.scattering;

    for (int end = 0; end < 2; ++end)
    {
        const Vec3& src = g.sourceEnds[static_cast<std::size_t> (end)];
        // r0 is the distance from this end to its nearest capsule. Every delay is taken relative
        // to it, so that capsule's direct sound lands at delay 0.
        double r0 = std::numeric_limits<double>::infinity();
        for (const auto& c : g.capsules)
            r0 = std::min (r0, distance (src, c.position));
        g.directDistance[static_cast<std::size_t> (end)] = r0;
        // With exponent 1 the gain is 1, and spreading comes only from r0 / r. With exponent 0.5,
        // r0 = 8 gives 4^-0.5 = 0.5, while r0 = 2 gives 1.
        const double distGain = std::pow (0.5 * r0, g.distanceExponent - 1.0);
        g.distanceGain[static_cast<std::size_t> (end)] = distGain;

        for (int i = -3; i <= 3; ++i)
            for (int j = -3; j <= 3; ++j)
                for (int k = -3; k <= 3; ++k)
                {
                    // The bound |i| + |j| + |k| <= 3 keeps 63 images per end: 1 direct, then 6, 18
                    // and 38 of orders one to three.
                    const int order = std::abs (i) + std::abs (j) + std::abs (k);
                    if (order > 3)
                        continue;
                    const Vec3 image { imageCoordinate (i, W, src.x), imageCoordinate (j, D, src.y),
                                       imageCoordinate (k, H, src.z) };
                    // Only second- and third-order images are jittered; the direct sound and
                    // first-order reflections keep their exact geometric delay.
                    const double jitter = order >= 2 ? arrivalJitterS (i, j, k) : 0.0;

                    for (std::size_t ci = 0; ci < g.capsules.size(); ++ci)
                    {
                        const Capsule& cap = g.capsules[ci];
                        const Vec3 d { image.x - cap.position.x, image.y - cap.position.y, image.z - cap.position.z };
                        const double r = std::hypot (d.x, d.y, d.z);
                        const Vec3 u { d.x / r, d.y / r, d.z / r };
                        const double delta = r - r0;
                        const double n = order;

                        ImagePath p;
                        p.end = end;
                        p.capsule = static_cast<int> (ci);
                        p.order = order;
                        p.ix = i;
                        p.iy = j;
                        p.iz = k;
                        p.distance = r;
                        const double directivity = cap.omni + cap.dipole * dot (u, cap.axis);
                        const double a7 = directivity * distGain * (r0 / r);
                        // a7 is spherical spreading relative to the direct path; a8 adds one
                        // reflectionGain per wall hit.
                        const double a8 = std::pow (g.reflectionGain, n) * a7;
                        p.delay = delta / kC + jitter + (order >= 1 ? g.predelay : 0.0);
                        // The sample delay is always counted at 48 kHz, offset by one sample.
                        p.delaySamples = p.delay * 48000.0 + 1.0;
                        p.endGain = 0.5;
                        // The specular energy (1 - s)^n and the scattered energy Y = 1 - (1 - s)^n
                        // add up to a8^2: s = 0.4 and n = 2 give 0.36 and 0.64.
                        p.specularAmp = std::pow (1.0 - s, n / 2.0) * a8;
                        const double Y = 1.0 - std::pow (1.0 - s, n);
                        p.scatterFraction = Y;
                        p.diffuseAmp = std::sqrt (std::max (Y, 0.0)) * a8;
                        const double air1k = std::pow (10.0, -alpha1k * delta / 20.0);
                        p.airAmp = std::pow (g.reflectionGainAir, n) * a7 * air1k;
                        // Only the extra path delta counts for air absorption, so the nearest
                        // capsule's direct path has ratio 1 and pole 0.
                        p.hfRatio = std::pow (10.0, -alpha8k * delta / 20.0) / air1k;
                        p.pole = poleForHfRatio (p.hfRatio);
                        const double pole = p.pole;
                        // Divides by the low-pass's gain at 1 kHz, so after filtering the path's 1
                        // kHz level equals airAmp.
                        p.amplitude = p.airAmp / ((1.0 - pole) / std::sqrt (1.0 - 2.0 * pole * std::cos (kPi / 24.0) + pole * pole));
                        if (pole == 0.0)
                        {
                            p.crossCorr = 0.0;
                        }
                        else
                        {
                            // Correlation at the pole between the specular rendering and the scattered
                            // one (24-sample delay, four 0.6 allpasses).
                            double cc = 2.0 * std::sqrt ((1.0 - Y) * Y) * std::pow (pole, 24.0);
                            for (int L : decorrelation[std::min<std::size_t> (ci, 1)])
                            {
                                const double pl = std::pow (pole, L);
                                cc *= (pl - 0.6) / (1.0 - 0.6 * pl);
                            }
                            p.crossCorr = cc;
                        }
                        // crossNorm scales the sum of the two renderings back to unit power when
                        // their correlation is crossCorr.
                        p.crossNorm = 1.0 / std::sqrt (1.0 + p.crossCorr);

                        // Order-0 paths go to directPaths, one per end and capsule.
                        if (order == 0)
                        {
                            g.directPaths.push_back (p);
                        }
                        else
                        {
                            // Reflection times exclude the predelay, so windows built on
                            // lastReflectionDelayMs and firstOrder2DelayMs do not move with it.
                            const double relMs = (p.delay - g.predelay) * 1000.0;
                            g.lastReflectionDelayMs = std::max (g.lastReflectionDelayMs, relMs);
                            if (order == 2)
                                g.firstOrder2DelayMs = std::min (g.firstOrder2DelayMs, relMs);
                            g.reflections.push_back (p);
                        }
                    }
                }
    }

    // Culling: paths far below the loudest, or more than 50 dB under the reverberant energy at
    // their arrival.
    double aMax = 0.0;
    for (const auto& p : g.reflections)
        aMax = std::max (aMax, std::abs (p.airAmp));
    // 0.001 of the loudest amplitude is -60 dB.
    const double threshold = 0.001 * aMax;
    for (auto& p : g.reflections)
    {
        const auto e = static_cast<std::size_t> (p.end);
        const double r0 = g.directDistance[e];
        bool culled = std::abs (p.airAmp) < threshold;
        if (! culled)
        {
            // exp (-13.8155 t / T) is the energy of a decay that falls 60 dB in T, since ln (10^6)
            // = 13.8155. The factors 0.001 x 0.01 set the limit 50 dB below it, and the 0.25 below
            // is endGain squared.
            const double reverberant = std::exp (-13.8155 * (p.delay - g.predelay + r0 / kC) / T)
                                       * (g.capsulePower * 0.25 * 4.0 * kPi * kC * r0 * r0 / V)
                                       * g.distanceGain[e] * g.distanceGain[e] * 0.001 * 0.01;
            culled = 0.25 * p.airAmp * p.airAmp < reverberant;
        }
        if (culled)
        {
            // Culled paths stay in the list with the flag set, so the indices and count of
            // reflections do not change.
            p.culled = true;
            ++g.culledCount;
        }
    }

    // Coherence of the two source ends per octave, and the mid and side gains it implies.
    g.sourceLength = distance (g.sourceEnds[0], g.sourceEnds[1]);
    for (int b = 0; b < kWidthBands; ++b)
    {
        // Band b is centred on 125 x 2^b Hz.
        const double c = sourceWidthCoherence (125.0 * std::pow (2.0, b), g.sourceLength);
        const auto bi = static_cast<std::size_t> (b);
        g.widthCoherence[bi] = c;
        // Mid and side powers sum to 1 for c in [-1, 1]: c = 1 gives all mid, and c = 0 gives
        // 0.707 each.
        g.widthMidGain[bi] = std::sqrt ((1.0 + c) * 0.5);
        g.widthSideGain[bi] = std::sqrt (std::max (1.0 - c, 0.0) * 0.5);
    }
    return g;
}
} // namespace qv::rvb::room::design::sb
