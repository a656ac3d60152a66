#pragma once

// Runs an editor script in the test host on the built bundle (a real window, real X input) and
// reports how it ended. Needs QV_TESTHOST and QV_BUNDLE_PATH.

#include <juce_core/juce_core.h>

#if defined(QV_TESTHOST) && defined(QV_BUNDLE_PATH)
namespace qv::test
{
struct EditorScriptRun
{
    bool finished = false; // started and ended within the time limit
    juce::uint32 exitCode = 1;
    juce::String output;
};

// The limit only catches a host that hangs: a loaded machine may take minutes over a script.
inline EditorScriptRun runEditorScript (const juce::String& scriptText, int timeoutMs = 600000)
{
    EditorScriptRun run;
    const auto script = juce::File::createTempFile (".script");
    script.replaceWithText (scriptText);
    juce::ChildProcess host;
    if (host.start (juce::StringArray { QV_TESTHOST, "editor", QV_BUNDLE_PATH, "--script", script.getFullPathName() },
                    juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        run.output = host.readAllProcessOutput();
        run.finished = host.waitForProcessToFinish (timeoutMs);
        run.exitCode = host.getExitCode();
    }
    script.deleteFile();
    return run;
}
} // namespace qv::test
#endif
