#pragma once

#include "dsp/BandDesign.h"
#include "dsp/EqBandSettings.h"
#include "plugin/ParameterIds.h"

#include <algorithm>

// The EQ overlay's view of the eight wet-equaliser bands: the cached parameter values of a band,
// the field numbers the overlay passes around and the small rules every part of it shares.
namespace qv::room::ui
{
inline constexpr int kNumBandFields = (int) kBandFields.size();

// Field numbers in the processor's read order (on, type, freq_hz, gain_db, q, slope_db, bypass).
enum BandField : int
{
    fieldOn = 0,
    fieldType = 1,
    fieldFrequency = 2,
    fieldGain = 3,
    fieldQ = 4,
    fieldSlope = 5,
    fieldBypass = 6
};

// One band's parameter values as last read. Compared exactly: any change redraws.
struct BandState
{
    bool on = false;
    bool bypass = false;
    int type = 0; // 0 Bell, 1 Low shelf, 2 High shelf, 3 Low cut, 4 High cut, 5 Notch
    double frequency = 1000.0;
    double gain = 0.0;
    double q = 0.71;
    double slope = 12.0;

    friend bool operator== (const BandState&, const BandState&) = default;
};

// Bell and the shelves have a gain (and a node placed by it); only the cuts have a slope.
inline bool isGainType (int type) noexcept { return type >= 0 && type <= 2; }
inline bool isCutType (int type) noexcept { return type == 3 || type == 4; }

// The plot's and the overlay's upper frequency: min(0.475 x rate, 30 kHz).
inline double plotMaxFrequency (double sampleRate) noexcept
{
    return std::min (qv::room::kMaxBandFrequencyRatio * sampleRate, 30000.0);
}

// The settings the wet equaliser receives for this band: the processor's own rule
// (makeEqBandSettings), so the curve is drawn from what is heard.
inline EqBandSettings settingsOf (const BandState& b) noexcept
{
    EqBandValues v;
    v.on = b.on ? 1.0 : 0.0;
    v.bypass = b.bypass ? 1.0 : 0.0;
    v.type = b.type;
    v.frequencyHz = b.frequency;
    v.gainDb = b.gain;
    v.q = b.q;
    v.slopeDb = b.slope;
    return makeEqBandSettings (v);
}
} // namespace qv::room::ui

namespace qv::room::ui::eq
{
// The slope after `slopeDb` in the cut's step list 12, 18, 24, 30, 36, 48 dB/oct, from 48 back to 12.
double nextSlope (double slopeDb) noexcept;
} // namespace qv::room::ui::eq
