#include "EditorChecks.h"
#include "HostedPluginImpl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

namespace juce
{
// JUCE's own event loop step (juce_events): dispatches the next event, asleep until one comes.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace qv::testhost
{
namespace
{
std::vector<std::string> splitWords (const std::string& line)
{
    std::istringstream in (line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back (w);
    return words;
}

bool toInt (const std::string& s, int& out)
{
    char* end = nullptr;
    const long v = std::strtol (s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0')
        return false;
    out = (int) v;
    return true;
}

bool toDouble (const std::string& s, double& out)
{
    char* end = nullptr;
    out = std::strtod (s.c_str(), &end);
    return end != s.c_str() && *end == '\0';
}

// Runs a tool (xdotool, import) to its end. The message loop waits meanwhile unless `liveLoop`:
// then input the tool sends is handled as it arrives. Waiting is the default: each step of real
// input is then handled, with the host's and the plug-in's answers to it, before the next one
// arrives (with the loop running, drags across several runs of xdotool lost steps under load).
bool runTool (juce::StringArray command, std::string& error, bool liveLoop = false)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
    {
        error = "cannot run " + command[0].toStdString();
        return false;
    }
    while (liveLoop && process.isRunning())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    if (process.getExitCode() != 0)
    {
        error = command.joinIntoString (" ").toStdString() + " failed: " + text.trim().toStdString();
        return false;
    }
    return true;
}
constexpr double kSoundRate = 48000.0;
constexpr int kSoundBlock = 512;

// The plug-in's answer to a unit impulse on both channels, `blocks` blocks long.
std::vector<std::vector<float>> impulseResponse (HostedPlugin& plugin, int blocks)
{
    std::vector<std::vector<float>> out (2);
    std::vector<std::vector<float>> block (2, std::vector<float> (kSoundBlock, 0.0f));
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& ch : block)
            std::fill (ch.begin(), ch.end(), 0.0f);
        if (b == 0)
            block[0][0] = block[1][0] = 1.0f;
        plugin.process (block);
        for (size_t c = 0; c < 2; ++c)
            out[c].insert (out[c].end(), block[c].begin(), block[c].end());
    }
    return out;
}

// The same impulse through a fresh instance of the bundle restored from `state`.
std::optional<std::vector<std::vector<float>>> freshImpulseResponse (const std::string& bundlePath,
                                                                    const std::vector<std::uint8_t>& state, int blocks,
                                                                    std::string& error)
{
    auto fresh = HostedPlugin::load (bundlePath, kSoundRate, kSoundBlock, error);
    if (fresh == nullptr)
        return std::nullopt;
    fresh->setState (state);
    fresh->prepare (kSoundRate, kSoundBlock);
    auto out = impulseResponse (*fresh, blocks);
    fresh->release();
    return out;
}

// Energy of the difference relative to the energy of the reference.
double relativeError (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& reference)
{
    double diff = 0.0, energy = 0.0;
    for (size_t c = 0; c < reference.size(); ++c)
        for (size_t i = 0; i < reference[c].size(); ++i)
        {
            const double d = (double) a[c][i] - reference[c][i];
            diff += d * d;
            energy += (double) reference[c][i] * reference[c][i];
        }
    return energy > 0.0 ? diff / energy : (diff > 0.0 ? 1.0 : 0.0);
}
} // namespace

// Counts the change gestures the plug-in opens on each parameter, as the host sees them.
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        if (starting)
            ++begun[index];
    }
    std::map<int, int> begun;
};

// The editor of one hosted instance in a top-level window of its own, as a host shows it.
struct EditorSession
{
    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::size_t heapMark = 0;
    GestureCounter gestures;
    long long tonePosition = 0; // samples of the tone played so far, so it continues across actions

    std::unique_ptr<AutomationRun> automation;

    ~EditorSession()
    {
        automation.reset();
        watchGestures (false);
    }

    void watchGestures (bool on)
    {
        if (plugin == nullptr)
            return;
        for (auto* p : instance().getParameters())
        {
            if (on)
                p->addListener (&gestures);
            else
                p->removeListener (&gestures);
        }
    }
    std::vector<std::uint8_t> markedState;

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // The message loop as a host's event loop runs it, asleep until an event or a timer is due
    // (runDispatchLoopUntil polls every millisecond, which alone costs a few per cent of a core).
    static void idle (int ms)
    {
        struct Deadline final : juce::Timer
        {
            bool due = false;
            void timerCallback() override
            {
                due = true;
                stopTimer();
            }
        } deadline;
        deadline.startTimer (ms);
        while (! deadline.due)
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    // Whether the condition holds now or within `limitMs` of message loop. The default is generous:
    // a loaded machine may take seconds to deliver and paint real input, and a condition that holds
    // returns at once.
    template <typename Condition>
    static bool settles (Condition condition, double limitMs = 30000.0)
    {
        const double end = juce::Time::getMillisecondCounterHiRes() + limitMs;
        for (;;)
        {
            if (condition())
                return true;
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;
            pump (100);
        }
    }

    juce::AudioPluginInstance& instance() { return *plugin->impl->instance; }

    juce::Point<int> position { 30, 30 }; // of the next window, on the screen

    // `settleMs`: the message loop after the window appeared, while the plug-in's window attaches
    // and sizes itself.
    bool open (std::string& error, int settleMs = 250)
    {
        if (editor != nullptr)
            return true;
        editor.reset (instance().createEditorIfNeeded());
        if (editor == nullptr)
        {
            error = "the plug-in made no editor";
            return false;
        }
        editor->setTopLeftPosition (position);
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible (true);
        for (int i = 0; i < 300 && ! (editor->isShowing() && editor->getPeer() != nullptr); ++i)
            pump (10);
        pump (settleMs);
        if (editor->getPeer() == nullptr)
        {
            error = "the editor window did not appear";
            return false;
        }
        return true;
    }

    void close()
    {
        // JUCE 7's XEmbedComponent answers a resize of the plug-in's window with an asynchronous
        // call on itself that nothing cancels: let it run before the window goes.
        if (editor != nullptr)
            pump (100);
        editor.reset();
        pump (50);
    }

    juce::String windowId() const
    {
        return juce::String ((juce::int64) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle());
    }

    bool capture (const juce::File& file, std::string& error)
    {
        return runTool ({ "import", "-window", windowId(), file.getFullPathName() }, error);
    }

    bool xdotool (juce::StringArray args, std::string& error, bool liveLoop = false)
    {
        for (auto& a : args)
            a = a.replace ("%WINDOW%", windowId());
        args.insert (0, "xdotool");
        return runTool (args, error, liveLoop);
    }

    // The pixel of a fresh capture and whether each channel is within `tolerance` of `expected`.
    bool pixelNear (int x, int y, juce::Colour expected, int tolerance, juce::Colour& got, std::string& error)
    {
        const auto file = juce::File::createTempFile (".png");
        bool near = false;
        if (capture (file, error))
        {
            const auto image = juce::ImageFileFormat::loadFrom (file);
            if (! image.isValid())
                error = "unreadable capture";
            got = image.getPixelAt (x, y);
            near = image.isValid()
                   && std::max ({ std::abs (got.getRed() - expected.getRed()), std::abs (got.getGreen() - expected.getGreen()),
                                  std::abs (got.getBlue() - expected.getBlue()) })
                          <= tolerance;
        }
        file.deleteFile();
        return near;
    }
};

int runEditorScript (const std::string& bundlePath, std::istream& script, std::ostream& out)
{
    bool audioRunning = false;
    // One session per plug-in instance; `instance N` switches between them.
    std::vector<std::unique_ptr<EditorSession>> sessions;
    size_t current = 0;
    std::string error;
    const auto loadInstance = [&] {
        auto session = std::make_unique<EditorSession>();
        session->plugin = HostedPlugin::load (bundlePath, 48000.0, 512, error);
        if (session->plugin == nullptr)
            return false;
        session->watchGestures (true);
        sessions.push_back (std::move (session));
        return true;
    };
    const auto closeAll = [&] {
        for (auto it = sessions.rbegin(); it != sessions.rend(); ++it)
        {
            (*it)->automation.reset();
            (*it)->close();
        }
    };
    if (! loadInstance())
    {
        out << "FAIL load: " << error << "\n";
        return 1;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline (script, line);)
        lines.push_back (line);
    const auto wordsOf = [&] (size_t index) { return splitWords (lines[index].substr (0, lines[index].find ('#'))); };

    // The block being run under `retry`: the lines after it up to `on-retry` (or `end-retry`) are
    // tried again after a failure, once the `on-retry` lines have put things back as they were.
    struct RetryBlock
    {
        size_t start = 0, onRetry = 0, end = 0;
        int tries = 0, triesLeft = 0;
        bool recovering = false;
    };
    std::optional<RetryBlock> retry;

    int lineNumber = 0, passed = 0;
    for (size_t next = 0; next < lines.size();)
    {
        const size_t index = next++;
        const auto& line = lines[index];
        lineNumber = (int) index + 1;
        const auto w = wordsOf (index);
        if (w.empty())
            continue;

        if (w[0] == "retry")
        {
            int tries = 0;
            RetryBlock block;
            block.start = index + 1;
            block.onRetry = block.end = lines.size();
            bool nested = false;
            for (size_t i = index + 1; i < lines.size() && block.end == lines.size() && ! nested; ++i)
            {
                const auto words = wordsOf (i);
                const auto word = words.empty() ? std::string() : words[0];
                if (word == "on-retry" && block.onRetry == lines.size())
                    block.onRetry = i;
                else if (word == "end-retry")
                    block.end = i;
                nested = word == "retry";
            }
            if (retry || nested || w.size() != 2 || ! toInt (w[1], tries) || tries < 1 || block.end == lines.size())
            {
                out << "FAIL line " << lineNumber << " (" << line << "): expected retry N, then end-retry, not nested\n";
                closeAll();
                return 1;
            }
            block.onRetry = std::min (block.onRetry, block.end);
            block.tries = tries;
            block.triesLeft = tries - 1;
            retry = block;
            continue;
        }
        if (retry && (index == retry->onRetry || index == retry->end))
        {
            if (retry->recovering && index == retry->end)
            {
                retry->recovering = false; // put back: the block again
                next = retry->start;
            }
            else
            {
                next = retry->end + 1; // the block passed
                retry.reset();
            }
            continue;
        }

        auto& s = *sessions[current];

        const auto& cmd = w[0];
        const auto needEditor = [&] {
            if (s.editor != nullptr)
                return true;
            error = "no editor is open";
            return false;
        };
        std::ostringstream said;
        bool ok = true;
        int a = 0, b = 0;
        double x = 0.0, y = 0.0;

        if (cmd == "open" && (w.size() == 1 || (w.size() == 3 && toInt (w[1], a) && toInt (w[2], b))))
        {
            if (w.size() == 3)
                s.position = { a, b };
            ok = s.open (error);
            if (ok)
                said << "opened " << s.editor->getWidth() << " x " << s.editor->getHeight();
        }
        else if (cmd == "close" && w.size() == 1)
        {
            s.close();
            said << "closed";
        }
        else if (cmd == "wait" && w.size() == 2 && toInt (w[1], a))
        {
            EditorSession::pump (a);
            said << "waited " << a << " ms";
        }
        else if (cmd == "resize" && (w.size() == 2 || w.size() == 3) && toInt (w[1], a) && needEditor())
        {
            b = (int) std::lround (a * 632.0 / 1100.0);
            if (w.size() == 3 && ! toInt (w[2], b))
                ok = false, error = "resize W [H]";
            if (ok)
            {
                s.editor->setSize (a, b);
                EditorSession::pump (50);
                said << "resized to " << a << " x " << b << ", got " << s.editor->getWidth() << " x "
                     << s.editor->getHeight();
            }
        }
        else if (cmd == "expect-size" && w.size() == 3 && toInt (w[1], a) && toInt (w[2], b) && needEditor())
        {
            // The plug-in's window answers a resize through the message loop: a loaded machine may
            // take a moment.
            ok = EditorSession::settles ([&] { return s.editor->getWidth() == a && s.editor->getHeight() == b; });
            said << "size " << s.editor->getWidth() << " x " << s.editor->getHeight();
            if (! ok)
                error = "expected " + std::to_string (a) + " x " + std::to_string (b);
        }
        else if (cmd == "key" && w.size() == 2 && needEditor())
        {
            // To the window that has the X focus, as a user types (a click on the editor gives it
            // to the plug-in's own window).
            ok = s.xdotool ({ "key", "--clearmodifiers", juce::String (w[1]) }, error);
            EditorSession::pump (100);
            said << "key " << w[1];
        }
        else if (cmd == "focus" && w.size() == 1 && needEditor())
        {
            ok = s.xdotool ({ "windowfocus", "--sync", "%WINDOW%" }, error);
            EditorSession::pump (100);
            said << "focused the host window";
        }
        else if (cmd == "click" && w.size() == 3 && toInt (w[1], a) && toInt (w[2], b) && needEditor())
        {
            ok = s.xdotool ({ "mousemove", "--window", "%WINDOW%", juce::String (a), juce::String (b), "click", "1" }, error);
            EditorSession::pump (100);
            said << "clicked " << a << ", " << b;
        }
        else if (cmd == "click-twice" && w.size() == 4 && toInt (w[1], a) && toInt (w[2], b) && toDouble (w[3], x)
                 && x >= 0.0 && needEditor())
        {
            // One run of xdotool with the message loop going, so the plug-in's clock sees the clicks
            // the given time apart: starting xdotool again may take seconds on a loaded machine.
            ok = s.xdotool ({ "mousemove", "--window", "%WINDOW%", juce::String (a), juce::String (b), "click", "1", "sleep",
                              juce::String (x / 1000.0, 3), "click", "1" },
                            error, true);
            EditorSession::pump (100);
            said << "clicked " << a << ", " << b << " twice, " << w[3] << " ms apart";
        }
        else if (cmd == "xdotool" && w.size() >= 2 && needEditor())
        {
            juce::StringArray args;
            for (size_t i = 1; i < w.size(); ++i)
                args.add (w[i]);
            ok = s.xdotool (args, error);
            EditorSession::pump (100);
            said << "xdotool " << args.joinIntoString (" ");
        }
        else if (cmd == "type" && w.size() >= 2 && needEditor())
        {
            juce::StringArray words;
            for (size_t i = 1; i < w.size(); ++i)
                words.add (w[i]);
            ok = s.xdotool ({ "type", "--delay", "30", words.joinIntoString (" ") }, error);
            EditorSession::pump (100);
            said << "typed \"" << words.joinIntoString (" ") << "\"";
        }
        else if (cmd == "expect-state-marked" && w.size() == 1)
        {
            std::string difference;
            ok = ! s.markedState.empty() && EditorSession::settles ([&] {
                     difference = describeStateDifference (s.markedState, s.plugin->getState());
                     return difference.empty();
                 });
            said << (ok ? "the state equals the marked one" : "the state differs from the marked one");
            if (! ok)
                error = s.markedState.empty() ? "mark-state first" : difference;
        }
        else if (cmd == "expect-ui-state" && w.size() == 3)
        {
            // An attribute of the state's UI part (preset_index, mix_lock, source_lock, level_range_db).
            std::string got;
            ok = EditorSession::settles ([&] {
                const auto state = s.plugin->getState();
                if (const auto xml = pluginStateXml (state))
                    if (const auto* ui = xml->getChildByName ("UI"))
                        got = ui->getStringAttribute (w[1]).toStdString();
                return got == w[2];
            });
            said << "UI state " << w[1] << " = \"" << got << "\"";
            if (! ok)
                error = "expected " + w[2];
        }
        else if (cmd == "expect-user-preset" && w.size() >= 2)
        {
            // A preset file of that name in the user's preset folder.
            juce::StringArray words;
            for (size_t i = 1; i < w.size(); ++i)
                words.add (w[i]);
            const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("Ulvenmarke/Room/Presets")
                                  .getChildFile (words.joinIntoString (" ") + ".qvroompreset");
            ok = EditorSession::settles ([&] { return file.existsAsFile(); });
            said << "user preset " << file.getFullPathName() << (ok ? " exists" : " is missing");
            if (! ok)
                error = "expected the file";
        }
        else if (cmd == "save-state" && w.size() == 2)
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (w[1]);
            const auto state = s.plugin->getState();
            ok = file.replaceWithData (state.data(), state.size());
            said << "state saved to " << file.getFullPathName() << " (" << state.size() << " bytes)";
            if (! ok)
                error = "cannot write it";
        }
        else if (cmd == "expect-preference" && w.size() == 3)
        {
            std::string got;
            ok = EditorSession::settles ([&] { return (got = readPreference (w[1])) == w[2]; });
            said << "preference " << w[1] << " = \"" << got << "\"";
            if (! ok)
                error = "expected " + w[2];
        }
        else if ((cmd == "expect-screen" && (w.size() == 4 || w.size() == 5)) && toInt (w[2], a) && toDouble (w[3], x)
                 && needEditor())
        {
            // A fresh capture of the window against a picture (a qv_snapshot of the same screen):
            // at most x per cent of the pixels may differ by more than `a` in some channel. Captures
            // are taken until one matches: a loaded machine may take a while to paint what the
            // clicks and parameter changes before asked for.
            const auto reference = juce::File::getCurrentWorkingDirectory().getChildFile (w[1]);
            const auto diffFile = w.size() == 5 ? juce::File::getCurrentWorkingDirectory().getChildFile (w[4]) : juce::File();
            const auto capture = juce::File::createTempFile (".png");
            ScreenDifference d;
            EditorSession::settles ([&] {
                error.clear();
                ok = s.capture (capture, error);
                if (ok)
                    d = compareImages (juce::ImageFileFormat::loadFrom (capture), juce::ImageFileFormat::loadFrom (reference), a,
                                       diffFile);
                return ! ok || (d.comparable && d.fraction() * 100.0 <= x);
            });
            if (ok)
            {
                said << w[1] << ": " << d.describe();
                ok = d.comparable && d.fraction() * 100.0 <= x;
                if (! ok)
                    error = d.comparable ? "expected at most " + w[3] + " % beyond " + w[2] : d.error;
            }
            capture.deleteFile();
        }
        else if (cmd == "measure-cpu" && w.size() == 2 && toInt (w[1], a) && a > 0)
        {
            // This process's CPU time while the message loop idles: in all, on the message thread, and
            // without the audio thread of a running playback (what the window costs beside the sound).
            const auto audioCpu = [&s] { return s.automation != nullptr ? s.automation->audioCpuSeconds() : 0.0; };
            const double cpu0 = processCpuSeconds(), message0 = threadCpuSeconds(), audio0 = audioCpu();
            const double t0 = juce::Time::getMillisecondCounterHiRes();
            EditorSession::idle (a);
            const double wall = (juce::Time::getMillisecondCounterHiRes() - t0) * 0.001;
            const double all = processCpuSeconds() - cpu0, audio = audioCpu() - audio0;
            const auto percent = [wall] (double seconds) { return juce::String (100.0 * seconds / wall, 2).toStdString(); };
            said << "cpu " << percent (all) << " % of one core over " << juce::String (wall, 1).toStdString()
                 << " s; message thread " << percent (threadCpuSeconds() - message0) << " %";
            if (audio > 0.0)
                said << ", audio thread " << percent (audio) << " %, all but the audio thread " << percent (all - audio) << " %";
        }
        else if (cmd == "heap" && w.size() == 1)
        {
            said << "heap in use " << heapInUseBytes() / 1024 << " KB, resident " << residentBytes() / 1024 << " KB";
            if (s.heapMark > 0)
                said << ", heap " << ((double) heapInUseBytes() - (double) s.heapMark) / 1024.0 << " KB beyond the mark";
        }
        else if ((cmd == "automate-start" || cmd == "play-start") && w.size() == 1)
        {
            const bool automate = cmd == "automate-start";
            ok = s.automation == nullptr || ! s.automation->isRunning();
            if (ok)
            {
                s.automation = std::make_unique<AutomationRun> (*s.plugin, automate);
                s.automation->start();
                if (automate)
                    said << "automating " << s.plugin->numParameters() << " parameters every " << AutomationRun::kBlock
                         << " samples at " << AutomationRun::kRate << " Hz";
                else
                    said << "playing 440 Hz in " << AutomationRun::kBlock << "-sample blocks at " << AutomationRun::kRate << " Hz";
            }
            else
                error = "automation or playback is already running";
        }
        else if (cmd == "play-stop" && w.size() == 1)
        {
            ok = s.automation != nullptr && s.automation->isRunning() && ! s.automation->isAutomating();
            if (ok)
            {
                s.automation->stop();
                said << "played " << s.automation->blocks() << " blocks";
            }
            else
                error = "play-start first";
        }
        else if (cmd == "automate-stop" && w.size() == 1)
        {
            ok = s.automation != nullptr && s.automation->isRunning() && s.automation->isAutomating();
            if (ok)
            {
                s.automation->stop();
                const auto blocks = s.automation->blocks();
                said << blocks << " blocks, " << blocks * s.automation->numParameters() << " parameter changes, worst block "
                     << juce::String (s.automation->worstLatenessMs(), 1).toStdString() << " ms late; parameter writes "
                     << juce::String (s.automation->meanWriteUs(), 2).toStdString() << " us a change, at most "
                     << std::lround (s.automation->worstBlockWritesUs()) << " us a block";
            }
            else
                error = "automate-start first";
        }
        else if (cmd == "expect-automated-values" && w.size() == 1)
        {
            // The plug-in holds the last automated values: a fresh instance restored from its state
            // reads them (continuous ones within 1e-3 or as the same text, stepped ones as the same text).
            ok = s.automation != nullptr && s.automation->isAutomating() && ! s.automation->isRunning()
                 && s.automation->blocks() > 0;
            if (! ok)
                error = "automate-start and automate-stop first";
            std::unique_ptr<HostedPlugin> fresh;
            if (ok)
            {
                fresh = HostedPlugin::load (bundlePath, 48000.0, 512, error);
                ok = fresh != nullptr;
            }
            if (ok)
            {
                fresh->setState (s.plugin->getState());
                const auto& last = s.automation->lastWritten();
                const auto infos = fresh->parameters();
                int wrong = 0;
                for (int i = 0; i < (int) last.size(); ++i)
                {
                    const float got = fresh->getNormalised (i);
                    // A parameter may snap what it is given (slopes to 6 dB steps): then its text agrees.
                    const bool sameText = fresh->textAt (i, got) == fresh->textAt (i, last[(size_t) i]);
                    const bool same = infos[(size_t) i].numSteps > 0 ? sameText
                                                                      : sameText || std::abs (got - last[(size_t) i]) <= 1.0e-3f;
                    if (! same && ++wrong <= 5)
                        error += infos[(size_t) i].id + " " + std::to_string (got) + " (expected "
                                 + std::to_string (last[(size_t) i]) + ") ";
                }
                said << (last.size() - (size_t) wrong) << " of " << last.size() << " parameters hold the last automated value";
                ok = wrong == 0;
            }
        }
        else if (cmd == "screenshot" && w.size() == 2 && needEditor())
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (w[1]);
            ok = s.capture (file, error);
            said << "screenshot " << file.getFullPathName();
        }
        else if ((((cmd == "expect-pixel" || cmd == "expect-no-pixel") && w.size() == 5)
                  || (cmd == "probe-pixel" && (w.size() == 5 || w.size() == 6)))
                 && toInt (w[1], a) && toInt (w[2], b) && needEditor())
        {
            const auto expected = juce::Colour ((juce::uint32) (0xff000000u | (juce::uint32) std::stoul (w[3], nullptr, 16)));
            int tolerance = 0, probeMs = 0;
            juce::Colour got;
            error.clear();
            ok = toInt (w[4], tolerance) && (w.size() == 5 || toInt (w[5], probeMs));
            bool near = false;
            // Expectations wait for their colour (a loaded machine may take a while to deliver and
            // paint real input). A probe reports what is there now, or once the colour shows within
            // the time given, or after that time.
            if (ok)
                EditorSession::settles (
                    [&] {
                        error.clear();
                        near = s.pixelNear (a, b, expected, tolerance, got, error);
                        return ! error.empty() || near == (cmd != "expect-no-pixel");
                    },
                    cmd == "probe-pixel" ? probeMs : 30000.0);
            ok = ok && error.empty();
            said << "pixel " << a << ", " << b << " is " << got.toDisplayString (false).toStdString();
            if (ok && cmd == "probe-pixel")
                said << (near ? ": matches " : ": differs from ") << w[3];
            else if (ok && near != (cmd == "expect-pixel"))
            {
                ok = false;
                error = (near ? "expected not " : "expected ") + w[3] + " within " + w[4];
            }
        }
        else if (cmd == "instance" && w.size() == 2 && toInt (w[1], a) && a >= 0 && (size_t) a <= sessions.size())
        {
            if ((size_t) a == sessions.size())
                ok = loadInstance();
            if (ok)
                current = (size_t) a;
            said << "instance " << a << " of " << sessions.size();
        }
        else if (cmd == "param" && w.size() == 3 && toDouble (w[2], x))
        {
            ok = s.plugin->setPlain (w[1], x, error);
            said << "param " << w[1] << " = " << x;
        }
        else if (cmd == "expect-param" && w.size() == 4 && toDouble (w[2], x) && toDouble (w[3], y))
        {
            const int index = s.plugin->findParameter (w[1]);
            std::string text;
            ok = index >= 0 && EditorSession::settles ([&] {
                     text = s.plugin->textAt (index, s.plugin->getNormalised (index));
                     double plain = 0.0;
                     return toDouble (text.substr (0, text.find (' ')), plain) && std::abs (plain - x) <= y;
                 });
            said << "param " << w[1] << " reads \"" << text << "\"";
            if (! ok)
                error = "expected " + w[2] + " within " + w[3];
        }
        else if (cmd == "expect-param-text" && w.size() >= 3)
        {
            // The parameter's text as the host reads it, e.g. "On", "Low cut", "1/8T".
            std::string expected = w[2];
            for (size_t i = 3; i < w.size(); ++i)
                expected += " " + w[i];
            const int index = s.plugin->findParameter (w[1]);
            std::string text;
            ok = index >= 0 && EditorSession::settles ([&] {
                     return (text = s.plugin->textAt (index, s.plugin->getNormalised (index))) == expected;
                 });
            said << "param " << w[1] << " reads \"" << text << "\"";
            if (! ok)
                error = "expected \"" + expected + "\"";
        }
        else if (cmd == "expect-gestures" && w.size() == 3 && toInt (w[2], a))
        {
            const int index = s.plugin->findParameter (w[1]);
            ok = index >= 0 && EditorSession::settles ([&] { return s.gestures.begun[index] == a; });
            said << "gestures on " << w[1] << ": " << (index >= 0 ? s.gestures.begun[index] : -1);
            if (! ok)
                error = "expected " + w[2];
        }
        else if (cmd == "audio-start" && w.size() == 1)
        {
            // As a host starts playback: prepared (the first design is made there), then silence.
            s.plugin->prepare (kSoundRate, kSoundBlock);
            std::vector<std::vector<float>> block (2, std::vector<float> (kSoundBlock, 0.0f));
            for (int i = 0; i < 20; ++i)
                s.plugin->process (block);
            audioRunning = true;
            said << "audio prepared at 48 kHz, 512 samples";
        }
        else if (cmd == "play-tone" && w.size() == 3 && toDouble (w[1], x) && toInt (w[2], a) && a >= 0)
        {
            ok = audioRunning;
            if (! ok)
                error = "audio-start first";
            if (ok)
            {
                // A sine of amplitude 0.25 on both inputs, processed block by block as fast as an audio
                // device would ask for it, while the message loop runs.
                std::vector<std::vector<float>> block (2, std::vector<float> (kSoundBlock, 0.0f));
                const double start = juce::Time::getMillisecondCounterHiRes();
                long long played = 0;
                for (double elapsedMs = 0.0; elapsedMs < a; elapsedMs = juce::Time::getMillisecondCounterHiRes() - start)
                {
                    EditorSession::pump (5);
                    while ((double) played < elapsedMs * kSoundRate / 1000.0)
                    {
                        for (int i = 0; i < kSoundBlock; ++i)
                        {
                            const double t = (double) (s.tonePosition + i) / kSoundRate;
                            const auto v = (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * x * t));
                            block[0][(size_t) i] = block[1][(size_t) i] = v;
                        }
                        s.plugin->process (block);
                        s.tonePosition += kSoundBlock;
                        played += kSoundBlock;
                    }
                }
                said << "played " << w[1] << " Hz for " << a << " ms";
            }
        }
        else if (cmd == "mark-state" && w.size() == 1)
        {
            s.markedState = s.plugin->getState();
            said << "state marked (" << s.markedState.size() << " bytes)";
        }
        else if (cmd == "expect-sound-follows" && w.size() == 2 && toDouble (w[1], x))
        {
            ok = audioRunning;
            if (! ok)
                error = "audio-start first";
            if (ok)
            {
                // Playback goes on in real time (silence) while the design workers pick up the edit,
                // then the live answer to an impulse is compared with a fresh instance's. A loaded
                // machine may take a while to design: until they agree, for up to two minutes, the
                // silence goes on (at least until the last impulse has rung out) and it measures again.
                const double end = juce::Time::getMillisecondCounterHiRes() + 120000.0;
                const auto playSilence = [&] {
                    std::vector<std::vector<float>> block (2, std::vector<float> (kSoundBlock, 0.0f));
                    for (int i = 0;; ++i)
                    {
                        for (auto& ch : block)
                            std::fill (ch.begin(), ch.end(), 0.0f);
                        s.plugin->process (block);
                        juce::Thread::sleep (10);
                        float peak = 0.0f;
                        for (const auto& ch : block)
                            for (const float v : ch)
                                peak = std::max (peak, std::abs (v));
                        if (i >= 139 && (peak < 1.0e-5f || juce::Time::getMillisecondCounterHiRes() >= end))
                            return;
                    }
                };
                const int blocks = 94; // about a second
                playSilence();
                auto live = impulseResponse (*s.plugin, blocks);
                const auto now = freshImpulseResponse (bundlePath, s.plugin->getState(), blocks, error);
                ok = now.has_value();
                if (ok)
                {
                    double toNow = relativeError (live, *now);
                    int measures = 1;
                    for (; toNow > x && juce::Time::getMillisecondCounterHiRes() < end; ++measures)
                    {
                        playSilence();
                        live = impulseResponse (*s.plugin, blocks);
                        toNow = relativeError (live, *now);
                    }
                    ok = toNow <= x;
                    said << "sound differs from a fresh instance of this state by " << toNow;
                    if (measures > 1)
                        said << (ok ? " (a late design: measured " : " (measured ") << measures << " times)";
                    if (! ok)
                        error = "expected at most " + w[1];
                    if (ok && ! s.markedState.empty())
                    {
                        const auto before = freshImpulseResponse (bundlePath, s.markedState, blocks, error);
                        ok = before.has_value();
                        if (ok)
                        {
                            const double toBefore = relativeError (live, *before);
                            said << ", from the marked state by " << toBefore;
                            ok = toBefore > 10.0 * x && toBefore > 10.0 * toNow;
                            if (! ok)
                                error = "the sound is still the marked state's";
                        }
                    }
                }
            }
        }
        else if (cmd == "cycles" && (w.size() == 2 || w.size() == 3) && toInt (w[1], a) && (w.size() == 2 || toInt (w[2], b)))
        {
            const int settle = w.size() == 3 ? b : 250;
            for (int i = 0; i < a && ok; ++i)
            {
                s.close();
                ok = s.open (error, settle);
            }
            said << a << " close/reopen cycles";
            if (ok)
                said << ", size " << s.editor->getWidth() << " x " << s.editor->getHeight();
        }
        else if (cmd == "heap-mark" && w.size() == 1)
        {
            s.heapMark = heapInUseBytes();
            said << "heap in use " << s.heapMark / 1024 << " KB";
        }
        else if (cmd == "expect-heap-growth-below" && w.size() == 2 && toInt (w[1], a))
        {
            // Work still in flight (designs, deferred deletions) holds memory a while longer on a
            // loaded machine: the message loop runs until the heap comes back below the limit.
            double growthKb = 0.0;
            ok = EditorSession::settles ([&] {
                growthKb = ((double) heapInUseBytes() - (double) s.heapMark) / 1024.0;
                return growthKb < a;
            });
            said << "heap grew " << growthKb << " KB";
            if (! ok)
                error = "expected below " + w[1] + " KB";
        }
        else
        {
            ok = false;
            if (error.empty())
                error = "unknown or malformed action";
        }

        if (! ok && retry && ! retry->recovering && index < retry->onRetry && retry->triesLeft > 0)
        {
            // Noted, not failed: the block's lines say what they wait for, and a later try decides.
            out << "try " << retry->tries - retry->triesLeft << " of " << retry->tries << " stopped at line "
                << lineNumber << " (" << line << "): " << said.str() << (said.str().empty() ? "" : ": ") << error
                << "; putting things back to try again\n";
            --retry->triesLeft;
            retry->recovering = retry->onRetry < retry->end;
            next = retry->recovering ? retry->onRetry + 1 : retry->start;
            error.clear();
            continue;
        }
        if (! ok)
        {
            out << "FAIL line " << lineNumber << " (" << line << "): " << said.str() << (said.str().empty() ? "" : ": ")
                << error << "\n";
            closeAll();
            return 1;
        }
        ++passed;
        out << said.str() << "\n";
        out.flush();
    }
    closeAll();
    out << "editor script: " << passed << " actions passed\n";
    return 0;
}
} // namespace qv::testhost
