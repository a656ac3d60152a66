/*
 * Computes frequency-dependent reverberation times from air absorption. airAttenuationDb evaluates
 * the atmospheric absorption formula for a given frequency, temperature and humidity.
 * airEnergyCoefficient fixes the conditions at 20 °C and 50 % and converts the result from
 * decibels to a natural-log energy coefficient. decayCurve turns the difference in that
 * coefficient from its 1 kHz value into a decay time anchored at the 1 kHz decay, with an optional
 * low-frequency boost. decayAt adds a power-law tilt, and every result passes through limitDecay.
 */
#include "design/AirAbsorption.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::rvb::room::design
{
namespace
{
// Clamps to [kMinDecayS, kMaxDecayS]; NaN fails both comparisons, so the isnan check sends it to
// the maximum.
double limitDecay (double t)
{
    if (t > kMaxDecayS)
        return kMaxDecayS;
    if (t < kMinDecayS)
        return kMinDecayS;
    if (std::isnan (t))
        return kMaxDecayS;
    return t;
}

double airEnergyCoefficientAt1k()
{
    // The function-local static is computed once, on the first call, and then reused by every
    // decayCurve call.
    static const double m1 = airEnergyCoefficient (1000.0);
    return m1;
}
} // namespace

double airAttenuationDb (double f, double temperatureC, double humidityPct)
{
    // pSat is the saturation pressure ratio and h the water-vapour concentration built from it;
    // frO and frN are the oxygen and nitrogen relaxation frequencies that feed the final sum.
    const double T = temperatureC + 273.15;
    constexpr double T0 = 293.15;
    constexpr double T01 = 273.16;
    const double pSat = std::pow (10.0, -6.8346 * std::pow (T01 / T, 1.261) + 4.6151);
    const double h = humidityPct * pSat;
    const double frO = 24.0 + 40400.0 * h * (0.02 + h) / (0.391 + h);
    const double tr = T / T0;
    const double frN = std::pow (tr, -0.5) * (9.0 + 280.0 * h * std::exp (-4.17 * (std::pow (tr, -1.0 / 3.0) - 1.0)));
    const double f2 = f * f;
    return 8.686 * f2
           * (1.84e-11 * std::sqrt (tr)
              + std::pow (tr, -2.5)
                    * (0.01275 * std::exp (-2239.1 / T) / (frO + f2 / frO)
                       + 0.1068 * std::exp (-3352.0 / T) / (frN + f2 / frN)));
}

double airEnergyCoefficient (double f)
{
    // Dividing by 10·log10(e), about 4.343, converts a decibel attenuation into a natural-log
    // energy coefficient.
    return airAttenuationDb (f, 20.0, 50.0) / (10.0 * std::log10 (std::numbers::e));
}

double decayCurve (double f, double decay1kS, double lowRatio)
{
    // 24.84 = 4 / 0.161: the air term of Sabine's formula.
    const double x = 24.84 * (airEnergyCoefficient (f) - airEnergyCoefficientAt1k()) + 1.0 / decay1kS;
    // At 1 kHz the two air terms cancel, so a 0.8 s input gives back 0.8 s. A non-positive x gives
    // 1e9, which limitDecay cuts to kMaxDecayS.
    double t = x > 0.0 ? 1.0 / x : 1e9;
    if (lowRatio != 1.0)
    {
        // The weight is 1 at 125 Hz (log2 8 / 3), 1/3 at 500 Hz, and 0 at 1 kHz and above. With
        // lowRatio 2, 125 Hz gets twice the time.
        const double g = std::log2 (1000.0 / f) / 3.0;
        const double w = std::clamp (g, 0.0, 1.0);
        t *= std::pow (lowRatio, w);
    }
    return limitDecay (t);
}

double decayAt (double f, double decay1kS, double lowRatio, double tilt)
{
    double t = decayCurve (f, decay1kS, lowRatio);
    if (tilt != 0.0)
        t = limitDecay (t * std::pow (f / 1000.0, tilt));
    return t;
}
} // namespace qv::rvb::room::design
