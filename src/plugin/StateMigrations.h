#pragma once

// Reading and migrating the "PARAMETERS" tree of saved states older than the current version.
// Every function works on a tree only (no processor) and is safe on any thread.

#include <juce_data_structures/juce_data_structures.h>

namespace qv::room
{
// The "value" of the first "PARAM" child whose "id" equals id, as a double; fallback when there is
// no such child (or it has no "value"). [any]
double readStateParam (const juce::ValueTree& parameters, const juce::String& id, double fallback);

// The same for the band parameter bandParamId (band, field); wasPresent tells whether such a child
// exists. [any]
double readStateBandParam (const juce::ValueTree& parameters, int band, const juce::String& field,
                           double fallback, bool& wasPresent);

// Versions 1 and 2 stored positions as 0..1 under "source_x" .. "listener_z": a copy with those
// children renamed to the metre ids and their values converted with the room's dimensions. [any]
juce::ValueTree migratePositionParams (const juce::ValueTree& parameters);

// Versions 1 to 4: a copy with predelay_note moved to the current note list (one higher), and
// bands 1-3 reset to the current defaults when they still hold the former tone-band defaults.
// Edited bands are kept, with one line to the framework's logger. [any]
juce::ValueTree migrateEqParams (const juce::ValueTree& parameters);
} // namespace qv::room
