// qv_snapshot: draws the editor into a PNG at its pixel size, without a display.
//
//   qv_snapshot --out FILE.png [--width 825..1650] [--theme verdant|aqua|violet|amber|neutral] [--muted]
//               [--tab room|eq] [--more] [--bypass] [--preset 0..11] [--units metric|imperial]
//               [--region US|GB] [--state FILE] [--set ID=VALUE]... [--ticks N] [--eq-band 1..8]
//
// It runs with a preferences folder of its own (the user's settings are never read or written),
// creates a processor and its editor, applies the options, lets the panel tick and writes the
// picture. --set takes a plain value or a choice's text; --eq-band selects an EQ band (its readout
// card shows). Bad options exit with code 2.

#include "plugin/ParameterIds.h"
#include "plugin/Preferences.h"
#include "plugin/RoomProcessor.h"
#include "plugin/Units.h"
#include "ui/RoomEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

namespace
{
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
    std::vector<std::pair<juce::String, juce::String>> sets;
    int ticks = 3;
    std::optional<int> eqBand;
};

const juce::StringArray kThemes { "verdant", "aqua", "violet", "amber", "neutral" };

std::optional<int> wholeNumber (const juce::String& text, int lo, int hi)
{
    const auto t = text.trim();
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
    if (end == s.c_str() || *end != '\0' || ! std::isfinite (v))
        return std::nullopt;
    return v;
}

// Parses argv into options; a message (and no options) on any problem.
std::optional<Options> parse (int argc, char** argv, juce::String& error)
{
    Options o;
    bool haveOut = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String key (argv[i]);
        const auto value = [&]() -> std::optional<juce::String> {
            if (i + 1 >= argc)
                return std::nullopt;
            return juce::String (argv[++i]);
        };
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
        else if (key == "--out")
        {
            const auto v = value();
            if (! v || ! v->endsWithIgnoreCase (".png"))
                return need ("a FILE.png");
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
            if (! o.state.existsAsFile())
            {
                error = "--state: no such file: " + o.state.getFullPathName();
                return std::nullopt;
            }
        }
        else if (key == "--set")
        {
            const auto v = value();
            if (! v || ! v->containsChar ('=') || v->upToFirstOccurrenceOf ("=", false, false).isEmpty())
                return need ("ID=VALUE");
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
        else if (key == "--ticks")
        {
            const auto v = value();
            const auto n = v ? wholeNumber (*v, 0, 10000) : std::nullopt;
            if (! n)
                return need ("a whole number of ticks from 0 to 10000");
            o.ticks = *n;
        }
        else
        {
            error = "unknown option " + key;
            return std::nullopt;
        }
    }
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
                 "                   [--set ID=VALUE]... [--ticks N] [--eq-band 1..8]\n";
    return 2;
}

int run (const Options& o)
{
    using namespace qv::room;
    auto& prefs = RoomPreferences::instance();
    prefs.setTheme (o.theme);
    prefs.setMuted (o.muted);
    prefs.setUnits (o.units);
    prefs.setEditorWidth (o.width);
    locale::setRegionOverride (o.region);

    RoomProcessor processor;
    if (o.state != juce::File())
    {
        juce::MemoryBlock bytes;
        if (! o.state.loadFileAsData (bytes) || bytes.isEmpty())
        {
            std::cerr << "error: cannot read " << o.state.getFullPathName() << "\n";
            return 1;
        }
        processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }

    std::unique_ptr<RoomEditor> editor (dynamic_cast<RoomEditor*> (processor.createEditor()));
    auto& panel = editor->getPanel();
    auto& bridge = panel.getBridge();
    if (o.preset)
        bridge.loadFactoryPreset (*o.preset);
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
        panel.getEqOverlay().refresh();
        panel.getEqOverlay().selectBand (*o.eqBand - 1);
    }

    for (int i = 0; i < o.ticks; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        panel.timerCallback();
    }

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    o.out.deleteFile();
    {
        juce::FileOutputStream stream (o.out);
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        {
            std::cerr << "error: cannot write " << o.out.getFullPathName() << "\n";
            return 1;
        }
    }

    std::cout << "wrote " << o.out.getFullPathName() << " " << image.getWidth() << " x " << image.getHeight()
              << " (theme " << kThemes[o.theme] << (o.muted ? " muted" : "") << ", tab " << (o.tab == 1 ? "eq" : "room")
              << (o.more ? ", more" : "") << (o.bypass ? ", bypass" : "")
              << (o.preset ? ", preset " + std::to_string (*o.preset) : std::string())
              << ", units " << (o.units == locale::Units::imperial ? "imperial" : "metric") << ", region " << o.region
              << ", ticks " << o.ticks << ")\n";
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
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
    {
        std::cerr << "error: cannot create a temporary folder\n";
        return 1;
    }
    setenv ("XDG_CONFIG_HOME", home, 1);

    int result = 1;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = run (*options);
    }
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
