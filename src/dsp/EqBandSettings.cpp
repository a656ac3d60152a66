/*
 * Maps raw parameter values into the EqBandSettings that designBand takes. Switches become true at
 * 0.5 and above, the type index is rounded and clamped to 0..5, and frequency and gain are copied
 * unclamped. Q and slope are adjusted per type.
 */
#include "dsp/EqBandSettings.h"

#include <algorithm>
#include <cmath>

namespace qv::room
{
namespace
{
constexpr double kMinQ = 0.025;
constexpr double kMaxQ = 40.0;

// Nearest integer with ties to even (the current rounding mode's default), as the choice
// parameters round their index.
int nearestIndex (double v) noexcept
{
    if (! std::isfinite (v))
        return 0;
    // The clamp keeps the cast to int within range. Ties go to even, so 2.5 gives 2.
    return static_cast<int> (std::nearbyint (std::clamp (v, -1.0e6, 1.0e6)));
}
} // namespace

double snapSlopeDb (double slopeDb) noexcept
{
    if (std::isnan (slopeDb))
        return 12.0;
    // std::round takes halves away from zero: 45 gives 48 and 20 gives 18. Infinities clamp to 12
    // or 48.
    const double s = 6.0 * std::round (std::clamp (slopeDb, -1.0e6, 1.0e6) / 6.0);
    return std::clamp (s, 12.0, 48.0);
}

EqBandSettings makeEqBandSettings (const EqBandValues& values) noexcept
{
    EqBandSettings band;
    band.on = values.on >= 0.5;
    band.bypass = values.bypass >= 0.5;
    band.mode = 0;
    band.shape = 0.5;
    band.type = std::clamp (nearestIndex (values.type), 0, 5);
    band.frequencyHz = values.frequencyHz;
    band.gainDb = values.gainDb;

    switch (band.type)
    {
        case 0:
            // The peak Q scales by 10^((6 - |gain|) / 40): 1 at 6 dB, about 1.41 at 0 dB, about
            // 0.32 at 26 dB, then is clamped to 0.025..40.
            band.q = std::clamp (values.q * std::pow (10.0, (6.0 - std::abs (values.gainDb)) / 40.0), kMinQ, kMaxQ);
            band.slopeDbPerOct = 12.0;
            break;
        case 3:
        case 4:
            band.q = values.q;
            band.slopeDbPerOct = snapSlopeDb (values.slopeDb);
            break;
        default:
            band.q = values.q;
            band.slopeDbPerOct = 12.0;
            break;
    }
    return band;
}
} // namespace qv::room
