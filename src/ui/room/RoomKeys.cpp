/*
 * Gives the arrow-key step, the step announced to assistive technology and each dimension's
 * limits, all in metres; in imperial units a Shift step is 0.25 × 0.0254 = 0.00635 m.
 */
#include "ui/room/RoomKeys.h"

#include "ui/room/RoomHitTest.h"

namespace qv::room::ui
{
namespace
{
constexpr double kInchM = 0.0254;
} // namespace

double stepFor (locale::Units units, bool shift, bool alt) noexcept
{
    if (units == locale::Units::imperial)
        return shift ? 0.25 * kInchM : (alt ? 6.0 * kInchM : kInchM);
    return shift ? 0.01 : (alt ? 0.5 : 0.1);
}

double accessibleStepFor (locale::Units units) noexcept
{
    return units == locale::Units::imperial ? kInchM : 0.1;
}

juce::Range<double> dimensionLimitsFor (int kind) noexcept
{
    switch (kind)
    {
        case kLeftWall:
        case kRightWall: return { 2.0, 20.0 };
        case kCeiling: return { 2.0999999046325684, 10.0 };
        case kBackWall: return { 2.0, 25.0 };
        default: return {};
    }
}
} // namespace qv::room::ui
