#pragma once

#include <cstdint>

namespace qv::room
{
// One wet-equaliser band as the band engine and the EQ overlay see it. Compared by value: the
// equaliser redesigns a band only when its settings differ.
struct EqBandSettings
{
    bool on = false;
    bool bypass = false;      // kept in the curve, not applied
    std::int32_t type = 0;    // 0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut, 5 notch
                              // (the band design also takes 6 band pass, 7 tilt)
    std::int32_t mode = 0;    // channel routing: 0 both, 1 left, 2 right, 3 mid, 4 side
    double frequencyHz = 1000.0;
    double gainDb = 0.0;
    double q = 0.7071;
    double shape = 0.5;       // shelf shape 0..1; 0.5 is the plain shelf
    double slopeDbPerOct = 12.0;

    friend bool operator== (const EqBandSettings&, const EqBandSettings&) = default;
};

// The raw values of one band's parameters, as plain numbers (on and bypass as 0/1).
struct EqBandValues
{
    double on = 0.0;
    double type = 0.0;
    double frequencyHz = 1000.0;
    double gainDb = 0.0;
    double q = 0.7071;
    double slopeDb = 12.0;
    double bypass = 0.0;
};

// [any] Cut slopes are whole 6 dB/oct steps within 12..48 (halves away from zero).
double snapSlopeDb (double slopeDb) noexcept;

// [any] The one rule that turns a band's parameter values into its settings, shared by the
// processor and the EQ overlay: a bell's Q widens with |gain| as 10^((6 - |gain|) / 40) (so its
// bandwidth is unchanged at +-6 dB) within 0.025..40; cuts snap their slope; other types use 12;
// shape is always the plain 0.5, mode always 0. No allocation.
EqBandSettings makeEqBandSettings (const EqBandValues& values) noexcept;
} // namespace qv::room
