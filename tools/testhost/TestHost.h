#pragma once

// A small VST3 host for the plug-in's integration tests and the command-line test host. It loads
// a built bundle through JUCE's own VST3 hosting, without a display. The interface uses only the
// standard library, so tests link it without JUCE's configuration.
//
// Threads: everything here runs on the thread that first used it, which becomes JUCE's message
// thread (processing included, as an offline host would).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::testhost
{
// JUCE's runtime for the host: exactly one must live around every other use of this library. The
// thread that creates it becomes the message thread.
class Session
{
public:
    Session();
    ~Session();
    Session (const Session&) = delete;
    Session& operator= (const Session&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// One class of the bundle's factory, as a host reads it (PClassInfo2 when offered).
struct ClassInfo
{
    std::string name;
    std::string category;      // "Audio Module Class", "Component Controller Class"
    std::string vendor;
    std::string version;
    std::string subCategories; // "Fx|Reverb"
    std::string sdkVersion;
    std::string cid;           // 32 hex digits
};

struct FactoryInfo
{
    std::string vendor;
    std::string url;
    std::string email;
    std::vector<ClassInfo> classes;
};

// Reads the factory's class info straight from the module (ModuleEntry, GetPluginFactory,
// ModuleExit). Fails with a message when the bundle cannot be loaded.
std::optional<FactoryInfo> readFactoryInfo (const std::string& bundlePath, std::string& error);

struct BusInfo
{
    bool isInput = false;
    std::string name;
    int channels = 0;
    bool enabled = false;
};

struct ParameterInfo
{
    int index = 0;
    std::uint32_t vstId = 0;
    std::string id;          // the plug-in's own id when known, else the VST3 id in decimal
    std::string name;
    std::string label;
    float defaultNormalised = 0.0f;
    std::string defaultText; // text at the default
    std::string minText;     // text at normalised 0 and 1: the range ends
    std::string maxText;
    int numSteps = 0;        // VST3 step count; 0 for continuous parameters
    bool isBypass = false;
    bool automatable = false;
};

// One loaded instance of the plug-in.
class HostedPlugin
{
public:
    ~HostedPlugin();

    // Loads the first audio-effect class of the bundle; needs a live Session. Null with a message on
    // failure.
    static std::unique_ptr<HostedPlugin> load (const std::string& bundlePath, double sampleRate, int blockSize,
                                               std::string& error);

    std::string name() const;
    std::vector<BusInfo> buses() const;
    std::vector<ParameterInfo> parameters() const;
    int numParameters() const;

    // The program names as a host reads them from the plug-in's program list.
    std::vector<std::string> programs() const;

    // Index of a parameter by the plug-in's id or the VST3 id in decimal; -1 when unknown.
    int findParameter (const std::string& id) const;

    float getNormalised (int index) const;
    void setNormalised (int index, float normalised);
    std::string textAt (int index, float normalised) const;

    // Sets a parameter from a plain value: discrete parameters by their step index, continuous ones
    // through the plug-in's own text parsing (lengths sent in metres). False with a message when
    // the id is unknown or the value is out of the parameter's reach.
    bool setPlain (const std::string& id, double plainValue, std::string& error);

    // Asks the plug-in for a main bus layout; false when it refuses.
    bool setLayout (int inputChannels, int outputChannels);
    int inputChannels() const;
    int outputChannels() const;

    void prepare (double sampleRate, int blockSize);
    void release();

    // Offline rendering (a bounce) or real time; the plug-in learns it with the next prepare and
    // with every block, as from a host.
    void setOffline (bool offline);

    // Processes one block in place; channels.size() must be max(inputs, outputs), all of the same
    // length. Parameter changes made since the last block reach the plug-in with this block.
    void process (std::vector<std::vector<float>>& channels);

    std::vector<std::uint8_t> getState();
    void setState (const std::vector<std::uint8_t>& state);

    double tailSeconds() const;
    bool hasEditor() const;

private:
    friend struct EditorSession;
    struct Impl;
    explicit HostedPlugin (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};

struct RenderOptions
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    int inputChannels = 2;
    int outputChannels = 2;
    double seconds = 2.0;
    std::string signal = "clicks"; // clicks, impulse, sine, noise, silence; ignored with inputWav
    std::string inputWav;          // optional input file (its rate is not converted)
    std::string outputWav;         // written as 32-bit float WAV
    std::vector<std::pair<std::string, double>> parameters; // id = plain value
    bool offline = false;          // render as a bounce (designs inside the call)
};

struct RenderResult
{
    std::vector<std::vector<float>> input;  // what was fed in, per input channel
    std::vector<std::vector<float>> output; // what came out, per output channel
    double inputPeak = 0.0;
    double outputPeak = 0.0;
    bool allFinite = true;
};

// Renders the signal through a loaded plug-in (layout, parameters, prepare, blocks, release) and
// writes the WAV when outputWav is set. Null with a message on failure.
std::optional<RenderResult> render (HostedPlugin& plugin, const RenderOptions& options, std::string& error);

// Generates a test signal: "clicks" (a few short decaying tone bursts), "impulse", "sine" (440 Hz),
// "noise" (seeded), "silence". Empty when the name is unknown.
std::vector<std::vector<float>> makeSignal (const std::string& name, int channels, int numSamples, double sampleRate);

// Opens the bundle's editor in a real window (an X display is needed; the window-manager atoms must
// already exist, see XAtoms.h) and runs a script of actions, one a line ('#' starts a comment).
// Expectations wait for what they check, up to 30 s of message loop (a loaded machine delivers and
// paints late):
//   open [X Y] | close           create the editor in a window of its own (at X, Y on the screen,
//                                30, 30 unless given) / destroy it
//   resize W [H]                 host-side resize (H defaults to W x 632 / 1100); the plug-in constrains it
//   wait MS                      run the message loop
//   expect-size W H              the editor's size as the host sees it
//   key COMBO                    real key input (xdotool) to the focused X window, e.g. ctrl+z
//   focus                        give the host's window the X focus
//   click X Y                    real left click at window coordinates
//   click-twice X Y MS           two real left clicks MS ms apart, each handled as it arrives
//   xdotool ARGS...              any xdotool command; %WINDOW% is the editor window's id
//   screenshot FILE              the window as an image (ImageMagick import)
//   expect-pixel X Y RRGGBB TOL  a fresh capture's pixel within TOL per channel
//   expect-no-pixel X Y RRGGBB TOL   ... farther than TOL in some channel
//   probe-pixel X Y RRGGBB TOL [MS]  reports "matches" or "differs" and never fails (for a harness
//                                that compares several hosts); with MS, waits up to MS ms for a match
//   instance N                   later actions act on instance N (0 is loaded at the start; N one
//                                past the last loads another instance of the bundle in this process)
//   param ID VALUE               set a plain value from the host; expect-param ID VALUE TOL checks one
//   expect-gestures ID N         the plug-in has begun N change gestures on the parameter so far
//   cycles N [MS]                close and reopen N times (each open lets the window settle MS ms, 250
//                                unless given)
//   heap-mark                    remember the heap in use; expect-heap-growth-below KB compares with it
//   audio-start                  prepare at 48 kHz / 512 and play silence, as a host starting playback
//   play-tone HZ MS              play a sine (amplitude 0.25) in real time for MS ms while the
//                                message loop runs (after audio-start)
//   mark-state                   remember the plug-in's state now; expect-state-marked: the state is
//                                that one byte for byte (else the values that differ are listed)
//   save-state FILE              the plug-in's state (as qv_snapshot --state reads it)
//   expect-param-text ID TEXT    the parameter's text as the host reads it ("On", "Low cut")
//   expect-ui-state ATTR VALUE   an attribute of the state's UI part (preset_index, mix_lock, ...)
//   expect-user-preset NAME      a file of that name in the user's preset folder
//   expect-preference KEY VALUE  a value of the preferences file (theme, units, ...)
//   type TEXT                    real typing (xdotool) into the focused X window
//   expect-screen FILE TOL PCT [DIFF]  a fresh capture against a picture: at most PCT per cent of the
//                                pixels differ by more than TOL in some channel (DIFF: a picture of where)
//   measure-cpu MS               this process's CPU time over MS ms of message loop: in all, on the
//                                message thread, on the audio thread of a playback (reports only)
//   heap                         reports the heap in use and the resident set (and growth past heap-mark)
//   automate-start | automate-stop   host automation on an audio thread of its own: every parameter
//                                set before every 64-sample block at 48 kHz, in real time (stop
//                                reports the blocks, the worst lateness and the time the writes took)
//   play-start | play-stop       playback on an audio thread of its own: a 440 Hz sine in 64-sample
//                                blocks at 48 kHz, in real time, no parameter changes
//   expect-automated-values      after automate-stop: the plug-in holds the values last written
//   expect-sound-follows TOL     after a second of real-time silence, an impulse through the instance
//                                matches a fresh instance of its current state (relative error energy
//                                at most TOL) and differs from one of the marked state (by more than 10 x);
//                                a late design gets more silence and another impulse, for up to 2 minutes
//   retry N ... [on-retry ...] end-retry   the lines up to on-retry tried up to N times: after a
//                                failed try (noted, not failed) the on-retry lines put things back
//                                and the block runs again; for input whose timing a loaded machine
//                                can bend (not nested)
// Prints one line per action; returns 0 when every action passed, 1 otherwise (stops at the first failure).
int runEditorScript (const std::string& bundlePath, std::istream& script, std::ostream& out);

bool writeWav (const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate, std::string& error);
std::optional<std::vector<std::vector<float>>> readWav (const std::string& path, double& sampleRate, std::string& error);
} // namespace qv::testhost
