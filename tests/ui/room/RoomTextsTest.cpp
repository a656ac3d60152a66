// The room view's own texts as tables: the dimension line and labels in both unit systems, the
// captions in both regions, the readouts and tooltips of every hit kind, and the spoken values of
// the seven handles.

#include "support/UiTestSupport.h"

#include "ui/room/RoomHitTest.h"
#include "ui/room/RoomTexts.h"

#include <gtest/gtest.h>

namespace
{
using namespace qv::room::ui;
using qv::room::locale::Units;

// juce::String's plain const char* constructor is meant for ASCII, so the byte-escaped multi-byte
// literals in the tables go through CharPointer_UTF8 to compare as the same characters the
// formatters return.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// A 6 x 7 x 3 m room, the listener at (2.5, 4.0, 1.2) m and the source at (3.2, 1.1, 1.5) m.
RoomPreview sampleRoom()
{
    RoomPreview p;
    p.scene.box = qv::rvb::room::design::makeRoomBox (6.0, 7.0, 3.0);
    p.scene.listener = { 2.5, 4.0, 1.2 };
    p.scene.source = { 3.2, 1.1, 1.5 };
    // The distance is derived from the two points rather than set, so readouts and spoken values
    // agree with the geometry: the offset (0.7, -2.9, 0.3) gives sqrt (8.99), about 2.998 m, which
    // shows as 3.0 m.
    p.sourceDistance = length (p.scene.source - p.scene.listener);
    return p;
}

TEST (RoomTexts, DimensionLineAndLengths)
{
    qv::test::PreferencesSandbox sandbox;
    // The third row holds a float-widened 2.1 (2.0999999046325684) as its height, which must still
    // show as 2.1 at one decimal.
    const struct
    {
        RoomSize room;
        Units units;
        const char* text;
    } lines[] = {
        { { 6.0, 7.0, 3.0 }, Units::metric, "6.0 \xc3\x97 7.0 \xc3\x97 3.0 m" },
        { { 6.0, 7.0, 3.0 }, Units::imperial, "19\xe2\x80\xb2 8\xe2\x80\xb3 \xc3\x97 23\xe2\x80\xb2 0\xe2\x80\xb3 \xc3\x97 9\xe2\x80\xb2 10\xe2\x80\xb3" },
        { { 6.25, 2.05, 2.0999999046325684 }, Units::metric, "6.3 \xc3\x97 2.1 \xc3\x97 2.1 m" }, // halves away from zero
        { { 20.0, 25.0, 10.0 }, Units::metric, "20.0 \xc3\x97 25.0 \xc3\x97 10.0 m" },
    };
    for (const auto& l : lines)
        EXPECT_EQ (formatDimensions (l.room, l.units), utf8 (l.text));

    // The expected texts follow rounding to whole inches before splitting into feet: 0.2 m is 7.87
    // in, so 0 ft 8 in; 5.791 m is 227.99 in, rounding to 228 in, so the carry gives 19 ft 0 in
    // rather than 18 ft 12 in; -0.3 m is -11.81 in, rounding to -12 in, so -1 ft 0 in.
    const struct
    {
        double metres;
        Units units;
        const char* text;
    } lengths[] = {
        { 0.2, Units::imperial, "0\xe2\x80\xb2 8\xe2\x80\xb3" },   { 3.6576, Units::imperial, "12\xe2\x80\xb2 0\xe2\x80\xb3" },
        { 5.791, Units::imperial, "19\xe2\x80\xb2 0\xe2\x80\xb3" }, { -0.3, Units::imperial, "-1\xe2\x80\xb2 0\xe2\x80\xb3" },
        { 3.0, Units::metric, "3.0 m" },                           { 2.1, Units::metric, "2.1 m" },
    };
    for (const auto& l : lengths)
        EXPECT_EQ (lengthText (l.metres, l.units), utf8 (l.text)) << l.metres;

    EXPECT_TRUE (lengthText (-0.3, Units::imperial).startsWith ("-"));
    EXPECT_EQ (widthLabelText ({ 6.0, 7.0, 3.0 }, Units::metric), "Width 6.0 m");
    EXPECT_EQ (heightLabelText ({ 6.0, 7.0, 3.0 }, Units::metric), "Height 3.0 m");
    EXPECT_EQ (depthLabelText ({ 6.0, 7.0, 3.0 }, Units::imperial), utf8 ("Depth 23\xe2\x80\xb2 0\xe2\x80\xb3"));
}

TEST (RoomTexts, CaptionsFollowTheRegionNotTheUnits)
{
    // The rays line appears only when the first argument is true, spelled center or centre by
    // region; in the cases shown the panels line appears only when the second argument is 3.
    const juce::String panels = "Panels are illustrative: Surfaces applies one averaged absorption to every surface";
    {
        // The braces end the US sandbox before the GB one is built, so the two never exist at the
        // same time.
        qv::test::PreferencesSandbox us ("US");
        EXPECT_EQ (captionLines (true, 0), juce::StringArray ("Rays: center-to-center approximation"));
        EXPECT_EQ (captionLines (true, 3), juce::StringArray ("Rays: center-to-center approximation", panels));
    }
    qv::test::PreferencesSandbox gb ("GB");
    EXPECT_EQ (captionLines (true, 1), juce::StringArray ("Rays: centre-to-centre approximation"));
    EXPECT_EQ (captionLines (false, 3), juce::StringArray (panels));
    EXPECT_TRUE (captionLines (false, 2).isEmpty());
    EXPECT_EQ (hintText(), "Drag the walls, the ceiling or the listener");
}

TEST (RoomTexts, ReadoutsAndTooltipsOfEveryHitKind)
{
    qv::test::PreferencesSandbox sandbox;
    const auto room = sampleRoom();
    const auto distance = lengthText (room.sourceDistance, Units::metric);
    const auto source = utf8 ("Moves where the room\xe2\x80\x99s reflections come from. Your track\xe2\x80\x99s own pan stays as it is. "
                              "For full placement, use Mix 100\xc2\xa0% and turn up Direct.");
    const auto locked = utf8 ("Source locked \xc2\xb7 unlock it in More");
    // Each row pairs the readout (second argument true) with the tooltip (false): the walls give
    // empty texts both ways, the floor only a tooltip, and 11, outside the named kinds, gives
    // empty texts.
    const struct
    {
        int kind;
        juce::String readout, tooltip;
    } rows[] = {
        { kNothing, "", "" },
        { kListener, distance + " from source", "Listener" },
        { kListenerHeight, "Height 1.2 m", "Listener" },
        { kSource, distance + " from listener", source },
        { kSourceHeight, "Height 1.5 m", source },
        { kLockedSource, locked, locked },
        { kLeftWall, "", "" },
        { kRightWall, "", "" },
        { kCeiling, "", "" },
        { kBackWall, "", "" },
        { kFloor, "", "Click to place the listener here" },
        { 11, "", "" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.kind);
        EXPECT_EQ (describeKind (r.kind, true, room, Units::metric), r.readout);
        EXPECT_EQ (describeKind (r.kind, false, room, Units::metric), r.tooltip);
    }
    EXPECT_EQ (distance, "3.0 m");
    // 1.2 m is 47.24 in, rounding to 47 in, which is 3 ft 11 in.
    EXPECT_EQ (describeKind (kListenerHeight, true, room, Units::imperial), utf8 ("Height 3\xe2\x80\xb2 11\xe2\x80\xb3"));
}

TEST (RoomTexts, SpokenValuesOfTheSevenHandles)
{
    qv::test::PreferencesSandbox sandbox;
    const auto room = sampleRoom();
    // From the open side means depth minus y (7.0 - 4.0 = 3.0 m), while from the source wall is y
    // itself (1.1 m); in these rows the locked flag adds its suffix only to source kinds, and the
    // floor has no spoken value.
    const struct
    {
        int kind;
        bool locked;
        Units units;
        const char* text;
    } rows[] = {
        { kListener, false, Units::metric, "Listener 2.5 m from the left wall, 3.0 m from the open side, 3.0 m from the source" },
        { kListenerHeight, false, Units::metric, "Listener height 1.2 m" },
        { kSource, false, Units::metric, "Source 3.2 m from the left wall, 1.1 m from the source wall" },
        { kSource, true, Units::metric, "Source 3.2 m from the left wall, 1.1 m from the source wall (locked)" },
        { kSourceHeight, false, Units::metric, "Source height 1.5 m" },
        { kSourceHeight, true, Units::metric, "Source height 1.5 m (locked)" },
        { kRightWall, false, Units::metric, "Room width 6.0 m" },
        { kCeiling, false, Units::metric, "Ceiling height 3.0 m" },
        { kBackWall, false, Units::metric, "Room depth 7.0 m" },
        { kRightWall, false, Units::imperial, "Room width 19\xe2\x80\xb2 8\xe2\x80\xb3" },
        { kListenerHeight, true, Units::imperial, "Listener height 3\xe2\x80\xb2 11\xe2\x80\xb3" },
        { kFloor, false, Units::metric, "" },
    };
    // The imperial width row is 6.0 m = 236.22 in, rounding to 236 in, which is 19 ft 8 in.
    for (const auto& r : rows)
        EXPECT_EQ (handleValueText (r.kind, room, r.units, r.locked), utf8 (r.text)) << r.kind;
}
} // namespace
