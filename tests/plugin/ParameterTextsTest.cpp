#include "TextsTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv::room;
using qv::room::locale::Units;
using qv::room::test::ScopedLocale;
using qv::room::test::utf8;

namespace
{
juce::RangedAudioParameter& parameter (RoomProcessor& processor, const juce::String& id)
{
    auto* p = processor.getValueTreeState().getParameter (id);
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *p;
}

enum class Side
{
    nearest,   // the host's normalised value nearest to the plain value
    atOrAbove, // the smallest normalised value whose plain value is at or above it
    atOrBelow, // the largest normalised value whose plain value is at or below it
    under,     // the largest normalised value whose plain value is below it
    over       // the smallest normalised value whose plain value is above it
};

// A host holds normalised floats, and most plain values have no exact normalised preimage
// (0.995 s on the decay range lies between two). Thresholds are checked at the host values
// that straddle them.
juce::String hostTextAt (RoomProcessor& processor, const juce::String& id, float plain, Side side)
{
    auto& p = parameter (processor, id);
    auto t = p.convertTo0to1 (plain);
    if (side != Side::nearest)
    {
        // Does a normalised value lie on the wanted side of the plain value?
        const auto wanted = [&] (float x) {
            const auto v = p.convertFrom0to1 (x);
            switch (side)
            {
                case Side::atOrAbove: return v >= plain;
                case Side::atOrBelow: return v <= plain;
                case Side::under: return v < plain;
                case Side::over: return v > plain;
                case Side::nearest: break;
            }
            return true;
        };
        // The plain value rises with t, so bisect over the floats between 0 and 1 for the edge of
        // the wanted side: the first wanted t upwards, the last wanted t downwards.
        const bool upwards = side == Side::atOrAbove || side == Side::over;
        float lo = 0.0f, hi = 1.0f;
        while (std::nextafter (lo, 2.0f) < hi)
        {
            const auto mid = lo + (hi - lo) * 0.5f;
            if (wanted (mid) == upwards)
                hi = mid;
            else
                lo = mid;
        }
        t = upwards ? hi : lo;
    }
    return p.getText (t, 1024);
}

// What a host sets when the user types: the plain value behind the normalised result.
float hostTyped (RoomProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto& p = parameter (processor, id);
    return p.convertFrom0to1 (p.getValueForText (text));
}

TEST (ParameterTexts, HostsShowValuesInTheUsersUnits)
{
    RoomProcessor processor;
    const auto M = Units::metric;
    const auto I = Units::imperial;
    const auto band = [] (const char* field) { return bandParamId (3, field); };

    const struct
    {
        juce::String id;
        float value;
        Units units;
        const char* region;
        const char* expected;
        Side side = Side::nearest;
    } cases[] = {
        { ids::kRoomWidthM, 6.0f, M, "GB", "6.00 m" },
        { ids::kRoomWidthM, 6.0f, I, "GB", "19′ 8″" },
        { ids::kRoomHeightM, 3.0f, I, "US", "9′ 10″" },
        { ids::kSourceXM, -0.324f, M, "GB", "0.32 m left" },
        { ids::kListenerXM, 0.54f, I, "US", "1′ 9″ right" },
        { ids::kListenerXM, 0.004f, M, "GB", "Centre" },
        { ids::kSourceXM, 0.004f, I, "US", "Center" },
        { ids::kSourceYM, 5.676f, M, "US", "5.68 m" },
        { ids::kSourceWidthM, 0.005f, M, "GB", "Point" },
        { ids::kSourceWidthM, 1.0f, M, "GB", "1.00 m" },
        { ids::kDecayS, 0.8f, M, "GB", "0.80 s" },
        { ids::kDecayS, 2.2f, M, "GB", "2.2 s" },
        { ids::kDecayS, 0.995f, M, "GB", "1.0 s", Side::atOrAbove },
        { ids::kDecayS, 0.995f, M, "GB", "0.99 s", Side::under },
        { ids::kLowDecayX, 1.0f, M, "GB", "1.00 x" },
        { ids::kDiffusionPct, 40.0f, M, "GB", "40 %" },
        { ids::kPredelayMs, 9.95f, M, "GB", "10 ms", Side::atOrAbove },
        { ids::kPredelayMs, 9.95f, M, "GB", "9.9 ms", Side::under },
        { ids::kPredelayMs, 9.9f, M, "GB", "9.9 ms" },
        { band (ids::kBandFreqHz), 999.5f, M, "GB", "1.00 kHz", Side::atOrAbove },
        { band (ids::kBandFreqHz), 999.5f, M, "GB", "999 Hz", Side::under },
        { band (ids::kBandFreqHz), 9995.0f, M, "GB", "10.0 kHz", Side::atOrAbove },
        { band (ids::kBandFreqHz), 9995.0f, M, "GB", "9.99 kHz", Side::under },
        { band (ids::kBandFreqHz), 80.0f, M, "GB", "80 Hz" },
        { ids::kDirectDb, -59.95f, M, "GB", "Off", Side::atOrBelow },
        { ids::kDirectDb, -59.95f, M, "GB", "-59.9 dB", Side::over },
        { ids::kDirectDb, -60.0f, M, "GB", "Off" },
        { ids::kOutputDb, 3.45f, M, "GB", "+3.5 dB" },
        { band (ids::kBandGainDb), -12.0f, M, "GB", "-12.0 dB" },
        { ids::kEarlyLateDb, -1.5f, M, "GB", "Early +1.5 dB" },
        { ids::kEarlyLateDb, 3.0f, M, "GB", "Late +3.0 dB" },
        { band (ids::kBandQ), 0.7071f, M, "GB", "0.71" },
        { band (ids::kBandSlopeDb), 24.0f, M, "GB", "24 dB/oct" },
        { ids::kStereoPct, 100.0f, M, "GB", "100 %" },
        { ids::kMixPct, 25.0f, M, "GB", "25 %" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id + " = " + juce::String (c.value, 4) + (c.units == I ? ", imperial " : ", metric ") + c.region);
        const ScopedLocale pinned (c.units, c.region);
        EXPECT_EQ (hostTextAt (processor, c.id, c.value, c.side), utf8 (c.expected));
    }
}

TEST (ParameterTexts, TypedTextsSetTheValue)
{
    RoomProcessor processor;
    const auto M = Units::metric;
    const auto I = Units::imperial;
    const struct
    {
        juce::String id;
        const char* text;
        Units units;
        float expected;
        float tolerance;
    } cases[] = {
        { ids::kRoomWidthM, "5' 3\"", M, 2.0f, 0.0f },     // 1.6 m: below the range, clamped
        { ids::kRoomWidthM, "20' 4\"", M, 6.1976f, 1e-4f },
        { ids::kRoomHeightM, "150CM", M, 2.1f, 1e-6f },
        { ids::kSourceHeightM, "1,5 m", I, 1.5f, 1e-5f },
        { ids::kSourceHeightM, "2", M, 2.0f, 1e-5f },
        { ids::kSourceHeightM, "2", I, 0.6096f, 1e-5f },
        { ids::kListenerXM, "left 1.5 m", M, -1.5f, 1e-5f },
        { ids::kListenerXM, "Center", I, 0.0f, 1e-5f },
        { ids::kSourceWidthM, "point", I, 0.0f, 0.0f },
        { ids::kDirectDb, "OFF", M, -60.0f, 0.0f },
        { ids::kEarlyLateDb, "Early +3 dB", M, -3.0f, 1e-5f },
        { bandParamId (2, ids::kBandFreqHz), "2.5 kHz", M, 2500.0f, 0.05f },
        { ids::kDecayS, "-5", M, 0.1f, 1e-6f },              // below a log range: its start
        { ids::kDecayS, "nonsense", M, 0.1f, 1e-6f },
        { ids::kPredelayMs, "-nan", M, 0.0f, 0.0f },
        { ids::kMixPct, "1e999", M, 100.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id + " <- \"" + utf8 (c.text) + "\"" + (c.units == I ? ", imperial" : ", metric"));
        const ScopedLocale pinned (c.units, "GB");
        const auto value = hostTyped (processor, c.id, utf8 (c.text));
        EXPECT_NEAR (value, c.expected, c.tolerance);
    }
}

TEST (ParameterTexts, SurfaceNamesFollowTheRegionWhenTheLayoutIsBuilt)
{
    const struct
    {
        const char* region;
        const char* first;
        const char* second;
    } cases[] = { { "US", "Wood", "Drywall" }, { "GB", "Timber", "Plaster" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.region);
        const ScopedLocale pinned (Units::metric, c.region);
        RoomProcessor processor;
        auto& surfaces = parameter (processor, ids::kSurfaces);
        EXPECT_EQ (surfaces.getText (0.0f, 1024), c.first);
        EXPECT_EQ (surfaces.getText (surfaces.convertTo0to1 (1.0f), 1024), c.second);
        EXPECT_EQ (surfaces.getText (1.0f, 1024), "Treated");
    }
}
} // namespace
