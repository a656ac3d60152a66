/*
 * Works out the plug-in's unit system and region, and turns lengths into text and back. The region
 * comes from an override set on the message thread, or else from the process environment, read
 * once. Readers see the override only through the cached verdict in `overrideIsUs`, so they never
 * take the mutex. The unit system is a process-wide atomic: the first `getUnits` fills it from the
 * preferences file or the region, and `storeUnits` overwrites it later. `formatLength` picks
 * metres or feet and inches from that value, while `parseLength` reads number-and-unit pairs
 * against the units it is given.
 */
#include "plugin/Units.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace qv::room::locale
{
namespace
{
constexpr double kMetresPerInch = 0.0254;
// One factor, so that a huge bare number converts without overflowing on the way.
constexpr double kMetresPerFoot = 12.0 * kMetresPerInch;
constexpr int kUnitsUnread = -1;

// -1 until the first getUnits or storeUnits, then 0 (metric) or 1 (imperial); never reset.
std::atomic<int> processUnits { kUnitsUnread };

// The override is read on any thread (parameter texts), written on the message thread; the
// verdict is kept in an atomic so readers never take the mutex. -1: no override, 0/1: its verdict.
std::atomic<int> overrideIsUs { -1 };
// Guards `overrideRegion` only; the US verdict lives in `overrideIsUs` so `isUsRegion` stays
// lock-free.
std::mutex overrideMutex;
juce::String overrideRegion;

bool isUsCode (const juce::String& region)
{
    return region.trim().equalsIgnoreCase ("US");
}

bool isAsciiDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// The first variable set to a non-empty value decides, as POSIX does for LC_MESSAGES.
juce::String localeNameFromEnvironment()
{
    // An unset variable and one set to an empty string are both skipped, so `LANG` decides only
    // when the other two are absent or empty.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (name); value != nullptr && *value != '\0')
            return juce::String::fromUTF8 (value);

    return {};
}
} // namespace

juce::String regionFromLocaleName (const juce::String& localeName)
{
    // language[_territory][.codeset][@modifier]
    const auto underscore = localeName.indexOfChar ('_');
    if (underscore < 0)
        return {};

    // Everything after the first underscore, e.g. "sr_RS.UTF-8@latin" gives "RS.UTF-8@latin" here
    // and "RS" after the cuts below.
    auto territory = localeName.substring (underscore + 1);
    territory = territory.upToFirstOccurrenceOf (".", false, false)
                    .upToFirstOccurrenceOf ("@", false, false)
                    .trim();

    // A territory with spaces or punctuation inside (such as "U S") gives no region rather than a
    // mangled code.
    if (territory.isEmpty() || ! territory.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"))
        return {};

    return territory.toUpperCase();
}

juce::String systemRegion()
{
    // A function-local static is initialised once, even under concurrent first calls, so
    // environment changes after the first call are never seen.
    static const juce::String region = [] {
        const auto fromLocale = regionFromLocaleName (localeNameFromEnvironment());
        return fromLocale.isNotEmpty() ? fromLocale : juce::String ("US");
    }();
    return region;
}

void setRegionOverride (const juce::String& region)
{
    const std::lock_guard lock (overrideMutex);
    overrideRegion = region;
    // The string is written before the verdict is published, and both happen under the lock, so
    // two overrides set at once cannot leave a verdict that disagrees with the string. " us "
    // counts as US because `isUsCode` trims and ignores case.
    overrideIsUs.store (region.isEmpty() ? -1 : (isUsCode (region) ? 1 : 0), std::memory_order_release);
}

juce::String getRegionOverride()
{
    const std::lock_guard lock (overrideMutex);
    return overrideRegion;
}

bool isUsRegion()
{
    const auto verdict = overrideIsUs.load (std::memory_order_acquire);
    // Any non-negative verdict means an override is set, and it wins over the system region.
    if (verdict >= 0)
        return verdict == 1;

    return isUsCode (systemRegion());
}

juce::File preferencesFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Ulvenmarke")
        .getChildFile ("room.xml");
}

std::optional<Units> readUnitsPreference (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    const auto root = juce::parseXML (file);
    if (root == nullptr)
        return std::nullopt;

    // Only the first `VALUE` child whose name is "units" is looked at: any other `val` there, even
    // with a later valid entry, gives no value.
    for (auto* child : root->getChildWithTagNameIterator ("VALUE"))
    {
        if (child->getStringAttribute ("name") != "units")
            continue;

        const auto value = child->getStringAttribute ("val");
        if (value == "imperial")
            return Units::imperial;
        if (value == "metric")
            return Units::metric;
        return std::nullopt;
    }

    return std::nullopt;
}

Units unitsFromPreferenceOrRegion (const juce::File& file)
{
    if (const auto stored = readUnitsPreference (file))
        return *stored;

    // With no usable stored preference, the region decides: US gives imperial, every other region
    // metric.
    return isUsRegion() ? Units::imperial : Units::metric;
}

Units getUnits()
{
    const auto current = processUnits.load();
    // Values 0 and 1 match the `Units` enumerators, so the cast is direct; -1 means nothing has
    // been resolved yet.
    if (current == 0 || current == 1)
        return static_cast<Units> (current);

    // Two threads may both read the file; the first to publish wins and both return its value.
    const auto resolved = static_cast<int> (unitsFromPreferenceOrRegion (preferencesFile()));
    auto expected = kUnitsUnread;
    if (processUnits.compare_exchange_strong (expected, resolved))
        return static_cast<Units> (resolved);

    // On failure `expected` now holds the value already published, which may also have come from
    // `storeUnits`.
    return static_cast<Units> (expected);
}

void storeUnits (Units units)
{
    // Plain store with no compare, so it replaces whatever `getUnits` resolved and also counts as
    // resolving it.
    processUnits.store (units == Units::imperial ? 1 : 0);
}

const juce::String& feetMark()
{
    static const juce::String mark = juce::String::charToString (static_cast<juce::juce_wchar> (0x2032));
    return mark;
}

const juce::String& inchMark()
{
    static const juce::String mark = juce::String::charToString (static_cast<juce::juce_wchar> (0x2033));
    return mark;
}

juce::String formatFixed (double x, int decimals)
{
    decimals = juce::jlimit (0, 6, decimals);
    double scale = 1.0;
    for (int i = 0; i < decimals; ++i)
        scale *= 10.0;

    // Rounds in scaled integer space, e.g. 2.07 with 2 decimals: scale 100, round(206.99...) =
    // 207, giving "2" and "07" below.
    const double scaled = std::round (x * scale);
    // Beyond 2^53 there are no fractions left to round, and llround would overflow.
    if (! std::isfinite (scaled) || std::abs (scaled) >= 9.0e15)
        return juce::String (x, decimals);

    const auto n = static_cast<long long> (scaled);
    // A result that rounds to zero, such as -0.004 at 2 decimals, has n = 0 and prints "0.00" with
    // no minus sign.
    const auto magnitude = static_cast<unsigned long long> (n < 0 ? -n : n);
    const auto divisor = static_cast<unsigned long long> (scale);

    juce::String text;
    if (n < 0)
        text << "-";
    text << juce::String (static_cast<juce::uint64> (magnitude / divisor));
    if (decimals > 0)
        text << "." << juce::String (static_cast<juce::uint64> (magnitude % divisor)).paddedLeft ('0', decimals);
    return text;
}

juce::String formatLength (float metres, int decimals)
{
    // Under imperial units `decimals` plays no part; the result is always whole inches.
    if (getUnits() == Units::imperial)
        return formatFeetInches (metres);

    return formatFixed (metres, decimals) + " m";
}

juce::String formatFeetInches (double metres)
{
    // Rounds to whole inches first, e.g. 1 m is 39.37 inches, which rounds to 39 and reads 3′ 3″.
    const double inches = std::round (metres / kMetresPerInch);
    // Infinite, NaN or huge inputs fall back to a plain metre text instead of an overflowing cast.
    if (! std::isfinite (inches) || std::abs (inches) >= 9.0e15)
        return juce::String (metres) + " m";

    const auto n = static_cast<long long> (inches);
    const auto magnitude = n < 0 ? -n : n;

    juce::String text;
    if (n < 0)
        text << "-";
    text << juce::String (magnitude / 12) << feetMark() << " " << juce::String (magnitude % 12) << inchMark();
    return text;
}

std::optional<double> parseLength (const juce::String& text, Units units)
{
    auto s = text.trim().toLowerCase();
    if (s.isEmpty())
        return std::nullopt;

    // Prime and double-prime marks and two further typographic quotes are folded into ASCII ' and
    // ", and a doubled apostrophe counts as an inch mark. The folding happens before the unit
    // comparisons below.
    s = s.replace (feetMark(), "'")
            .replace (inchMark(), "\"")
            .replace (juce::String::charToString (static_cast<juce::juce_wchar> (0x2019)), "'")
            .replace (juce::String::charToString (static_cast<juce::juce_wchar> (0x201D)), "\"")
            .replace ("''", "\"");

    auto p = s.getCharPointer();
    const auto skipSpace = [&p] { p = p.findEndOfWhitespace(); };

    double totalM = 0.0;
    bool feet = false, inches = false, metric = false, started = false;

    skipSpace();
    if (p.isEmpty())
        return std::nullopt;

    while (! p.isEmpty())
    {
        // A number: digits and points, a comma counting as a point.
        juce::String number;
        int digits = 0, points = 0;
        // A leading sign is neither digit nor point, so it ends the number with no digits and the
        // whole text is rejected.
        for (;;)
        {
            const auto c = *p;
            if (isAsciiDigit (c))
                ++digits;
            else if (c == '.' || c == ',')
                ++points;
            else
                break;

            number << (c == ',' ? juce::juce_wchar ('.') : c);
            ++p;
        }

        // "1.2.3" has two points and is rejected; "1,5" becomes "1.5".
        if (digits == 0 || points > 1)
            return std::nullopt;

        const double value = number.getDoubleValue();

        skipSpace();
        juce::String unit;
        // The unit runs until the next digit, point or space, so "5'3\"" splits into "'" and then
        // a new number "3" with unit "\"".
        while (! p.isEmpty() && ! isAsciiDigit (*p) && *p != '.' && ! juce::CharacterFunctions::isWhitespace (*p))
            unit << p.getAndAdvance();
        skipSpace();

        if (unit == "'" || unit == "ft" || unit == "feet" || unit == "foot")
        {
            // Feet must come first: any feet after inches or a metric value is rejected, as is a
            // second feet value.
            if (feet || inches || metric)
                return std::nullopt;
            feet = true;
            // For "5' 3\"" this adds 5 × 0.3048 = 1.524 m, then the inch branch adds 3 × 0.0254 =
            // 0.0762 m, giving 1.6002 m.
            totalM += value * kMetresPerFoot;
        }
        else if (unit == "\"" || unit == "in" || unit == "inch" || unit == "inches")
        {
            if (inches || metric)
                return std::nullopt;
            inches = true;
            totalM += value * kMetresPerInch;
        }
        else if (unit == "m" || unit == "cm")
        {
            // Metres or centimetres are accepted only as the first pair; a later feet or inch pair
            // is refused by the `metric` flag, so "150 cm" reads 1.5 m.
            if (started)
                return std::nullopt;
            metric = true;
            // Assigned rather than added, since `started` being false means nothing has been
            // summed yet.
            totalM = unit == "m" ? value : value / 100.0;
        }
        else if (unit.isNotEmpty())
        {
            return std::nullopt;
        }
        else
        {
            // A bare number stands alone.
            if (started || ! p.isEmpty())
                return std::nullopt;
            // Under imperial units "6" means 6 feet, so 1.8288 m; under metric it is 6 m.
            totalM = units == Units::imperial ? value * kMetresPerFoot : value;
        }

        started = true;
    }

    // A number too large for a double reads as infinity and is refused here.
    if (! std::isfinite (totalM))
        return std::nullopt;

    return totalM;
}
} // namespace qv::room::locale
