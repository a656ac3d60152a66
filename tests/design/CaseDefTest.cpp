/*
 * Tests how room settings become a case definition: decay and size classes chosen by thresholds,
 * integer indices turned into names with clamping, a material offset picked by surface name,
 * default values, conversion from engine parameters, and rounding of engine values to fixed
 * decimals. Each test builds parameters, calls one `cp` function and compares fields, with
 * SCOPED_TRACE naming the table row that failed.
 */
#include "design/CaseDef.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace qv::rvb::room::design;

TEST (CaseDef, DecayClasses)
{
    // The rows bracket each boundary: 0.4999 is short but 0.5 is mid, and 1.9999 is mid but 2.0 is
    // long, so each lower bound is inclusive.
    const struct { double decayS; const char* expected; } cases[] {
        { 0.1, "short" }, { 0.4999, "short" }, { 0.5, "mid" }, { 1.9999, "mid" }, { 2.0, "long" }, { 12.0, "long" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.decayS);
        EXPECT_STREQ (cp::decayClassFor (c.decayS), c.expected);
    }
}

TEST (CaseDef, SizeClasses)
{
    // The size class follows the room's volume: 3 x 4 x 2.5 = 30 is small and 5 x 4 x 3 = 60 is
    // medium, while 10 x 19.99 x 3 = 599.7 stays medium and 10 x 20 x 3 = 600 is large.
    const struct { double w, d, h; const char* expected; } cases[] {
        { 3, 4, 2.5, "small" }, { 5, 4, 3, "medium" }, { 6, 7, 3, "medium" }, { 10, 20, 3, "large" }, { 10, 19.99, 3, "medium" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.w << " x " << c.d << " x " << c.h);
        a1::Params p;
        p.widthM = c.w;
        p.depthM = c.d;
        p.heightM = c.h;
        EXPECT_EQ (cp::makeCaseDef (p, 1.0).sizeClass, c.expected);
    }
}

TEST (CaseDef, NamesFromIndicesClampToTheirRange)
{
    // Out-of-range indices clamp to the end of the list: 7 gives the last surface and -1 the
    // first, and mic 5 and law -3 do the same.
    EXPECT_STREQ (cp::surfaceName (7), "treated");
    EXPECT_STREQ (cp::surfaceName (-1), "timber");
    EXPECT_STREQ (cp::surfaceName (2), "masonry");
    EXPECT_STREQ (cp::micName (5), "coincident");
    EXPECT_STREQ (cp::distanceLawName (-3), "physical");
    EXPECT_STREQ (cp::distanceLawName (1), "gentle");
}

TEST (CaseDef, MakeCaseDefFillsNamesClassesAndOffset)
{
    // Only masonry and treated move the material offset, by +0.15 and -0.15; timber and plaster
    // leave it at zero.
    const struct { const char* surface; double offset; } cases[] {
        { "timber", 0.0 }, { "plaster", 0.0 }, { "masonry", 0.15 }, { "treated", -0.15 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.surface);
        a1::Params p;
        p.surface = c.surface;
        p.decayS = 2.0;
        // The second argument is copied to `lowDecayX`, and a decay of 2.0 sits exactly on the
        // long boundary.
        const auto cd = cp::makeCaseDef (p, 1.3);
        EXPECT_EQ (cd.name, "room");
        EXPECT_EQ (cd.kind, "plugin");
        EXPECT_EQ (cd.decayClass, "long");
        EXPECT_EQ (cd.sizeClass, "medium");
        EXPECT_DOUBLE_EQ (cd.materialOffset, c.offset);
        EXPECT_DOUBLE_EQ (cd.lowDecayX, 1.3);
        EXPECT_EQ (cd.params.surface, c.surface);
    }
}

TEST (CaseDef, DefaultsAndConstants)
{
    const cp::CaseDef cd;
    EXPECT_TRUE (cd.name.empty());
    EXPECT_DOUBLE_EQ (cd.lowDecayX, 1.0);
    EXPECT_DOUBLE_EQ (cd.params.widthM, 6.0);
    EXPECT_DOUBLE_EQ (cd.params.listenerZ, 0.55);
    EXPECT_EQ (cd.params.distanceLaw, "gentle");
    // The split frequencies are octave steps from 125 Hz: 2^1.5 gives about 353.6 Hz and 2^4.5
    // about 2828 Hz; the tolerance is half a decibel as an amplitude ratio minus one, about
    // 0.0593.
    EXPECT_DOUBLE_EQ (kBridgeSplitLowHz, 125.0 * std::pow (2.0, 1.5));
    EXPECT_DOUBLE_EQ (kBridgeSplitHighHz, 125.0 * std::pow (2.0, 4.5));
    EXPECT_DOUBLE_EQ (kHalfDbTolerance, std::pow (10.0, 0.025) - 1.0);
}

TEST (CaseDef, FromEngineParams)
{
    // Each row mixes clamped and in-range indices: surface 7 and -1 clamp, mic 5 and law -2 or 9
    // clamp, and each mono flag turns only its own format to mono.
    const struct { int surface, mic, law; bool inMono, outMono; const char *s, *m, *l, *sf, *mf; double offset; } cases[] {
        { 7, 0, 1, false, false, "treated", "near", "gentle", "stereo", "stereo", -0.15 },
        { -1, 5, -2, true, false, "timber", "coincident", "physical", "mono", "stereo", 0.0 },
        { 2, 1, 9, false, true, "masonry", "coincident", "constant", "stereo", "mono", 0.15 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.s);
        qv::room::EngineParams e;
        e.surface = c.surface;
        e.mic = c.mic;
        e.distanceLaw = c.law;
        e.inputMono = c.inMono;
        e.outputMono = c.outMono;
        e.lowDecayX = 1.7;
        e.predelayMs = 12.5;
        e.listenerY = 0.25;
        const auto cd = cp::makeCaseDef (e);
        EXPECT_EQ (cd.params.surface, c.s);
        EXPECT_EQ (cd.params.mic, c.m);
        EXPECT_EQ (cd.params.distanceLaw, c.l);
        EXPECT_EQ (cd.params.sourceFormat, c.sf);
        EXPECT_EQ (cd.params.micFormat, c.mf);
        EXPECT_DOUBLE_EQ (cd.materialOffset, c.offset);
        EXPECT_DOUBLE_EQ (cd.lowDecayX, 1.7);
        EXPECT_DOUBLE_EQ (cd.params.predelayMs, 12.5);
        EXPECT_DOUBLE_EQ (cd.params.listenerY, 0.25);
        EXPECT_EQ (cd.name, "room");
        // The engine's default decay falls in the mid class, whatever the indices.
        EXPECT_EQ (cd.decayClass, "mid");
    }
}

TEST (CaseDef, QuantiseEngineParams)
{
    qv::room::EngineParams e;
    e.predelayMs = 12.3456;
    e.listenerX = 0.123456;
    e.widthM = 6.0004;
    e.depthM = 6.0006;
    e.decayS = 0.80005;
    e.mixPct = 33.335;
    e.surface = 3;
    // Times keep three decimals (12.3456 to 12.346), listener positions five, sizes three (6.0006
    // to 6.001), decay four and mix two; the decay and mix expectations repeat the same rounding
    // so that halfway cases agree. The integer surface passes through unchanged.
    const auto q = cp::quantiseEngineParams (e);
    EXPECT_DOUBLE_EQ (q.predelayMs, 12.346);
    EXPECT_DOUBLE_EQ (q.listenerX, 0.12346);
    EXPECT_DOUBLE_EQ (q.widthM, 6.0);
    EXPECT_DOUBLE_EQ (q.depthM, 6.001);
    EXPECT_DOUBLE_EQ (q.decayS, std::round (0.80005 * 10000.0) / 10000.0);
    EXPECT_DOUBLE_EQ (q.mixPct, std::round (33.335 * 100.0) / 100.0);
    EXPECT_EQ (q.surface, 3);
}

TEST (CaseDef, NaNDecayAndVolumeStillClassify)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN input lands in the top class of each scale.
    EXPECT_STREQ (cp::decayClassFor (nan), "long");
    EXPECT_STREQ (cp::sizeClassFor (nan), "large");
}
} // namespace
