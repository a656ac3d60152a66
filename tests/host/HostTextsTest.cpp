// Parameter texts as a host shows them from the built bundle, in metres and in feet and inches.
// The plug-in reads its unit system and region once per process, so each locale runs in a fresh
// copy of this program with its own environment (user folder, preferences file, LANG).

#include "TestHost.h"
#include "support/ChildTestRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>


namespace
{
using namespace qv::testhost;

// Checks the texts a host shows for parameter values in three locales, each run in a child copy of
// this program. When the variable named here is absent, the test makes a temporary home for each
// Column, writes an imperial-units preferences file for imperialPref only, and reruns itself with
// that home, a LANG and the column name. The child sees the variable and runs checkTexts for its
// column. checkTexts converts plain values with Mapping, asks the host for each text, and bisects
// every threshold down to adjacent floats.
constexpr const char* kLocaleVariable = "QV_HOST_TEXTS_LOCALE";

// The locales a child can run in, and the column of the tables below that each one checks.
enum Column
{
    // Each value is an index into kColumnNames and into every three-text array below, so these
    // orders must match.
    metricGb,    // LANG en_GB, no preferences: metres, "Centre"
    imperialUs,  // LANG en_US, no preferences: the region picks feet and inches, "Center"
    imperialPref // LANG en_GB, preferences say imperial: feet and inches, still "Centre"
};
const char* const kColumnNames[] = { "metric-GB", "imperial-US", "imperial-pref-GB" };

// The parameter's plain-to-normalised mapping, in double precision.
struct Mapping
{
    // Aggregate-initialised as kind, min, max and an optional skew; the default skew of 1 gives a
    // plain linear range.
    enum Kind { linear, log, square } kind;
    double min, max, skew = 1.0;

    // Inverse of plain(). For example, decay 0.8 in 0.1..8 gives log 8 / log 80 ≈ 0.475. The
    // square case clamps a negative plain to 0 before taking the root.
    double normalised (double plain) const
    {
        switch (kind)
        {
            case log: return std::log (plain / min) / std::log (max / min);
            case square: return std::sqrt (std::max (plain, 0.0) / max);
            case linear: break;
        }
        return std::pow ((plain - min) / (max - min), skew);
    }

    // Turns a normalised t back into a plain value. Log interpolates geometrically, square gives
    // max·t², and linear raises t to 1/skew, so predelay at t = 0.5 gives 62.5 ms.
    double plain (double t) const
    {
        switch (kind)
        {
            case log: return min * std::pow (max / min, t);
            case square: return max * t * t;
            case linear: break;
        }
        return min + (max - min) * std::pow (t, 1.0 / skew);
    }
};

// Holds only the ids the rows in checkTexts use, because at() there throws for any other id.
const std::map<std::string, Mapping>& mappings()
{
    static const std::map<std::string, Mapping> m {
        { "room_width_m", { Mapping::log, 2, 20 } },
        { "room_height_m", { Mapping::log, 2.1, 10 } },
        { "decay_s", { Mapping::log, 0.1, 8 } },
        { "low_decay_x", { Mapping::log, 0.5, 2 } },
        { "diffusion_pct", { Mapping::linear, 0, 100 } },
        { "predelay_ms", { Mapping::square, 0, 250 } },
        { "source_x_m", { Mapping::linear, -9.7, 9.7 } },
        { "source_y_m", { Mapping::linear, 0.24, 24.7 } },
        { "source_width_m", { Mapping::linear, 0, 4 } },
        { "listener_x_m", { Mapping::linear, -9.7, 9.7 } },
        { "early_late_db", { Mapping::linear, -12, 12 } },
        { "direct_db", { Mapping::linear, -60, 0 } },
        { "output_db", { Mapping::linear, -24, 12 } },
        { "post3_freq_hz", { Mapping::linear, 10, 30000, 0.25 } },
        { "post3_gain_db", { Mapping::linear, -30, 30 } },
        { "post3_q", { Mapping::linear, 0.025, 40, std::log (0.5) / std::log ((0.7071 - 0.025) / (40.0 - 0.025)) } },
        { "post3_slope_db", { Mapping::linear, 12, 48 } },
    };
    return m;
}

// One text per column; nullptr repeats the metric text.
struct TextRow
{
    // Aggregate initialisation leaves unlisted texts null, so a row like { "0.80 s" } expects the
    // same text in all three columns.
    const char* id;
    double plain;
    const char* texts[3];
};

// A threshold: the host's text switches from `below` to `above` at the plain value.
struct ThresholdRow
{
    const char* id;
    double plain;
    const char* below[3];
    const char* above[3];
};

const char* pick (const char* const (&texts)[3], Column column)
{
    return texts[column] != nullptr ? texts[column] : texts[metricGb];
}

void checkTexts (Column column)
{
    std::string error;
    auto plugin = HostedPlugin::load (QV_BUNDLE_PATH, 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;

    const TextRow rows[] = {
        { "room_width_m", 6.0, { "6.00 m", "19′ 8″", "19′ 8″" } },
        { "room_height_m", 3.0, { "3.00 m", "9′ 10″", "9′ 10″" } },
        { "source_x_m", -0.324, { "0.32 m left", "1′ 1″ left", "1′ 1″ left" } },
        { "listener_x_m", 0.54, { "0.54 m right", "1′ 9″ right", "1′ 9″ right" } },
        { "listener_x_m", 0.004, { "Centre", "Center", "Centre" } },
        { "source_y_m", 5.676, { "5.68 m", "18′ 7″", "18′ 7″" } },
        { "source_width_m", 0.005, { "Point" } },
        { "source_width_m", 1.0, { "1.00 m", "3′ 3″", "3′ 3″" } },
        { "decay_s", 0.8, { "0.80 s" } },
        { "decay_s", 2.2, { "2.2 s" } },
        { "low_decay_x", 1.0, { "1.00 x" } },
        { "diffusion_pct", 40.0, { "40 %" } },
        { "predelay_ms", 9.9, { "9.9 ms" } },
        { "predelay_ms", 120.0, { "120 ms" } },
        { "post3_freq_hz", 80.0, { "80 Hz" } },
        { "post3_freq_hz", 12000.0, { "12.0 kHz" } },
        { "post3_gain_db", -12.0, { "-12.0 dB" } },
        { "output_db", 0.0, { "0 dB" } },
        { "direct_db", -60.0, { "Off" } },
        { "early_late_db", -1.5, { "Early +1.5 dB" } },
        { "early_late_db", 3.0, { "Late +3.0 dB" } },
        { "post3_q", 0.7071, { "0.71" } },
        { "post3_slope_db", 24.0, { "24 dB/oct" } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.id) + " = " + std::to_string (row.plain));
        const int index = plugin->findParameter (row.id);
        ASSERT_GE (index, 0);
        // The host receives a float, so the text is checked at the float nearest the plain value.
        const auto t = mappings().at (row.id).normalised (row.plain);
        EXPECT_EQ (plugin->textAt (index, (float) t), pick (row.texts, column));
    }

    // Each plain value is where the text changes; for example, decay shows 0.99 s just below 0.995
    // and 1.0 s from there on.
    const ThresholdRow thresholds[] = {
        { "decay_s", 0.995, { "0.99 s" }, { "1.0 s" } },
        { "predelay_ms", 9.95, { "9.9 ms" }, { "10 ms" } },
        { "post3_freq_hz", 999.5, { "999 Hz" }, { "1.00 kHz" } },
        { "post3_freq_hz", 9995.0, { "9.99 kHz" }, { "10.0 kHz" } },
        { "direct_db", -59.95, { "Off" }, { "-59.9 dB" } },
        { "output_db", 3.45, { "+3.4 dB" }, { "+3.5 dB" } },
        { "early_late_db", 0.05, { "0 dB" }, { "Late +0.1 dB" } },
        { "listener_x_m", 0.005, { "Centre", "Center", "Centre" }, { "0.01 m right", "0′ 0″ right", "0′ 0″ right" } },
        { "source_width_m", 0.01, { "Point" }, { "0.01 m", "0′ 0″", "0′ 0″" } },
    };

    for (const auto& row : thresholds)
    {
        SCOPED_TRACE (std::string (row.id) + " at " + std::to_string (row.plain));
        const int index = plugin->findParameter (row.id);
        ASSERT_GE (index, 0);
        const auto& mapping = mappings().at (row.id);
        const std::string below = pick (row.below, column), above = pick (row.above, column);

        // Bisect the host's normalised floats for the switch of the text.
        const auto delta = 1e-3 * std::max (std::abs (row.plain), 0.01);
        auto lo = (float) mapping.normalised (row.plain - delta);
        auto hi = (float) mapping.normalised (row.plain + delta);
        ASSERT_EQ (plugin->textAt (index, lo), below);
        ASSERT_EQ (plugin->textAt (index, hi), above);
        // nextafter toward 2 gives the next float above lo, so the loop stops when lo and hi are
        // adjacent floats. Because every midpoint must show one of the two texts, the text
        // switches exactly once inside the bracket.
        while (std::nextafter (lo, 2.0f) < hi)
        {
            const auto mid = lo + (hi - lo) * 0.5f;
            const auto text = plugin->textAt (index, mid);
            ASSERT_TRUE (text == below || text == above) << text;
            (text == below ? lo : hi) = mid;
        }
        // hi is the first float that shows the upper text. Mapped back to plain it must lie within
        // 2e-6 of the threshold, scaled by the value when the value is above 1.
        EXPECT_NEAR (mapping.plain (hi), row.plain, 2e-6 * std::max (std::abs (row.plain), 1.0));
    }
}

int runInLocale (Column column, const std::filesystem::path& home)
{
    // LC_ALL and LC_MESSAGES are set empty because a non-empty value would override LANG.
    // XDG_CONFIG_HOME points inside the temporary home, beside HOME. The parent expects the child
    // to return 0.
    return qv::test::runTestInChild ("HostTexts.InMetresAndInFeetAndInches",
                                     { { "HOME", home.string() },
                                       { "XDG_CONFIG_HOME", (home / ".config").string() },
                                       { "LANG", column == imperialUs ? "en_US.UTF-8" : "en_GB.UTF-8" },
                                       { "LC_ALL", "" },
                                       { "LC_MESSAGES", "" },
                                       { kLocaleVariable, kColumnNames[column] } });
}

TEST (HostTexts, InMetresAndInFeetAndInches)
{
    // In a child, only the column named by the variable runs, and an unknown name fails the child.
    if (const char* locale = std::getenv (kLocaleVariable))
    {
        for (int column = 0; column < 3; ++column)
            if (std::string (locale) == kColumnNames[column])
                return checkTexts ((Column) column);
        FAIL() << "unknown locale " << locale;
    }

    for (const auto column : { metricGb, imperialUs, imperialPref })
    {
        SCOPED_TRACE (kColumnNames[column]);
        // The process id and the column name keep each child's home apart from other runs.
        const auto home = std::filesystem::temp_directory_path() / ("qv-host-texts-" + std::to_string (::getpid()) + "-" + kColumnNames[column]);
        std::filesystem::create_directories (home / ".config" / "Ulvenmarke");
        // Only imperialPref gets a preferences file, which asks for imperial units under a GB
        // locale.
        if (column == imperialPref)
            std::ofstream (home / ".config" / "Ulvenmarke" / "room.xml")
                << "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"units\" val=\"imperial\"/>\n</PROPERTIES>\n";

        EXPECT_EQ (runInLocale (column, home), 0) << "the child's own output names the failing rows";
        std::filesystem::remove_all (home);
    }
}
} // namespace
