/*
 * Builds the room view's visible and spoken texts from a room record and the chosen units. Lengths
 * all pass through lengthText, which uses formatLength with one decimal, while the dimensions line
 * uses its own rounding in metres and locale::formatFeetInches in imperial units. The fixed
 * strings containing non-ASCII characters are decoded from UTF-8 once and kept in function-local
 * statics.
 */
#include "ui/room/RoomTexts.h"

#include "ui/room/RoomDrawing.h"
#include "ui/room/RoomHitTest.h"

#include <cmath>

namespace qv::room::ui
{
namespace
{
juce::String fromUtf8 (const char* text)
{
    // The literals hold UTF-8 bytes, so they are read as UTF-8 rather than passed to juce::String
    // as plain char text.
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Rounded to 0.1 with halves away from zero, then written with one decimal.
juce::String tenths (double metres)
{
    // Rounds before formatting so halves go away from zero: 6.25 becomes 62.5, then 63, written
    // "6.3".
    return locale::formatFixed (std::round (metres * 10.0) / 10.0, 1);
}

const juce::String& sourceTooltip()
{
    // Typographic apostrophes and a no-break space between "100" and "%".
    static const juce::String text = fromUtf8 ("Moves where the room\xe2\x80\x99s reflections come from. Your track\xe2\x80\x99s own pan "
                                               "stays as it is. For full placement, use Mix 100\xc2\xa0% and turn up Direct.");
    return text;
}
} // namespace

const juce::String& textSeparator()
{
    static const juce::String s = fromUtf8 (" \xc2\xb7 ");
    return s;
}

const juce::String& timesSign()
{
    static const juce::String s = fromUtf8 ("\xc3\x97");
    return s;
}

juce::String lengthText (double metres, locale::Units units)
{
    return formatLength (metres, 1, units);
}

juce::String formatDimensions (const RoomSize& room, locale::Units units)
{
    const auto between = " " + timesSign() + " ";
    if (units == locale::Units::imperial)
        return locale::formatFeetInches (room.width) + between + locale::formatFeetInches (room.depth) + between
               + locale::formatFeetInches (room.height);
    // The unit is written once at the end, not after each value.
    return tenths (room.width) + between + tenths (room.depth) + between + tenths (room.height) + " m";
}

juce::String widthLabelText (const RoomSize& room, locale::Units units)
{
    return "Width " + lengthText (room.width, units);
}

juce::String heightLabelText (const RoomSize& room, locale::Units units)
{
    return "Height " + lengthText (room.height, units);
}

juce::String depthLabelText (const RoomSize& room, locale::Units units)
{
    return "Depth " + lengthText (room.depth, units);
}

juce::StringArray captionLines (bool showReflections, int surfaceIndex)
{
    juce::StringArray lines;
    // The spelling of the rays note follows the user's region at the time the captions are built.
    if (showReflections)
        lines.add (locale::isUsRegion() ? "Rays: center-to-center approximation" : "Rays: centre-to-centre approximation");
    // Only the surface with index 3 adds the panels note.
    if (surfaceIndex == 3)
        lines.add ("Panels are illustrative: Surfaces applies one averaged absorption to every surface");
    return lines;
}

juce::String hintText()
{
    return "Drag the walls, the ceiling or the listener";
}

juce::String describeKind (int kind, bool readout, const RoomPreview& room, locale::Units units)
{
    const auto& scene = room.scene;
    switch (kind)
    {
        // The listener readout gives its distance to the source, while its tooltip is just its
        // name.
        case kListener: return readout ? lengthText (room.sourceDistance, units) + " from source" : "Listener";
        case kListenerHeight: return readout ? "Height " + lengthText (scene.listener.z, units) : "Listener";
        case kSource: return readout ? lengthText (room.sourceDistance, units) + " from listener" : sourceTooltip();
        case kSourceHeight: return readout ? "Height " + lengthText (scene.source.z, units) : sourceTooltip();
        // A locked source has the same text as readout and tooltip.
        case kLockedSource: return "Source locked" + textSeparator() + "unlock it in More";
        case kFloor: return readout ? juce::String() : "Click to place the listener here";
        default: return {};
    }
}

juce::String handleValueText (int kind, const RoomPreview& room, locale::Units units, bool sourceLocked)
{
    const auto& scene = room.scene;
    const auto length = [units] (double m) { return lengthText (m, units); };
    const juce::String locked = sourceLocked ? " (locked)" : "";
    switch (kind)
    {
        case kListener:
            // The distance from the open side is the depth minus y, while the source's y is given
            // as its distance from the source wall.
            return "Listener " + length (scene.listener.x) + " from the left wall, " + length (scene.box.depth - scene.listener.y)
                   + " from the open side, " + length (room.sourceDistance) + " from the source";
        case kListenerHeight: return "Listener height " + length (scene.listener.z);
        case kSource:
            // Only the source texts carry the " (locked)" suffix.
            return "Source " + length (scene.source.x) + " from the left wall, " + length (scene.source.y) + " from the source wall"
                   + locked;
        case kSourceHeight: return "Source height " + length (scene.source.z) + locked;
        // Only the right wall has a width text; the left wall falls to the default and gets none.
        case kRightWall: return "Room width " + length (scene.box.width);
        case kCeiling: return "Ceiling height " + length (scene.box.height);
        case kBackWall: return "Room depth " + length (scene.box.depth);
        default: return {};
    }
}
} // namespace qv::room::ui
