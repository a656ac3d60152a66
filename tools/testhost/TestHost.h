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

    // Processes one block in place; channels.size() must be max(inputs, outputs), all of the same
    // length. Parameter changes made since the last block reach the plug-in with this block.
    void process (std::vector<std::vector<float>>& channels);

    std::vector<std::uint8_t> getState();
    void setState (const std::vector<std::uint8_t>& state);

    double tailSeconds() const;
    bool hasEditor() const;

    // The plug-in's own editor object, or null when it has none; the caller owns it. Message thread.
    void* createEditorComponent();

private:
    struct Impl;
    explicit HostedPlugin (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};

// An editor session: the plug-in's editor in a real window while a tone plays in real time.
struct EditorOptions
{
    double sampleRate = 48000.0;
    int blockSize = 480;
    double seconds = 3.0;     // from the window showing to the screenshot
    double toneHz = 0.0;      // a steady sine on both inputs; 0 plays silence
    double toneLevel = 0.25;  // its amplitude
    std::vector<std::pair<std::string, double>> parameters; // id = plain value, set before prepare
    std::vector<std::pair<int, int>> clicks; // window pixels, clicked (xdotool) 0.3 s after it shows
    std::string screenshot;   // PNG of the window at the end (ImageMagick's import), optional
};

// Opens the plug-in's editor in a window (needs an X display; clicks need xdotool), processes the
// tone block by block on the message thread at the real-time rate while the message loop runs,
// clicks, takes the screenshot and closes. False with a message on failure.
bool runEditor (HostedPlugin& plugin, const EditorOptions& options, std::string& error);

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

bool writeWav (const std::string& path, const std::vector<std::vector<float>>& channels, double sampleRate, std::string& error);
std::optional<std::vector<std::vector<float>>> readWav (const std::string& path, double& sampleRate, std::string& error);
} // namespace qv::testhost
