// qv_testhost: loads a VST3 bundle through JUCE's VST3 hosting, without a display.
//
//   qv_testhost info   <bundle>          (classes, buses, programs, parameters)
//   qv_testhost render <bundle> --out FILE.wav [--in FILE.wav | --signal clicks|impulse|sine|noise|silence]
//                      [--rate HZ] [--block N] [--seconds S] [--inputs 1|2] [--outputs 1|2] [--offline 0|1] [--param ID=VALUE]...
//   qv_testhost state  <bundle> [--param ID=VALUE]... [--save FILE]
//   qv_testhost editor <bundle> [--script FILE]      (a real window: needs an X display; script on stdin
//                                                      when no file is given, actions listed in TestHost.h)
//   qv_testhost tail-changes <bundle> [--rate HZ] [--block N] [--offline 0|1] [--signal NAME] [--only TEXT]
//                      [--signal-seconds S] [--change-at S] [--hit-after S] [--out DIR]
//                      when an impulse's tail falls 60 and 90 dB with each room change at 0.3 s (and
//                      untouched); when the change's last design was taken (a late one is waited
//                      for after a real-time render) and, for a change that shortens the room, when
//                      the old tail's scheduled fade ends after it; with --hit-after, the level of a
//                      hit S after the change (after its ramp) against a fresh instance of the new
//                      room, and whether the new room came before it; real time is paced by the
//                      wall clock; DIR gets every render
//
// Parameters are named by the plug-in's id (or the VST3 id in decimal) with a plain value.

#include "TailChanges.h"
#include "TestHost.h"
#include "XAtoms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
using namespace qv::testhost;

int usage()
{
    std::cerr << "usage:\n"
                 "  qv_testhost info   <bundle>\n"
                 "  qv_testhost render <bundle> --out FILE.wav [--in FILE.wav | --signal clicks|impulse|sine|noise|silence]\n"
                 "                     [--rate HZ] [--block N] [--seconds S] [--inputs 1|2] [--outputs 1|2] [--offline 0|1] [--param ID=VALUE]...\n"
                 "  qv_testhost state  <bundle> [--param ID=VALUE]... [--save FILE]\n"
                 "  qv_testhost editor <bundle> [--script FILE]\n"
                 "  qv_testhost tail-changes <bundle> [--rate HZ] [--block N] [--offline 0|1] [--signal NAME] [--only TEXT]\n"
                 "                     [--signal-seconds S] [--change-at S] [--hit-after S] [--out DIR]\n";
    return 2;
}

struct Args
{
    std::string command, bundle;
    RenderOptions render;
    std::string saveFile;
    std::string scriptFile;
    std::string only;
    double signalSeconds = 0.0;
    double changeSeconds = 0.3;
    double hitAfterSeconds = -1.0;
    bool ok = true;
    std::string error;
};

bool parseNumber (const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod (text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

Args parse (int argc, char** argv)
{
    Args a;
    if (argc < 3)
    {
        a.ok = false;
        return a;
    }
    a.command = argv[1];
    a.bundle = argv[2];
    for (int i = 3; i < argc; ++i)
    {
        const std::string key = argv[i];
        if (i + 1 >= argc)
        {
            a.ok = false;
            a.error = "missing value after " + key;
            return a;
        }
        const std::string value = argv[++i];
        double number = 0.0;
        const bool isNumber = parseNumber (value, number);
        if (key == "--out")
            a.render.outputWav = value;
        else if (key == "--in")
            a.render.inputWav = value;
        else if (key == "--signal")
            a.render.signal = value;
        else if (key == "--save")
            a.saveFile = value;
        else if (key == "--script")
            a.scriptFile = value;
        else if (key == "--only")
            a.only = value;
        else if (key == "--signal-seconds" && isNumber)
            a.signalSeconds = number;
        else if (key == "--change-at" && isNumber)
            a.changeSeconds = number;
        else if (key == "--hit-after" && isNumber && number >= 0.0)
            a.hitAfterSeconds = number;
        else if (key == "--rate" && isNumber)
            a.render.sampleRate = number;
        else if (key == "--block" && isNumber)
            a.render.blockSize = (int) number;
        else if (key == "--seconds" && isNumber)
            a.render.seconds = number;
        else if (key == "--inputs" && isNumber)
            a.render.inputChannels = (int) number;
        else if (key == "--outputs" && isNumber)
            a.render.outputChannels = (int) number;
        else if (key == "--offline" && isNumber)
            a.render.offline = number != 0.0;
        else if (key == "--param")
        {
            const auto eq = value.find ('=');
            double plain = 0.0;
            if (eq == std::string::npos || ! parseNumber (value.substr (eq + 1), plain))
            {
                a.ok = false;
                a.error = "--param wants ID=VALUE, got " + value;
                return a;
            }
            a.render.parameters.emplace_back (value.substr (0, eq), plain);
        }
        else
        {
            a.ok = false;
            a.error = "unknown option or bad value: " + key + " " + value;
            return a;
        }
    }
    return a;
}

int info (const Args& a)
{
    std::string error;
    const auto factory = readFactoryInfo (a.bundle, error);
    if (! factory)
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    std::cout << "factory: vendor \"" << factory->vendor << "\" url \"" << factory->url << "\"\n";
    for (const auto& c : factory->classes)
        std::cout << "class: name \"" << c.name << "\" category \"" << c.category << "\" vendor \"" << c.vendor
                  << "\" version \"" << c.version << "\" subcategories \"" << c.subCategories << "\" sdk \""
                  << c.sdkVersion << "\" cid " << c.cid << "\n";

    auto plugin = HostedPlugin::load (a.bundle, 48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    std::cout << "plugin: \"" << plugin->name() << "\" editor " << (plugin->hasEditor() ? "yes" : "no") << "\n";
    for (const auto& b : plugin->buses())
        std::cout << "bus: " << (b.isInput ? "input" : "output") << " \"" << b.name << "\" channels " << b.channels
                  << (b.enabled ? " enabled" : " disabled") << "\n";
    const auto programs = plugin->programs();
    std::cout << "programs: " << programs.size() << "\n";
    for (size_t i = 0; i < programs.size(); ++i)
        std::cout << "program " << i << ": \"" << programs[i] << "\"\n";
    const auto params = plugin->parameters();
    std::cout << "parameters: " << params.size() << "\n";
    for (const auto& p : params)
    {
        std::printf ("param %d: id %s vst %u name \"%s\" label \"%s\" default %.6f \"%s\" range \"%s\" .. \"%s\" steps %d%s%s\n",
                     p.index, p.id.c_str(), p.vstId, p.name.c_str(), p.label.c_str(), (double) p.defaultNormalised,
                     p.defaultText.c_str(), p.minText.c_str(), p.maxText.c_str(), p.numSteps,
                     p.isBypass ? " bypass" : "", p.automatable ? " automatable" : "");
    }
    std::fflush (stdout);
    return 0;
}

int renderCommand (const Args& a)
{
    if (a.render.outputWav.empty())
    {
        std::cerr << "error: render needs --out FILE.wav\n";
        return 2;
    }
    std::string error;
    auto plugin = HostedPlugin::load (a.bundle, a.render.sampleRate, a.render.blockSize, error);
    if (plugin == nullptr)
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    const auto result = render (*plugin, a.render, error);
    if (! result)
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    const auto samples = result->output.empty() ? 0 : result->output[0].size();
    std::cout << "rendered " << samples << " samples x " << result->output.size() << " channels at "
              << a.render.sampleRate << " Hz, block " << a.render.blockSize << ", input peak " << result->inputPeak
              << ", output peak " << result->outputPeak << (result->allFinite ? "" : ", NOT FINITE") << " -> "
              << a.render.outputWav << "\n";
    return result->allFinite ? 0 : 1;
}

int stateCommand (const Args& a)
{
    std::string error;
    auto first = HostedPlugin::load (a.bundle, 48000.0, 512, error);
    if (first == nullptr)
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    for (const auto& [id, value] : a.render.parameters)
        if (! first->setPlain (id, value, error))
        {
            std::cerr << "error: " << error << "\n";
            return 1;
        }
    // One block delivers the changes to the plug-in before its state is taken.
    first->prepare (48000.0, 512);
    std::vector<std::vector<float>> block (2, std::vector<float> (512, 0.0f));
    first->process (block);
    const auto state = first->getState();
    first->release();

    if (! a.saveFile.empty())
    {
        std::ofstream out (a.saveFile, std::ios::binary);
        out.write (reinterpret_cast<const char*> (state.data()), (std::streamsize) state.size());
        if (! out)
        {
            std::cerr << "error: cannot write " << a.saveFile << "\n";
            return 1;
        }
    }

    auto second = HostedPlugin::load (a.bundle, 48000.0, 512, error);
    if (second == nullptr)
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }
    second->setState (state);
    int same = 0;
    const int count = first->numParameters();
    for (int i = 0; i < count; ++i)
    {
        const float a1 = first->getNormalised (i), b1 = second->getNormalised (i);
        if (std::abs (a1 - b1) <= 1.0e-6f)
            ++same;
        else
            std::cout << "differs: parameter " << i << " saved " << a1 << " loaded " << b1 << "\n";
    }
    std::cout << "state: " << state.size() << " bytes, " << same << " of " << count << " parameters restored\n";
    return same == count && count > 0 ? 0 : 1;
}

int editorCommand (const Args& a)
{
    if (a.scriptFile.empty())
        return runEditorScript (a.bundle, std::cin, std::cout);

    std::ifstream script (a.scriptFile);
    if (! script)
    {
        std::cerr << "error: cannot read " << a.scriptFile << "\n";
        return 2;
    }
    return runEditorScript (a.bundle, script, std::cout);
}

// In real time a busy machine can delay a design past the render; it is waited for this long after
// it, so the figures say whether the new room came late or never.
constexpr double kWaitForNewRoomS = 30.0;

// When the change's last design was taken, as the reported tail length shows it, and for a shorter
// room when the old tail's scheduled fade ends.
void printTaken (const TailChange& change, const TailRenderOptions& options, const TailRenderReport& report)
{
    if (! report.showsNewRoom())
    {
        std::printf ("   (the new room reports the old tail length: when it came is not seen)");
        return;
    }
    if (! report.designTakenS)
    {
        if (options.offline)
            std::printf ("   last design not taken");
        else
            std::printf ("   last design not taken, not even in %g s after the render", kWaitForNewRoomS);
        return;
    }
    std::printf ("   last design taken at %.2fs", *report.designTakenS);
    if (*report.designTakenS > change.seconds)
        std::printf (", after the render: the old room rang on");
    else if (change.shortens)
    {
        const double fadeEndS = scheduledFadeEndS (change, options, report);
        std::printf (", scheduled fade ends %.2fs%s", fadeEndS, fadeEndS > change.seconds ? ", after the render" : "");
    }
}

int tailChangesCommand (const Args& a)
{
    TailRenderOptions options;
    options.sampleRate = a.render.sampleRate;
    options.blockSize = a.render.blockSize;
    options.offline = a.render.offline;
    if (a.render.signal != "clicks") // the render default: keep the impulse unless asked
        options.signal = a.render.signal;
    options.signalSeconds = a.signalSeconds;
    options.changeSeconds = a.changeSeconds;
    const auto title = "change at " + std::to_string (options.changeSeconds).substr (0, 4) + " s";
    std::printf ("%-40s %8s %8s   (%g Hz, block %d, %s, %s)\n", title.c_str(), "-60 dB", "-90 dB", options.sampleRate,
                 options.blockSize, options.offline ? "offline" : "real time", options.signal.c_str());
    int failed = 0;
    int row = -1;
    for (const auto& change : standardTailChanges())
    {
        ++row;
        if (! a.only.empty() && change.name.find (a.only) == std::string::npos)
            continue;
        std::string error;
        for (const bool apply : { false, true })
        {
            if (! apply && change.target.empty())
                continue;
            auto run = options;
            run.apply = apply;
            run.waitForNewRoomS = kWaitForNewRoomS;
            TailRenderReport report;
            const auto out = renderTailChange (a.bundle, change, run, error, &report);
            if (! out)
            {
                std::printf ("%-40s error: %s\n", change.name.c_str(), error.c_str());
                ++failed;
                break;
            }
            if (! a.render.outputWav.empty()) // a folder: one file per render
            {
                const auto file = a.render.outputWav + "/change" + std::to_string (row) + (apply ? "" : "-untouched") + ".wav";
                if (! writeWav (file, *out, options.sampleRate, error))
                {
                    std::printf ("%-40s error: %s\n", change.name.c_str(), error.c_str());
                    ++failed;
                }
            }
            const auto end = tailEndOf (*out, options.sampleRate);
            const auto label = apply ? change.name : "  (" + change.name + ": untouched)";
            std::printf ("%-40s %7.2fs %7.2fs", label.c_str(), end.below60S, end.below90S);
            if (options.signal != "impulse")
                std::printf ("   high band peak %.1f dB", highBandPeakDb (*out, options.sampleRate, 8000.0, 0.25));
            if (apply && ! change.target.empty())
                printTaken (change, run, report);
            if (apply && a.hitAfterSeconds >= 0.0)
            {
                auto hit = run;
                hit.hitSeconds = options.changeSeconds + change.rampSeconds + a.hitAfterSeconds;
                auto impulse = run;
                impulse.signal = "impulse";
                impulse.signalSeconds = 0.0;
                TailRenderReport hitReport;
                const auto withHit = renderTailChange (a.bundle, change, hit, error, &hitReport);
                const auto alone = withHit ? renderNewRoom (a.bundle, change, impulse, error) : std::nullopt;
                if (alone)
                {
                    std::printf ("   hit at %.2fs %+.2f dB against a fresh instance", hit.hitSeconds,
                                 hitLevelDb (*withHit, *out, *alone, options.sampleRate, hit.hitSeconds,
                                             std::min (1.0, change.seconds - hit.hitSeconds)));
                    // Only a hit after the new room came rings in it.
                    const auto before = [&] (const TailRenderReport& r) {
                        return r.designTakenS && *r.designTakenS <= hit.hitSeconds - 0.1;
                    };
                    if (report.showsNewRoom() && ! (before (report) && before (hitReport)))
                        std::printf (" (the new room came after the hit: it rang in the room playing)");
                }
                else
                    std::printf ("   hit: %s", error.c_str());
            }
            std::printf ("\n");
            std::fflush (stdout);
        }
    }
    return failed == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const auto args = parse (argc, argv);
    if (args.ok && args.command == "editor")
    {
        // Before JUCE opens its own display connection.
        std::string error;
        if (! qv::xdisplay::internWindowManagerAtoms (error))
        {
            std::cerr << "error: " << error << "\n";
            return 1;
        }
    }
    const Session session;
    if (! args.ok)
    {
        if (! args.error.empty())
            std::cerr << "error: " << args.error << "\n";
        return usage();
    }
    if (args.command == "editor")
        return editorCommand (args);
    if (args.command == "info")
        return info (args);
    if (args.command == "render")
        return renderCommand (args);
    if (args.command == "state")
        return stateCommand (args);
    if (args.command == "tail-changes")
        return tailChangesCommand (args);
    return usage();
}
