/*
 * Tests the factory preset table and applyFactoryPreset against a real RoomProcessor. rowValues
 * lists a row's id and plain-value pairs, and scramble pushes every parameter to the end opposite
 * its default, so a preset must set or reset each one. expectExact and expectHolds compare
 * read-backs with plain values as far as normalised storage allows, and GestureLog records gesture
 * begins, ends and values sent to the host. The tests cover the table's shape, row 0 matching the
 * defaults, unlisted parameters returning to defaults, out-of-range indices, the mix lock, and
 * gestures only for changed parameters.
 */
#include "plugin/FactoryPresets.h"
#include "plugin/ParameterIds.h"
#include "plugin/PlainValues.h"
#include "plugin/PresetLoader.h"
#include "plugin/RoomProcessor.h"
#include "plugin/StateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace qv::room
{
namespace
{
std::vector<std::pair<const char*, float>> rowValues (const FactoryPreset& r)
{
    // Copied into a vector so rows can be compared with == and trimmed with pop_back. The last
    // pair is the mix.
    const auto values = factoryPresetValues (r);
    return { values.begin(), values.end() };
}

using test::GestureLog;
using test::param;
using test::setPlain;

// The host-visible value a table entry turns into (values are stored normalised by the framework,
// so the plain read-back can differ from the table in the last bits of a lateral position).
float normalisedOf (RoomProcessor& p, const juce::String& id, float plain)
{
    return param (p, id).convertTo0to1 (plain);
}

// The parameter holds the value as closely as its normalised storage allows.
void expectHolds (juce::RangedAudioParameter& parameter, float plain)
{
    SCOPED_TRACE (parameter.paramID);
    // The plain tolerance scales with the range: a 0..100 range allows 1e-4.
    const auto& range = parameter.getNormalisableRange();
    const auto target = parameter.convertTo0to1 (plain);
    EXPECT_NEAR (parameter.getValue(), target, 1.0e-6f);
    EXPECT_NEAR (plainValueOf (parameter), plain, (range.end - range.start) * 1.0e-6f);
}

// How near to `plain` any normalised value within a wide window of the direct mapping reads back:
// 0 when the parameter can hold the value exactly. Independent of the loader's own search (wider).
float nearestHoldableError (const juce::RangedAudioParameter& parameter, float plain)
{
    const float direct = parameter.convertTo0to1 (plain);
    float up = direct, down = direct;
    float best = std::abs (plainValueAt (parameter, direct) - plain);
    // Steps one float at a time both ways from the direct mapping, up to 4096 steps, and stops
    // early once some value reads back exactly. nextafter toward 1 and 0 keeps every probe within
    // 0..1.
    for (int step = 0; step < 4096 && best > 0.0f; ++step)
    {
        up = std::nextafter (up, 1.0f);
        down = std::nextafter (down, 0.0f);
        best = std::min ({ best, std::abs (plainValueAt (parameter, up) - plain), std::abs (plainValueAt (parameter, down) - plain) });
    }
    return best;
}

// The parameter reads back exactly the table value (float compare) wherever a normalised value
// can hold it; elsewhere the nearest value it can hold.
void expectExact (juce::RangedAudioParameter& parameter, float plain)
{
    SCOPED_TRACE (parameter.paramID);
    const float error = nearestHoldableError (parameter, plain);
    // Where the value can be held exactly, the loader must hit it. Otherwise its error must equal
    // the best this narrower search finds, since the loader's own search covers this window.
    if (error == 0.0f)
        EXPECT_EQ (plainValueOf (parameter), plain);
    else
        EXPECT_EQ (std::abs (plainValueOf (parameter) - plain), error) << "value " << plain;
}

// Moves every parameter away from its default, bypass included.
void scramble (RoomProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const auto d = parameter->getDefaultValue();
        // Defaults below 0.5 go to 1 and the rest to 0, so bypass ends on, as the row test
        // expects.
        parameter->setValueNotifyingHost (d < 0.5f ? 1.0f : 0.0f);
    }
}
} // namespace

TEST (FactoryPresets, TableShapeAndNames)
{
    ASSERT_EQ (kFactoryPresets.size(), 12u);
    const char* names[] = { "Wood Room", "Vocal Booth", "Drum Room", "Live Room", "Chamber", "Small Hall",
                            "Wood Room [Insert]", "Vocal Booth [Insert]", "Drum Room [Insert]",
                            "Live Room [Send]", "Chamber [Send]", "Small Hall [Send]" };
    // Rows 6 to 11 repeat rows 0 to 5 with a different mix. factoryPresetName clamps -1 to the
    // first name and 12 to the last.
    const float mixes[] = { 25, 15, 27, 22, 22, 22, 15, 10, 20, 100, 100, 100 };
    for (size_t i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_STREQ (kFactoryPresets[i].name, names[i]);
        EXPECT_EQ (kFactoryPresets[i].mixPct, mixes[i]);
        if (i >= 6)
        {
            auto a = rowValues (kFactoryPresets[i]), b = rowValues (kFactoryPresets[i - 6]);
            a.pop_back(); b.pop_back(); // all but the mix repeat rows 0..5
            EXPECT_EQ (a, b);
        }
    }
    EXPECT_STREQ (factoryPresetName (-1), "Wood Room");
    EXPECT_STREQ (factoryPresetName (12), "Small Hall [Send]");
}

TEST (FactoryPresets, RowZeroIsTheParameterDefaults)
{
    RoomProcessor p;
    for (auto [id, v] : rowValues (kFactoryPresets[0]))
    {
        SCOPED_TRACE (id);
        // Row 0's plain values must map to exactly each parameter's default normalised value.
        EXPECT_EQ (param (p, id).getDefaultValue(), normalisedOf (p, id, v));
    }
}

TEST (FactoryPresets, EachRowSetsItsValuesAndDefaultsTheRest)
{
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (kFactoryPresets[(size_t) i].name);
        RoomProcessor p;
        scramble (p);
        GestureLog log (p);
        // false leaves the mix unlocked, so the row's mix is applied too.
        applyFactoryPreset (p.getValueTreeState(), i, false);

        std::set<juce::String> fromRow;
        for (auto [id, v] : rowValues (kFactoryPresets[(size_t) i]))
        {
            SCOPED_TRACE (id);
            fromRow.insert (id);
            expectExact (param (p, id), v);
            // When the host was sent a value for this parameter, that value must map to the plain
            // value the parameter now holds.
            if (const auto sent = log.sent.find (param (p, id).getParameterIndex()); sent != log.sent.end())
                EXPECT_EQ (plainValueAt (param (p, id), sent->second), plainValueOf (param (p, id))); // what the host was given
        }
        for (auto* parameter : p.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (fromRow.count (ranged->paramID) != 0)
                continue;
            SCOPED_TRACE (ranged->paramID);
            if (ranged->paramID == ids::kBypass)
                EXPECT_EQ (ranged->getValue(), 1.0f); // scrambled on, kept on
            else
                expectHolds (*ranged, ranged->convertFrom0to1 (ranged->getDefaultValue()));
        }
    }
}

TEST (FactoryPresets, IndexOutsideTheTableUsesTheNearestRow)
{
    struct Case { int index; int row; };
    // Indices below 0 clamp to row 0 and indices past 11 clamp to row 11.
    for (auto c : { Case { -1, 0 }, Case { -100, 0 }, Case { 12, 11 }, Case { 1000, 11 } })
    {
        SCOPED_TRACE (c.index);
        RoomProcessor p;
        scramble (p);
        applyFactoryPreset (p.getValueTreeState(), c.index, false);
        for (auto [id, v] : rowValues (kFactoryPresets[(size_t) c.row]))
            expectExact (param (p, id), v);
    }
}

TEST (FactoryPresets, MixLockKeepsTheMix)
{
    for (bool locked : { false, true })
    {
        SCOPED_TRACE (locked);
        RoomProcessor p;
        setPlain (p, ids::kMixPct, 33.0f);
        const auto before = param (p, ids::kMixPct).getValue();
        applyFactoryPreset (p.getValueTreeState(), 9, locked);
        // Row 9's mix of 100 % is normalised 1.0. When locked, the normalised value set for 33 %
        // is kept unchanged.
        EXPECT_EQ (param (p, ids::kMixPct).getValue(), locked ? before : 1.0f); // 100 % unlocked
    }
}

TEST (FactoryPresets, OnlyChangedParametersSeeOneGestureEach)
{
    RoomProcessor p;
    {
        GestureLog log (p);
        // A fresh processor holds the defaults, which equal row 0, so applying row 0 opens no
        // gesture at all.
        applyFactoryPreset (p.getValueTreeState(), 0, false); // fresh: everything already there
        EXPECT_TRUE (log.begins.empty());
        EXPECT_TRUE (log.ends.empty());
    }

    setPlain (p, ids::kLowDecayX, 2.0f);
    setPlain (p, ids::kBypass, 1.0f);
    GestureLog log (p);
    applyFactoryPreset (p.getValueTreeState(), 4, false);
    const auto indexOf = [&] (const char* id) { return param (p, id).getParameterIndex(); };

    // The low decay was moved away from its default, so it changes. Every parameter whose value
    // differs between rows 4 and 0 changes too, since the rest still hold row 0's defaults.
    std::set<int> expected { indexOf (ids::kLowDecayX) };
    const auto& chamber = kFactoryPresets[4];
    const auto& wood = kFactoryPresets[0];
    const auto a = rowValues (chamber), b = rowValues (wood);
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].second != b[k].second)
            expected.insert (indexOf (a[k].first));

    std::set<int> seen;
    for (auto [index, count] : log.begins)
    {
        seen.insert (index);
        EXPECT_EQ (count, 1) << index;
        EXPECT_EQ (log.ends[index], 1) << index;
    }
    EXPECT_EQ (seen, expected);
    // Bypass is not in the row, so it stays on and gets no gesture.
    EXPECT_EQ (log.begins.count (indexOf (ids::kBypass)), 0u);
}
} // namespace qv::room
