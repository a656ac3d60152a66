#pragma once

#include "dsp/EqBandSettings.h"

namespace qv::test
{
// A switched-on equaliser band; `type` is the band-type index, slope in dB per octave.
inline qv::room::EqBandSettings makeBand (int type, double frequencyHz, double gainDb, double q,
                                          double slope = 12.0)
{
    qv::room::EqBandSettings b;
    b.on = true;
    b.type = type;
    b.frequencyHz = frequencyHz;
    b.gainDb = gainDb;
    b.q = q;
    b.slopeDbPerOct = slope;
    return b;
}
} // namespace qv::test
