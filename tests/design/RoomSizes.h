#pragma once

#include "design/CaseDef.h"

// Rooms that design tests walk through as tables: size, decay and surface on the default placement.

namespace qv::rvb::room::design::test
{
struct RoomSize
{
    double widthM, depthM, heightM, decayS;
    const char* surface = "timber";
    double lowDecayX = 1.0;

    /** The case of this room with every other setting at its default. */
    cp::CaseDef caseDef() const
    {
        a1::Params p;
        p.widthM = widthM;
        p.depthM = depthM;
        p.heightM = heightM;
        p.decayS = decayS;
        p.surface = surface;
        return cp::makeCaseDef (p, lowDecayX);
    }
};
} // namespace qv::rvb::room::design::test
