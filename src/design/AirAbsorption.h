#pragma once

// Air absorption (ISO 9613-1 at the reference pressure) and the room's decay time versus
// frequency. Pure functions; [any] thread.

namespace qv::rvb::room::design
{
inline constexpr double kMinDecayS = 0.05;
inline constexpr double kMaxDecayS = 12.0;

/** Pure-tone atmospheric absorption in dB per metre at frequency f (Hz), temperature (deg C) and
    relative humidity (%). */
double airAttenuationDb (double f, double temperatureC, double humidityPct);

/** Energy attenuation coefficient per metre at 20 deg C and 50 %: the m of Sabine's formula. */
double airEnergyCoefficient (double f);

/** Decay time (s) at f from the 1 kHz decay and the low-frequency ratio, with the air term;
    within 0.05..12 s. */
double decayCurve (double f, double decay1kS, double lowRatio);

/** decayCurve tilted by (f / 1000)^tilt, within 0.05..12 s. A NaN decay reads as the longest. */
double decayAt (double f, double decay1kS, double lowRatio, double tilt);
} // namespace qv::rvb::room::design
