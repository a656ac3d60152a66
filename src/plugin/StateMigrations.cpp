/*
 * Reads single values from a saved "PARAMETERS" tree and rewrites older trees into the current
 * layout. Each lookup is a linear scan for the first "PARAM" child with a matching "id". Both
 * migrations work on a deep copy and return it, so the caller's tree is left unchanged. One
 * renames the 0..1 position children to metre ids and converts them using the stored room size.
 * The other shifts the predelay note and resets EQ bands 1-3 to the current defaults, but only
 * when all three still hold the former defaults.
 */
#include "plugin/StateMigrations.h"

#include "design/PositionMaps.h"
#include "plugin/BlockSettings.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace qv::room
{
namespace
{
const juce::Identifier kParamType { "PARAM" };
const juce::Identifier kIdProperty { "id" };
const juce::Identifier kValueProperty { "value" };

// Returns the first match, or an invalid tree when none exists; callers test isValid.
juce::ValueTree findParam (const juce::ValueTree& parameters, const juce::String& id)
{
    for (const auto& child : parameters)
        if (child.hasType (kParamType) && child.getProperty (kIdProperty).toString() == id)
            return child;

    return {};
}

// Nearest integer with ties to even, independent of the FPU rounding mode.
double roundHalfEven (double x)
{
    // std::round takes halves away from zero whatever the FPU mode; exact halves are instead
    // halved, rounded and doubled: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
    const double r = std::round (x);

    if (std::abs (x - std::trunc (x)) == 0.5)
        return 2.0 * std::round (x / 2.0);

    return r;
}

struct PositionRename
{
    const char* oldId;
    const char* newId;
    double (*toMetres) (double unit, double dimensionM);
    int dimension; // 0 width, 1 depth, 2 height
};

// A legacy band equals its stored form when every field matches; a missing field counts as its
// legacy value. Fields are tested in this order and the test stops at the first mismatch.
bool bandMatchesLegacy (const juce::ValueTree& parameters, int band, bool& anyPresent)
{
    // Bands are numbered 1 to 3, so band - 1 indexes the legacy table.
    const auto& legacy = kLegacyToneBands[(size_t) band - 1];
    bool present = false;

    // Each read records whether its field exists; because the test stops at the first mismatch,
    // later fields are not read and do not count toward presence.
    const auto read = [&] (const char* field, double legacyValue) {
        bool here = false;
        const double v = readStateBandParam (parameters, band, field, legacyValue, here);
        present = present || here;
        return v;
    };

    const bool matches = [&] {
        if ((read (ids::kBandOn, legacy.on ? 1.0 : 0.0) >= 0.5) != legacy.on)
            return false;
        if (roundHalfEven (read (ids::kBandType, legacy.type)) != legacy.type)
            return false;
        const double freq = legacy.frequencyHz, gain = legacy.gainDb, q = legacy.q, slope = legacy.slopeDb;
        // Frequency and Q allow a relative 0.01% (0.1 Hz at 1000 Hz), gain and slope an absolute
        // 0.001; the negated comparison makes a NaN value a mismatch.
        if (! (std::abs (read (ids::kBandFreqHz, freq) - freq) <= freq * 0.0001))
            return false;
        if (! (std::abs (read (ids::kBandGainDb, gain) - gain) <= 0.001))
            return false;
        if (! (std::abs (read (ids::kBandQ, q) - q) <= q * 0.0001))
            return false;
        if (! (std::abs (read (ids::kBandSlopeDb, slope) - slope) <= 0.001))
            return false;
        // A bypassed band never matches; a missing bypass field reads as 0.
        return read (ids::kBandBypass, 0.0) < 0.5;
    }();

    // Only ever raised, so it gathers presence over all three bands.
    anyPresent = anyPresent || present;
    return matches;
}

void writeIfPresent (juce::ValueTree& parameters, int band, const char* field, double value)
{
    // Only existing children are rewritten; a missing field is not added.
    auto child = findParam (parameters, bandParamId (band, field));

    if (child.isValid())
        child.setProperty (kValueProperty, value, nullptr);
}
} // namespace

double readStateParam (const juce::ValueTree& parameters, const juce::String& id, double fallback)
{
    const auto child = findParam (parameters, id);
    // A child without a value property also yields fallback.
    return child.isValid() ? static_cast<double> (child.getProperty (kValueProperty, fallback)) : fallback;
}

double readStateBandParam (const juce::ValueTree& parameters, int band, const juce::String& field,
                           double fallback, bool& wasPresent)
{
    const auto child = findParam (parameters, bandParamId (band, field));
    wasPresent = child.isValid();
    return wasPresent ? static_cast<double> (child.getProperty (kValueProperty, fallback)) : fallback;
}

juce::ValueTree migratePositionParams (const juce::ValueTree& parameters)
{
    namespace design = qv::rvb::room::design;
    auto out = parameters.createCopy();

    // Read from the copy, with 6, 7 and 3 m when a dimension is missing; the renames below never
    // touch these ids.
    const double dimensions[] = { readStateParam (out, ids::kRoomWidthM, 6.0),
                                  readStateParam (out, ids::kRoomDepthM, 7.0),
                                  readStateParam (out, ids::kRoomHeightM, 3.0) };

    static constexpr PositionRename renames[] = {
        { "source_x", ids::kSourceXM, design::unitToPositionX, 0 },
        { "source_y", ids::kSourceYM, design::unitToPositionY, 1 },
        { "source_z", ids::kSourceHeightM, design::unitToPositionZ, 2 },
        { "listener_x", ids::kListenerXM, design::unitToPositionX, 0 },
        { "listener_y", ids::kListenerYM, design::unitToPositionY, 1 },
        { "listener_z", ids::kListenerHeightM, design::unitToPositionZ, 2 },
    };

    for (const auto& r : renames)
    {
        auto child = findParam (out, r.oldId);

        if (! child.isValid())
            continue;

        // A position child without a value converts from 0.5.
        const double unit = child.getProperty (kValueProperty, 0.5);
        // Renamed in place, so the child keeps its position among its siblings.
        child.setProperty (kIdProperty, juce::String (r.newId), nullptr);
        child.setProperty (kValueProperty, r.toMetres (unit, dimensions[r.dimension]), nullptr);
    }

    return out;
}

juce::ValueTree migrateEqParams (const juce::ValueTree& parameters)
{
    auto out = parameters.createCopy();

    // The note list gained "1/64" at its start.
    if (auto note = findParam (out, ids::kPredelayNote); note.isValid())
    {
        // Rounding to even and adding one moves each old index up by one: stored 2 becomes 3,
        // anything past 6 stays at 6, and a note without a value counts as 2.
        const double stored = note.getProperty (kValueProperty, 2.0);
        note.setProperty (kValueProperty, std::clamp (roundHalfEven (stored) + 1.0, 0.0, 6.0), nullptr);
    }

    bool anyPresent = false;
    bool allLegacy = true;

    // The band test comes first in the && so that each band is checked and counted for presence,
    // even after an earlier mismatch.
    for (int band = 1; band <= 3; ++band)
        allLegacy = bandMatchesLegacy (out, band, anyPresent) && allLegacy;

    // A tree without any band children needs neither a reset nor a log line.
    if (! anyPresent)
        return out;

    // A reset happens only when all three bands match, so a single edited band keeps all three as
    // stored.
    if (allLegacy)
    {
        for (int band = 1; band <= 3; ++band)
        {
            const auto& d = kEqBandDefaults[(size_t) band - 1];
            writeIfPresent (out, band, ids::kBandOn, d.on ? 1.0 : 0.0);
            writeIfPresent (out, band, ids::kBandType, d.type);
            writeIfPresent (out, band, ids::kBandFreqHz, d.frequencyHz);
            writeIfPresent (out, band, ids::kBandGainDb, d.gainDb);
            writeIfPresent (out, band, ids::kBandQ, d.q);
            writeIfPresent (out, band, ids::kBandSlopeDb, d.slopeDb);
            writeIfPresent (out, band, ids::kBandBypass, 0.0);
        }
    }
    else
    {
        juce::Logger::writeToLog ("QV Room: an older session's EQ bands 1-3 were edited, so they load unchanged; "
                                  "the room's tone now also sounds ahead of the EQ (D84).");
    }

    return out;
}
} // namespace qv::room
