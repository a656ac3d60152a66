#pragma once

#include "design/S1Plan.h"

#include <gtest/gtest.h>

namespace qv::rvb::room::design::test
{
/** Expects two plans' energy model, tap weights and equaliser targets to match bit for bit. */
inline void expectSamePlan (const cp::S1Plan& a, const cp::S1Plan& b)
{
    EXPECT_EQ (a.tapBandTail, b.tapBandTail);
    EXPECT_EQ (a.sceneTailEnergy, b.sceneTailEnergy);
    EXPECT_EQ (a.earlyCovers, b.earlyCovers);
    EXPECT_EQ (a.tapWeight, b.tapWeight);
    EXPECT_EQ (a.bandCalibration, b.bandCalibration);
    EXPECT_EQ (a.bandEnvelope, b.bandEnvelope);
    EXPECT_EQ (a.eqTargetMid, b.eqTargetMid);
    EXPECT_EQ (a.eqTargetSide, b.eqTargetSide);
    EXPECT_EQ (a.bridgeEnergy, b.bridgeEnergy);
}
} // namespace qv::rvb::room::design::test
