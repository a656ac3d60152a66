/*
 * Checks the parameter list that RoomProcessor shows a host against a hand-written table of 82
 * rows giving order, ids, names, version hints, range ends and plain defaults. Further cases check
 * the plain values at normalised 0.5, round trips through the log and square ranges, clamping
 * outside a range, the 6 dB slope steps, labels and default texts, and the band id helper. The
 * table order is the host index order, so any row inserted or moved in the layout breaks every
 * later index.
 */
#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
using qv::room::RoomProcessor;

// One expected parameter, with every value given in plain units rather than normalised.
struct ParamRow
{
    std::string id;
    std::string name;
    float defaultValue;
    float minValue;
    float maxValue;
    int versionHint;
};

// The host's index order, with names, plain defaults, range ends and version hints.
std::vector<ParamRow> expectedRows()
{
    std::vector<ParamRow> rows {
        { "room_width_m", "Width", 6.0f, 2.0f, 20.0f, 1 },
        { "room_depth_m", "Depth", 7.0f, 2.0f, 25.0f, 1 },
        { "room_height_m", "Height", 3.0f, 2.1f, 10.0f, 1 },
        { "decay_s", "Decay", 0.8f, 0.1f, 8.0f, 1 },
        { "low_decay_x", "Low decay", 1.0f, 0.5f, 2.0f, 1 },
        { "surfaces", "Surfaces", 0.0f, 0.0f, 3.0f, 1 },
        { "diffusion_pct", "Diffusion", 40.0f, 0.0f, 100.0f, 1 },
        { "predelay_ms", "Predelay", 0.0f, 0.0f, 250.0f, 1 },
        { "source_x_m", "Source X", -0.324f, -9.7f, 9.7f, 3 },
        { "source_y_m", "Source Y", 5.676f, 0.24f, 24.7f, 3 },
        { "source_height_m", "Source height", 1.5f, 0.3f, 9.7f, 3 },
        { "source_width_m", "Source width", 1.0f, 0.0f, 4.0f, 1 },
        { "listener_x_m", "Listener X", 0.54f, -9.7f, 9.7f, 3 },
        { "listener_y_m", "Listener Y", 2.476f, 0.24f, 24.7f, 3 },
        { "listener_height_m", "Listener height", 1.62f, 0.3f, 9.7f, 3 },
        { "listener_mic", "Listener mic", 0.0f, 0.0f, 1.0f, 1 },
        { "distance_law", "Distance law", 1.0f, 0.0f, 2.0f, 1 },
        { "early_late_db", "Early/Late", 0.0f, -12.0f, 12.0f, 1 },
        { "stereo_pct", "Stereo", 100.0f, 0.0f, 150.0f, 1 },
        { "direct_db", "Direct", -60.0f, -60.0f, 0.0f, 1 },
        { "mix_pct", "Mix", 25.0f, 0.0f, 100.0f, 1 },
        { "output_db", "Output", 0.0f, -24.0f, 12.0f, 1 },
        { "bypass", "Bypass", 0.0f, 0.0f, 1.0f, 1 },
        { "post_eq_on", "EQ on", 1.0f, 0.0f, 1.0f, 1 },
    };
    // Default frequency per EQ band, indexed by band - 1.
    const float freqs[] = { 1000, 1000, 1000, 80, 600, 2000, 5000, 12000 };
    for (int band = 1; band <= 8; ++band)
    {
        const auto id = "post" + std::to_string (band) + "_";
        const auto name = "EQ " + std::to_string (band) + " ";
        // Only bands 1 to 3 default to a Q of 0.7071; the later bands use 0.71.
        const float q = band <= 3 ? 0.7071f : 0.71f;
        rows.push_back ({ id + "on", name + "on", 0.0f, 0.0f, 1.0f, 1 });
        rows.push_back ({ id + "type", name + "type", 0.0f, 0.0f, 5.0f, 1 });
        rows.push_back ({ id + "freq_hz", name + "frequency", freqs[band - 1], 10.0f, 30000.0f, 1 });
        rows.push_back ({ id + "gain_db", name + "gain", 0.0f, -30.0f, 30.0f, 1 });
        rows.push_back ({ id + "q", name + "Q", q, 0.025f, 40.0f, 1 });
        rows.push_back ({ id + "slope_db", name + "slope", 12.0f, 12.0f, 48.0f, 1 });
    }
    // The band bypass rows follow all eight band blocks (indices 72 to 79) rather than sitting
    // inside them, and carry version hint 2. The two predelay rows then take indices 80 and 81.
    for (int band = 1; band <= 8; ++band)
        rows.push_back ({ "post" + std::to_string (band) + "_bypass", "EQ " + std::to_string (band) + " bypass", 0.0f, 0.0f, 1.0f, 2 });
    rows.push_back ({ "predelay_sync", "Predelay sync", 0.0f, 0.0f, 1.0f, 4 });
    rows.push_back ({ "predelay_note", "Predelay (note)", 3.0f, 0.0f, 6.0f, 5 });
    return rows;
}

TEST (ParameterLayout, HostSeesEightyTwoParametersInLayoutOrder)
{
    RoomProcessor processor;
    const auto& params = processor.getParameters();
    const auto rows = expectedRows();
    // Both sizes are asserted because the loop indexes rows by the parameter index. The total is
    // 24 + 8 * 6 + 8 + 2 = 82.
    ASSERT_EQ (params.size(), 82);
    ASSERT_EQ (rows.size(), 82u);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        SCOPED_TRACE (std::to_string (i) + " " + row.id);
        // The cast must succeed before any range is read. A failed ASSERT ends the whole test.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), juce::String (row.id));
        // allParamIds must list the ids in the same order that the host sees.
        EXPECT_EQ (qv::room::allParamIds()[(size_t) i], juce::String (row.id));
        EXPECT_EQ (p->getName (100), juce::String (row.name));
        EXPECT_EQ (p->getVersionHint(), row.versionHint);
        const auto& range = p->getNormalisableRange();
        EXPECT_NEAR (range.start, row.minValue, 1e-6);
        EXPECT_NEAR (range.end, row.maxValue, 1e-6);
        // The normalised default is mapped back to plain before comparison. The tolerance grows
        // with the magnitude: the 12000 Hz default allows ±2.4, and values under 1 allow ±2e-4.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 2e-4 * std::max (1.0f, std::abs (row.defaultValue)));
    }
}

TEST (ParameterLayout, BypassIsIndex22AndTheHostBypass)
{
    RoomProcessor processor;
    const auto& params = processor.getParameters();
    auto* bypass = processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // Index 22 is the "bypass" row of the table.
    EXPECT_EQ (params.indexOf (bypass), 22);
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params.getLast())->getParameterID(), "predelay_note");
}

TEST (ParameterLayout, PlainValueAtNormalisedHalf)
{
    struct Case
    {
        const char* id;
        float expected;
        float tolerance;
    };
    // decay_s expects sqrt (0.1 * 8) because a log range reaches the geometric mean of its ends at
    // 0.5. mix_pct is linear, so it reaches the midpoint 50.
    const Case cases[] = {
        { "room_width_m", 6.3246f, 1e-4f },  // geometric mean of 2 and 20
        { "predelay_ms", 62.5f, 1e-4f },     // 250 * 0.5^2
        { "post1_q", 0.7071f, 1e-4f },
        { "post8_q", 0.7071f, 1e-4f },
        { "decay_s", std::sqrt (0.8f), 1e-4f },
        { "mix_pct", 50.0f, 1e-4f },
    };
    RoomProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = processor.getValueTreeState().getParameter (c.id);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->convertFrom0to1 (0.5f), c.expected, c.tolerance);
    }
}

TEST (ParameterLayout, LogAndSquareRangesInvert)
{
    RoomProcessor processor;
    const struct
    {
        const char* id;
        float plain;
    } cases[] = { { "room_width_m", 2.0f }, { "room_width_m", 20.0f }, { "room_depth_m", 11.0f }, { "predelay_ms", 0.0f },
                  { "predelay_ms", 100.0f }, { "predelay_ms", 250.0f }, { "low_decay_x", 0.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.plain));
        auto* p = processor.getValueTreeState().getParameter (c.id);
        EXPECT_NEAR (p->convertFrom0to1 (p->convertTo0to1 (c.plain)), c.plain, 1e-4f * std::max (1.0f, c.plain));
    }
    // Outside the range normalises to the ends.
    auto* width = processor.getValueTreeState().getParameter ("room_width_m");
    EXPECT_FLOAT_EQ (width->convertTo0to1 (1.0f), 0.0f);
    EXPECT_FLOAT_EQ (width->convertTo0to1 (40.0f), 1.0f);
}

TEST (ParameterLayout, BandSlopeTakesOnlySixDbSteps)
{
    RoomProcessor processor;
    auto* slope = processor.getValueTreeState().getParameter ("post1_slope_db");
    std::set<int> seen;
    // 1001 evenly spaced normalised values are checked, each of which must land on a multiple of
    // 6.
    for (int i = 0; i <= 1000; ++i)
    {
        const float plain = slope->convertFrom0to1 ((float) i / 1000.0f);
        EXPECT_FLOAT_EQ (plain, std::round (plain / 6.0f) * 6.0f);
        seen.insert ((int) plain);
    }
    // Every step from 12 to 48 must be reachable, not just multiples of 6 in general.
    EXPECT_EQ (seen, (std::set<int> { 12, 18, 24, 30, 36, 42, 48 }));
}

TEST (ParameterLayout, LabelsAndFrameworkTexts)
{
    RoomProcessor processor;
    auto& state = processor.getValueTreeState();
    EXPECT_EQ (state.getParameter ("post1_q")->getLabel(), "");
    EXPECT_EQ (state.getParameter ("room_width_m")->getLabel(), "m");
    EXPECT_EQ (state.getParameter ("post2_slope_db")->getLabel(), "dB/oct");
    // These texts come from the defaults: listener_mic 0, distance_law 1, predelay_note 3,
    // post3_type 0.
    EXPECT_EQ (state.getParameter ("listener_mic")->getCurrentValueAsText(), "Near-spaced");
    EXPECT_EQ (state.getParameter ("distance_law")->getCurrentValueAsText(), "Gentle");
    EXPECT_EQ (state.getParameter ("predelay_note")->getCurrentValueAsText(), "1/16");
    EXPECT_EQ (state.getParameter ("post3_type")->getCurrentValueAsText(), "Bell");
}

TEST (ParameterIds, BandParamIdJoinsBandAndField)
{
    EXPECT_EQ (qv::room::bandParamId (4, "freq_hz"), "post4_freq_hz");
    EXPECT_EQ (qv::room::bandParamId (1, "on"), "post1_on");
    EXPECT_EQ (qv::room::bandParamId (8, "bypass"), "post8_bypass");
}
} // namespace
