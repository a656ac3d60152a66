#pragma once

#include "plugin/Units.h"
#include "ui/room/RoomPreview.h"

#include <juce_core/juce_core.h>

// Every text the room view writes itself, built from a room record: the dimension line, the wall
// labels, the captions, the hint, the drag readouts and tooltips of the hit kinds, and the spoken
// values of the keyboard handles. Lengths follow the units; regional words follow the user's region
// (decided when the text is built). Message thread.
namespace qv::room::ui
{
// " · " and "×", made once.
const juce::String& textSeparator();
const juce::String& timesSign();

// A length as the labels and handles write it: feet and inches, or one decimal and " m".
juce::String lengthText (double metres, locale::Units);

// "6.0 × 7.0 × 3.0 m" (each value first rounded to 0.1, halves away from zero) or
// "19′ 8″ × 23′ 0″ × 9′ 10″".
juce::String formatDimensions (const RoomSize&, locale::Units);

// "Width 6.0 m", "Height 3.0 m", "Depth 7.0 m".
juce::String widthLabelText (const RoomSize&, locale::Units);
juce::String heightLabelText (const RoomSize&, locale::Units);
juce::String depthLabelText (const RoomSize&, locale::Units);

// The captions at the bottom right, bottom line first: the rays note while reflections show, the
// panels note on the treated surface (index 3).
juce::StringArray captionLines (bool showReflections, int surfaceIndex);

juce::String hintText();

// The drag readout (readout true) or the tooltip (readout false) of a hit kind; empty for kinds
// without one.
juce::String describeKind (int kind, bool readout, const RoomPreview&, locale::Units);

// The spoken value of the handle target of a kind (1, 2, 3, 4, 7, 8, 9); empty for other kinds.
juce::String handleValueText (int kind, const RoomPreview&, locale::Units, bool sourceLocked);
} // namespace qv::room::ui
