/*
 * Converts presets to and from a value tree and decides which names and values are acceptable.
 * makePresetTree writes the header properties and one PARAM child per value in ascending id order.
 * parsePresetTree checks the header and then each child's id, uniqueness and number, using
 * parseWholeNumber and acceptValue. Finally it requires every parameter covered by the state
 * version except bypass. isValidPresetName guards both the saved names and the loaded ones.
 */
#include "plugin/PresetTree.h"

#include "plugin/ParameterIds.h"

#include <cfloat>
#include <cmath>
#include <locale>
#include <set>
#include <sstream>

namespace qv::room
{
namespace
{
constexpr int kMaxNameChars = 80;

const juce::Result& unsupported()
{
    // The result is built once and returned by reference; every caller copies it into its own
    // result.
    static const auto r = juce::Result::fail ("Unsupported or incomplete QV Room preset.");
    return r;
}

juce::Result badValues()
{
    return juce::Result::fail ("Preset contains missing, duplicate or invalid parameter values.");
}

bool isReservedDeviceName (const juce::String& name)
{
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;

    // Only four-character stems are checked here: "COM1" and "LPT9" are reserved, "COM0" and
    // "COMX" are not.
    if (stem.length() != 4 || ! (stem.startsWith ("COM") || stem.startsWith ("LPT")))
        return false;

    const auto last = stem[3];
    return (last >= '1' && last <= '9') || last == 0x00b9 || last == 0x00b2 || last == 0x00b3;
}

// Reads the whole text as one number in the classic locale; preset files must not depend on the
// user's locale or accept trailing junk.
bool parseWholeNumber (const juce::String& text, double& out)
{
    // The character filter rejects text such as "1.5x" before parsing.
    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
        return false;

    std::istringstream stream (text.toStdString());
    stream.imbue (std::locale::classic());
    double v = 0.0;
    stream >> v;
    if (stream.fail())
        return false;
    // peek sets eof only when nothing follows the number: "2.5" passes, while "1-2" reads 1, then
    // sees '-' and is refused.
    stream.peek();
    if (! stream.eof())
        return false;

    out = v;
    return true;
}

bool isDiscrete (const juce::RangedAudioParameter& p)
{
    return dynamic_cast<const juce::AudioParameterBool*> (&p) != nullptr
        || dynamic_cast<const juce::AudioParameterChoice*> (&p) != nullptr
        || dynamic_cast<const juce::AudioParameterInt*> (&p) != nullptr;
}

// The value a parameter of this kind and range could hold, as float. The range test is done on the
// float: a range start such as 2.1 is not exact in binary, and its written text reads back as a
// double just below the float start although it is that very float.
bool acceptValue (const juce::RangedAudioParameter& p, double v, float& out)
{
    // Values outside the float range are refused before the cast, whose result would otherwise be
    // undefined.
    if (! std::isfinite (v) || v < -static_cast<double> (FLT_MAX) || v > static_cast<double> (FLT_MAX))
        return false;

    const auto f = static_cast<float> (v);
    const auto& range = p.getNormalisableRange();
    if (! (range.start <= f && f <= range.end))
        return false;

    // When the range has a step, a value more than 1e-4 from its snapped legal value is refused.
    if (std::abs (static_cast<double> (range.snapToLegalValue (f)) - v) > 1.0e-4)
        return false;

    // Bool, choice and int parameters also need a whole number, so 3.5 fails for them even when
    // the range allows it.
    if (isDiscrete (p) && v != std::trunc (v))
        return false;

    out = f;
    return true;
}
} // namespace

juce::ValueTree makePresetTree (const UserPreset& preset)
{
    juce::ValueTree tree (kPresetTreeType);
    tree.setProperty ("version", kPresetFormatVersion, nullptr);
    tree.setProperty ("stateVersion", kPresetStateVersion, nullptr);
    tree.setProperty ("name", preset.name, nullptr);

    for (const auto& [id, value] : preset.values)
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", static_cast<double> (value), nullptr);
        tree.appendChild (param, nullptr);
    }
    return tree;
}

juce::Result parsePresetTree (const juce::ValueTree& tree,
                              juce::AudioProcessorValueTreeState& state,
                              UserPreset& preset)
{
    // The version is compared as text, so "01" or " 1" is unsupported.
    if (! tree.hasType (kPresetTreeType) || tree.getProperty ("version").toString() != "1")
        return unsupported();

    const auto stateVersionText = tree.getProperty ("stateVersion").toString().trim();
    // At most four digits keeps getIntValue far from overflow.
    if (stateVersionText.isEmpty() || stateVersionText.length() > 4
        || ! stateVersionText.containsOnly ("0123456789"))
        return unsupported();

    const auto stateVersion = stateVersionText.getIntValue();
    if (stateVersion < kPresetStateVersion)
        return unsupported();
    if (stateVersion > kPresetStateVersion)
        return juce::Result::fail ("This preset was saved by a newer version of QV Room.");

    const auto name = tree.getProperty ("name").toString();
    if (! isValidPresetName (name))
        return juce::Result::fail ("Invalid preset name.");

    std::map<juce::String, float> values;
    for (const auto& child : tree)
    {
        if (! child.hasType ("PARAM"))
            return badValues();

        const auto id = child.getProperty ("id").toString();
        // Bypass is never part of a preset, so an id naming it is treated as unknown.
        auto* param = id == ids::kBypass ? nullptr : state.getParameter (id);
        if (param == nullptr || values.count (id) != 0 || ! child.hasProperty ("value"))
            return badValues();

        double number = 0.0;
        float value = 0.0f;
        if (! parseWholeNumber (child.getProperty ("value").toString().trim(), number)
            || ! acceptValue (*param, number, value))
            return badValues();

        values.emplace (id, value);
    }

    // The state version equals kPresetStateVersion here, so only parameters with a higher version
    // hint may be absent.
    for (auto* p : state.processor.getParameters())
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (p);
        if (withId == nullptr || withId->paramID == ids::kBypass
            || withId->getVersionHint() > stateVersion)
            continue;
        if (values.count (withId->paramID) == 0)
            return badValues();
    }

    preset.name = name;
    preset.values = std::move (values);
    return juce::Result::ok();
}

bool isValidPresetName (const juce::String& name)
{
    // Leading or trailing whitespace fails, so "Hall " is refused.
    if (name.isEmpty() || name.length() > kMaxNameChars || name.trim() != name)
        return false;

    if (name == "." || name == ".." || name.endsWith ("."))
        return false;

    // createLegalFileName must leave the name unchanged, and the characters listed here are
    // refused explicitly as well.
    if (juce::File::createLegalFileName (name) != name || name.containsAnyOf ("/\\:<>\"|?*"))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 0x20 || c == 0x7f)
            return false;
    }

    return ! isReservedDeviceName (name);
}
} // namespace qv::room
