/*
 * Compares two S1Plan values field by field with exact equality. It covers the tail and envelope
 * arrays, tap weights, calibration, and equaliser targets and responses, then the five
 * coefficients of each mid and side equaliser section. Tests use it to show that a cached design
 * gives the plan of an uncached one.
 */
#pragma once

#include "design/S1Plan.h"

#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ (a.calibrationPasses, b.calibrationPasses);
    EXPECT_EQ (a.eqResponseMid, b.eqResponseMid);
    EXPECT_EQ (a.eqResponseSide, b.eqResponseSide);
    for (const auto side : { false, true })
    {
        const auto& x = side ? a.eqSide : a.eqMid;
        const auto& y = side ? b.eqSide : b.eqMid;
        // A size mismatch ends the helper here, so the loop never reads past the shorter list of
        // sections.
        ASSERT_EQ (x.size(), y.size()) << (side ? "side" : "mid");
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            SCOPED_TRACE (std::string (side ? "side" : "mid") + " section " + std::to_string (i));
            EXPECT_EQ (x[i].b0, y[i].b0);
            EXPECT_EQ (x[i].b1, y[i].b1);
            EXPECT_EQ (x[i].b2, y[i].b2);
            EXPECT_EQ (x[i].a1, y[i].a1);
            EXPECT_EQ (x[i].a2, y[i].a2);
        }
    }
}
} // namespace qv::rvb::room::design::test
