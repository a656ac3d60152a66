// qv_snapshot: draws the editor into a PNG at its pixel size, without a display.
//
//   qv_snapshot --out FILE.png [--width 825..1650] [--theme verdant|aqua|violet|amber|neutral] [--muted]
//               [--tab room|eq] [--more] [--bypass] [--preset 0..11] [--units metric|imperial]
//               [--region US|GB] [--state FILE] [--user-preset NAME] [--set ID=VALUE]... [--ticks N]
//               [--settings] [--settings-width 260..600] [--help-overlay] [--offer] [--tour 0..5]
//               [--meters IN_DB,OUT_DB] [--eq-band 1..8] [--reflections on|off]
//
// It runs with a preferences folder of its own (the user's settings are never read or written),
// creates a processor and its editor, applies the options, lets the panel tick and writes the
// picture. --set takes a plain value or a choice's text. --user-preset saves the settings (after
// --preset, before --set) as a user preset of that name in the tool's own preset folder and makes it
// current, so that --set then edits it. --settings opens the settings popover
// (--settings-width draws it wider, its right edge in place, to show fewer chip rows),
// --help-overlay the help card, --offer the quick-tour invitation, --tour the tour at a step; they
// open after the ticks, since a panel without a window closes the offer and the tour on its tick.
// --eq-band selects an EQ band (its readout card shows). --reflections sets the "show reflections"
// preference (off unless given). The editor builds the room's surface textures in the background;
// the picture waits for the shown look's. Bad options exit with code 2.

#include "plugin/ParameterIds.h"
#include "plugin/Preferences.h"
#include "plugin/PresetSaver.h"
#include "plugin/PresetTree.h"
#include "plugin/RoomProcessor.h"
#include "plugin/Units.h"
#include "ui/RoomEditor.h"
#include "ui/room/SurfaceLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

namespace
{
// Defaults when an option is absent: width 1100, theme index 2 (violet in kThemes), metric units,
// region GB, 3 ticks, no state file.
struct Options
{
    juce::File out;
    int width = 1100;
    int theme = 2;
    bool muted = false;
    int tab = 0;
    bool more = false;
    bool bypass = false;
    std::optional<int> preset;
    qv::room::locale::Units units = qv::room::locale::Units::metric;
    juce::String region = "GB";
    juce::File state;
    juce::String userPreset;
    std::vector<std::pair<juce::String, juce::String>> sets;
    int ticks = 3;
    bool settings = false;
    int settingsWidth = 0;
    bool help = false;
    bool offer = false;
    std::optional<int> tourStep;
    std::optional<std::pair<float, float>> metersDb; // input and output peaks shown by the meters
    std::optional<int> eqBand;
    bool reflections = false;
};

// A theme's position in this list is the number passed to setTheme and the name printed in the
// summary.
const juce::StringArray kThemes { "verdant", "aqua", "violet", "amber", "neutral" };

std::optional<int> wholeNumber (const juce::String& text, int lo, int hi)
{
    const auto t = text.trim();
    // Only digits and minus signs are allowed, at most 9 characters, so the value fits an int.
    // Surrounding spaces are trimmed away, so " 42 " passes but "12a" fails.
    if (t.isEmpty() || ! t.containsOnly ("-0123456789") || t.length() > 9)
        return std::nullopt;
    const int v = t.getIntValue();
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<float> realNumber (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    const float v = std::strtof (s.c_str(), &end);
    // The whole trimmed text must convert and the result must be finite: "1.5dB" fails on its
    // trailing text, "inf" fails the finiteness test.
    if (end == s.c_str() || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

// Parses argv into options; a message (and no options) on any problem.
std::optional<Options> parse (int argc, char** argv, juce::String& error)
{
    Options o;
    // Tracks --out so that it can appear anywhere and is checked only after every argument has
    // been read.
    bool haveOut = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String key (argv[i]);
        // Consumes the next argument by advancing i, so an option's value is never read again as a
        // key. At the end of argv it returns empty, which each option turns into its message.
        const auto value = [&]() -> std::optional<juce::String> {
            if (i + 1 >= argc)
                return std::nullopt;
            return juce::String (argv[++i]);
        };
        // Stores the message and returns nullopt, which converts to an empty optional<Options> at
        // each return.
        const auto need = [&] (const char* what) {
            error = key + " wants " + what;
            return std::nullopt;
        };

        if (key == "--muted")
            o.muted = true;
        else if (key == "--more")
            o.more = true;
        else if (key == "--bypass")
            o.bypass = true;
        else if (key == "--settings")
            o.settings = true;
        else if (key == "--help-overlay")
            o.help = true;
        else if (key == "--offer")
            o.offer = true;
        else if (key == "--settings-width")
        {
            const auto v = value();
            const auto n = v ? wholeNumber (*v, 260, 600) : std::nullopt;
            if (! n)
                return need ("a whole number of pixels from 260 to 600");
            o.settingsWidth = *n;
            // A width on its own also opens the popover.
            o.settings = true;
        }
        else if (key == "--tour")
        {
            const auto v = value();
            const auto n = v ? wholeNumber (*v, 0, 5) : std::nullopt;
            if (! n)
                return need ("a tour step from 0 to 5");
            o.tourStep = *n;
        }
        else if (key == "--out")
        {
            const auto v = value();
            if (! v || ! v->endsWithIgnoreCase (".png"))
                return need ("a FILE.png");
            // Relative paths are resolved against the working directory.
            o.out = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
            haveOut = true;
        }
        else if (key == "--width")
        {
            const auto v = value();
            const auto n = v ? wholeNumber (*v, 825, 1650) : std::nullopt;
            if (! n)
                return need ("a whole number of pixels from 825 to 1650");
            o.width = *n;
        }
        else if (key == "--theme")
        {
            const auto v = value();
            if (! v || ! kThemes.contains (*v))
                return need ("verdant, aqua, violet, amber or neutral");
            o.theme = kThemes.indexOf (*v);
        }
        else if (key == "--tab")
        {
            const auto v = value();
            if (! v || (*v != "room" && *v != "eq"))
                return need ("room or eq");
            o.tab = *v == "eq" ? 1 : 0;
        }
        else if (key == "--preset")
        {
            const auto v = value();
            const auto n = v ? wholeNumber (*v, 0, 11) : std::nullopt;
            if (! n)
                return need ("a factory preset number from 0 to 11");
            o.preset = *n;
        }
        else if (key == "--units")
        {
            const auto v = value();
            if (! v || (*v != "metric" && *v != "imperial"))
                return need ("metric or imperial");
            o.units = *v == "imperial" ? qv::room::locale::Units::imperial : qv::room::locale::Units::metric;
        }
        else if (key == "--region")
        {
            const auto v = value();
            if (! v || (*v != "US" && *v != "GB"))
                return need ("US or GB");
            o.region = *v;
        }
        else if (key == "--state")
        {
            const auto v = value();
            if (! v)
                return need ("a saved plug-in state FILE");
            o.state = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
            // Existence is checked while parsing. Reading the file and rejecting an empty one
            // happen later, in run.
            if (! o.state.existsAsFile())
            {
                error = "--state: no such file: " + o.state.getFullPathName();
                return std::nullopt;
            }
        }
        else if (key == "--user-preset")
        {
            const auto v = value();
            if (! v || ! qv::room::isValidPresetName (*v))
                return need ("a valid preset NAME");
            o.userPreset = *v;
        }
        else if (key == "--set")
        {
            const auto v = value();
            if (! v || ! v->containsChar ('=') || v->upToFirstOccurrenceOf ("=", false, false).isEmpty())
                return need ("ID=VALUE");
            // Only the first '=' splits the pair: "a=b=c" sets id "a" to the text "b=c", and an
            // empty text is kept for plainValueFor to reject.
            o.sets.emplace_back (v->upToFirstOccurrenceOf ("=", false, false), v->fromFirstOccurrenceOf ("=", false, false));
        }
        else if (key == "--eq-band")
        {
            const auto v = value();
            const auto n = v ? wholeNumber (*v, 1, 8) : std::nullopt;
            if (! n)
                return need ("a band number from 1 to 8");
            o.eqBand = *n;
        }
        else if (key == "--reflections")
        {
            const auto v = value();
            if (! v || (*v != "on" && *v != "off"))
                return need ("on or off");
            o.reflections = *v == "on";
        }
        else if (key == "--ticks")
        {
            const auto v = value();
            const auto n = v ? wholeNumber (*v, 0, 10000) : std::nullopt;
            if (! n)
                return need ("a whole number of ticks from 0 to 10000");
            o.ticks = *n;
        }
        else if (key == "--meters")
        {
            // A missing or unreadable part becomes 99, which fails the 6 dB limit. So "-20"
            // without a comma is refused, and both levels must be given. There is no lower limit.
            const auto v = value().value_or (juce::String());
            const auto in = realNumber (v.upToFirstOccurrenceOf (",", false, false)).value_or (99.0f);
            const auto out = v.containsChar (',') ? realNumber (v.fromFirstOccurrenceOf (",", false, false)).value_or (99.0f)
                                                  : 99.0f;
            if (in > 6.0f || out > 6.0f)
                return need ("two peak levels in dB up to 6, IN_DB,OUT_DB");
            o.metersDb = std::make_pair (in, out);
        }
        else
        {
            error = "unknown option " + key;
            return std::nullopt;
        }
    }
    // --out is the only option that must be given.
    if (! haveOut)
    {
        error = "--out FILE.png is required";
        return std::nullopt;
    }
    return o;
}

// A plain value, a bool word, or the text of one of a choice's items.
std::optional<float> plainValueFor (juce::RangedAudioParameter& p, const juce::String& text)
{
    // A number is tried first, so for a choice "1" selects item 1 rather than an item whose text
    // is "1". Items are then matched ignoring case, and on/off words apply only to bool
    // parameters.
    if (const auto v = realNumber (text))
        return v;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase (text.trim()))
                return (float) i;
        return std::nullopt;
    }
    if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
    {
        if (text.equalsIgnoreCase ("on") || text.equalsIgnoreCase ("true"))
            return 1.0f;
        if (text.equalsIgnoreCase ("off") || text.equalsIgnoreCase ("false"))
            return 0.0f;
    }
    return std::nullopt;
}

int usage (const juce::String& error)
{
    std::cerr << "error: " << error << "\n"
              << "usage: qv_snapshot --out FILE.png [--width 825..1650] [--theme verdant|aqua|violet|amber|neutral]\n"
                 "                   [--muted] [--tab room|eq] [--more] [--bypass] [--preset 0..11]\n"
                 "                   [--units metric|imperial] [--region US|GB] [--state FILE]\n"
                 "                   [--user-preset NAME] [--set ID=VALUE]... [--ticks N] [--settings]\n"
                 "                   [--settings-width 260..600] [--help-overlay] [--offer] [--tour 0..5]\n"
                 "                   [--meters IN_DB,OUT_DB] [--eq-band 1..8] [--reflections on|off]\n";
    // Exit code 2 marks bad options, as opposed to 1 for read or write failures in run.
    return 2;
}

int run (const Options& o)
{
    using namespace qv::room;
    // The preferences are set before the processor and editor are created, so both are built with
    // them already in place.
    auto& prefs = RoomPreferences::instance();
    prefs.setTheme (o.theme);
    prefs.setMuted (o.muted);
    prefs.setUnits (o.units);
    prefs.setEditorWidth (o.width);
    prefs.setShowReflections (o.reflections);
    locale::setRegionOverride (o.region);

    RoomProcessor processor;
    // A default juce::File is the empty path, meaning no --state was given.
    if (o.state != juce::File())
    {
        juce::MemoryBlock bytes;
        if (! o.state.loadFileAsData (bytes) || bytes.isEmpty())
        {
            std::cerr << "error: cannot read " << o.state.getFullPathName() << "\n";
            return 1;
        }
        // The saved state is applied before the editor exists, so the editor is built from it.
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }

    std::unique_ptr<RoomEditor> editor (dynamic_cast<RoomEditor*> (processor.createEditor()));
    auto& panel = editor->getPanel();
    auto& bridge = panel.getBridge();
    // The order follows the options: factory preset, then saving it as the user preset, then each
    // --set, then bypass. So --bypass overrides any --set of the same parameter.
    if (o.preset)
        bridge.loadFactoryPreset (*o.preset);
    if (o.userPreset.isNotEmpty())
    {
        const auto saved = bridge.saveUserPreset (presetFolder(), o.userPreset, false, nullptr);
        if (saved.failed())
        {
            std::cerr << "error: --user-preset " << o.userPreset << ": " << saved.getErrorMessage() << "\n";
            return 1;
        }
    }
    for (const auto& [id, text] : o.sets)
    {
        auto* p = bridge.getParameter (id);
        const auto v = p != nullptr ? plainValueFor (*p, text) : std::nullopt;
        if (! v)
        {
            std::cerr << "error: --set " << id << "=" << text
                      << (p == nullptr ? ": no such parameter" : ": not a value of this parameter") << "\n";
            return 2;
        }
        // The value is a plain value (a number, an item index, or 0/1), not a normalised one.
        bridge.setParameterValue (id, *v);
    }
    if (o.bypass)
        bridge.setParameterValue (ids::kBypass, 1.0f);
    if (o.tab == 1)
        panel.setActiveTab (1);
    if (o.more)
        panel.setMoreOpen (true);
    if (o.eqBand)
    {
        // The overlay is refreshed first, then the 1-based band option is turned into the 0-based
        // index: --eq-band 1 selects 0.
        panel.getEqOverlay().refresh();
        panel.getEqOverlay().selectBand (*o.eqBand - 1);
    }

    // Each tick runs the message loop for about 1 ms and then calls the panel's timer directly,
    // since there is no running timer loop without a window.
    for (int i = 0; i < o.ticks; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        panel.timerCallback();
    }
    // Paints are never blocked by a texture build; the tool waits for the look it shows.
    const int surface = juce::jlimit (0, 3, (int) std::lround (bridge.getParameterValue (ids::kSurfaces)));
    ui::prepareSurfaceTextures (surface);
    panel.getRoomView().getSurfaceLayer().refreshTextureReadiness();

    // dB are turned into gain with -100 dB as silence: -6 dB gives about 0.501.
    if (o.metersDb)
        panel.getKnobStrip().setMeterLevels (juce::Decibels::decibelsToGain (o.metersDb->first, -100.0f),
                                             juce::Decibels::decibelsToGain (o.metersDb->second, -100.0f), false);

    // These overlays open after the ticks because a panel without a window closes the offer and
    // the tour on its tick.
    if (o.settings)
    {
        panel.getHeader().onSettings();
        if (o.settingsWidth > 0)
        {
            auto& settings = panel.getSettings();
            // The left edge moves so the right edge stays put; a width of 400 puts the left edge
            // 400 px left of the right.
            settings.setBounds (settings.getBounds().withLeft (settings.getRight() - o.settingsWidth));
        }
    }
    if (o.help)
        panel.getSettings().onHelp();
    if (o.offer)
    {
        panel.getTourOffer().setVisible (true);
        panel.getTourOffer().toFront (false);
    }
    if (o.tourStep)
    {
        panel.startQuickTour();
        panel.getTour().setStep (*o.tourStep);
    }

    // Captures the editor's full bounds at scale 1, so the picture has the editor's pixel size.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // juce::FileOutputStream writes after any existing content, so an old picture is deleted first
    // to be replaced rather than appended to.
    o.out.deleteFile();
    {
        juce::FileOutputStream stream (o.out);
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        {
            std::cerr << "error: cannot write " << o.out.getFullPathName() << "\n";
            return 1;
        }
    }

    // The summary line echoes the effective options, so a run can be told apart from its output
    // alone.
    std::cout << "wrote " << o.out.getFullPathName() << " " << image.getWidth() << " x " << image.getHeight()
              << " (theme " << kThemes[o.theme] << (o.muted ? " muted" : "") << ", tab " << (o.tab == 1 ? "eq" : "room")
              << (o.more ? ", more" : "") << (o.bypass ? ", bypass" : "")
              << (o.preset ? ", preset " + std::to_string (*o.preset) : std::string())
              << (o.userPreset.isNotEmpty() ? ", user preset " + o.userPreset.toStdString() : std::string())
              << ", units " << (o.units == locale::Units::imperial ? "imperial" : "metric") << ", region " << o.region
              << (o.reflections ? ", reflections" : "")
              << ", ticks " << o.ticks << (o.settings ? ", settings" : "") << (o.help ? ", help" : "")
              << (o.offer ? ", offer" : "") << (o.tourStep ? ", tour step " + std::to_string (*o.tourStep) : std::string())
              << ")\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::String error;
    const auto options = parse (argc, argv, error);
    if (! options)
        return usage (error);

    // A preferences folder of its own, set before anything reads the preferences.
    char pattern[] = "/tmp/qv-snapshot-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable array and not a
    // string literal.
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
    {
        std::cerr << "error: cannot create a temporary folder\n";
        return 1;
    }
    // JUCE 7 finds ~/.config through HOME; XDG_CONFIG_HOME alone does not move it.
    setenv ("HOME", home, 1);
    // Both variables point at the temporary folder so that neither lookup reaches the user's own
    // settings.
    setenv ("XDG_CONFIG_HOME", home, 1);

    // JUCE is initialised inside an inner block so it shuts down before its folder is removed.
    int result = 1;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = run (*options);
    }
    // Removal failures are ignored so they cannot change the exit code from run.
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
