/*
 * Opens the hosted plug-in's editor in a real desktop window and keeps the plug-in processing
 * audio in real time while the window is shown. Parameters are set and the plug-in is prepared
 * before the editor is created. The main loop then alternates message dispatch with enough audio
 * blocks to match elapsed wall-clock time, and can fire scripted clicks through xdotool. At the
 * end it can save a screenshot with ImageMagick's import, then destroys the editor before
 * releasing the plug-in.
 */
#include "TestHost.h"

#include "XAtoms.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace qv::testhost
{
namespace
{
// Only stderr is captured, and it goes into the error text. Reading it runs until the process
// closes its output, and the wait then allows up to 10 seconds. A timeout or a nonzero exit code
// counts as failure.
bool runTool (const juce::StringArray& command, std::string& error)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
    {
        error = "cannot start " + command[0].toStdString();
        return false;
    }
    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (10000) || process.getExitCode() != 0)
    {
        error = command.joinIntoString (" ").toStdString() + " failed: " + output.toStdString();
        return false;
    }
    return true;
}
} // namespace

bool runEditor (HostedPlugin& plugin, const EditorOptions& o, std::string& error)
{
    if (! qv::xdisplay::internWindowManagerAtoms (error))
        return false;
    for (const auto& [id, value] : o.parameters)
        if (! plugin.setPlain (id, value, error))
            return false;
    plugin.prepare (o.sampleRate, o.blockSize);

    // The caller takes ownership of the editor, so it is deleted on every early return.
    std::unique_ptr<juce::Component> editor (static_cast<juce::Component*> (plugin.createEditorComponent()));
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return false;
    }
    editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);

    auto* messages = juce::MessageManager::getInstance();
    // Pumps messages in 10 ms slices, at most 300 times (about 3 s), until the window has a peer
    // and is showing. Only a missing peer is treated as an error afterwards.
    for (int i = 0; i < 300 && (editor->getPeer() == nullptr || ! editor->isShowing()); ++i)
        messages->runDispatchLoopUntil (10);
    if (editor->getPeer() == nullptr)
    {
        error = "the editor's window did not open";
        return false;
    }
    // The native handle is turned into a decimal string so xdotool can target the window.
    const auto windowId = juce::String ((juce::int64) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle());

    const int channels = std::max (plugin.inputChannels(), plugin.outputChannels());
    // At least one channel, even for a plug-in with no inputs or outputs. Every channel gets the
    // same signal.
    std::vector<std::vector<float>> block ((size_t) std::max (channels, 1), std::vector<float> ((size_t) o.blockSize));
    const double start = juce::Time::getMillisecondCounterHiRes();
    long long played = 0;
    bool clicked = o.clicks.empty();
    for (;;)
    {
        messages->runDispatchLoopUntil (5);
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        // Keep up with the wall clock, as an audio device would.
        while ((double) played < elapsed * o.sampleRate)
        {
            for (int i = 0; i < o.blockSize; ++i)
            {
                // Time comes from the absolute sample index, so the tone stays phase-continuous
                // across blocks. For example, at 48000 Hz with 512-sample blocks, 0.1 s of wall
                // time needs 10 blocks (5120 samples).
                const double t = (double) (played + i) / o.sampleRate;
                const auto v = o.toneHz > 0.0 ? (float) (o.toneLevel * std::sin (2.0 * juce::MathConstants<double>::pi * o.toneHz * t)) : 0.0f;
                for (auto& ch : block)
                    ch[(size_t) i] = v;
            }
            plugin.process (block);
            played += o.blockSize;
        }
        // Clicks are sent once, after 0.3 s, to give the editor time to draw.
        if (! clicked && elapsed > 0.3)
        {
            for (const auto& [x, y] : o.clicks)
                if (! runTool ({ "xdotool", "mousemove", "--window", windowId, juce::String (x), juce::String (y), "click", "1" }, error))
                    return false;
            clicked = true;
        }
        if (elapsed >= o.seconds)
            break;
    }

    bool ok = true;
    if (! o.screenshot.empty())
    {
        const auto area = editor->getScreenBounds();
        // Builds import's crop geometry in the form WIDTHxHEIGHT+X+Y from the editor's on-screen
        // bounds.
        const auto crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" + juce::String (area.getX())
                        + "+" + juce::String (area.getY());
        ok = runTool ({ "import", "-window", "root", "-crop", crop, "+repage", juce::String (o.screenshot) }, error);
    }
    editor.reset();
    // Dispatches pending messages left by destroying the editor before the plug-in is released.
    messages->runDispatchLoopUntil (50);
    plugin.release();
    return ok;
}
} // namespace qv::testhost
