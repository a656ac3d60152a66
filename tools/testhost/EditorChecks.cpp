/*
 * Checks and measurements for the editor script. Saved states are unwrapped to the plug-in's own
 * XML, and describeStateDifference flattens two such trees into path-to-value maps to list
 * changed, removed and added values. compareImages measures per-pixel differences into a
 * ScreenDifference and can write a picture of them. CPU and memory come from getrusage,
 * clock_gettime, mallinfo2 and /proc. AutomationRun drives a HostedPlugin from its own thread
 * between start and stop; its plain statistics are written only by that thread and are meant to be
 * read after stop joins it.
 */
#include "EditorChecks.h"

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace qv::testhost
{
namespace
{
} // namespace

std::unique_ptr<juce::XmlElement> pluginStateXml (const std::vector<std::uint8_t>& bytes)
{
    // JUCE's VST3 hosting wraps the component's own state, as text of its MemoryBlock encoding, in
    // <VST3PluginState><IComponent>.
    auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.data(), (int) bytes.size());
    // A state without the VST3PluginState wrapper is returned as it parsed, which may be null.
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
        return xml;
    const auto* component = xml->getChildByName ("IComponent");
    juce::MemoryBlock inner;
    // A missing IComponent child or text that does not decode gives null, not the outer tree.
    if (component == nullptr || ! inner.fromBase64Encoding (component->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
}

namespace
{
std::unique_ptr<juce::XmlElement> stateXml (const std::vector<std::uint8_t>& bytes)
{
    return pluginStateXml (bytes);
}

// Every attribute of every element by a path of tag names (PARAM elements by their id).
void flatten (const juce::XmlElement& e, const juce::String& path, std::map<juce::String, juce::String>& out)
{
    // Keys join the tag names along the path. For example, <ROOT><PARAM id="mix_pct"
    // value="40"/></ROOT> gives "ROOT/mix_pct value" = "40", and the id attribute itself is left
    // out. Siblings with the same tag share keys, so the later one's value replaces the earlier
    // one's.
    const auto here = path + (e.hasTagName ("PARAM") ? e.getStringAttribute ("id") : e.getTagName());
    for (int i = 0; i < e.getNumAttributes(); ++i)
        if (! (e.hasTagName ("PARAM") && e.getAttributeName (i) == "id"))
            out[here + " " + e.getAttributeName (i)] = e.getAttributeValue (i);
    for (auto* child : e.getChildIterator())
        flatten (*child, here + "/", out);
}
} // namespace

std::string describeStateDifference (const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& actual)
{
    // Identical bytes return at once, without parsing.
    if (expected == actual)
        return {};
    const auto a = stateXml (expected), b = stateXml (actual);
    if (a == nullptr || b == nullptr)
        return "the states differ and one is not readable";
    std::map<juce::String, juce::String> before, after;
    flatten (*a, {}, before);
    flatten (*b, {}, after);
    juce::StringArray diffs;
    // after[key] is reached only for keys already present, so `after` gains no entries before the
    // second loop walks it.
    for (const auto& [key, value] : before)
        if (after.count (key) == 0 || after[key] != value)
            diffs.add (key + " " + value + " -> " + (after.count (key) != 0 ? after[key] : juce::String ("(none)")));
    for (const auto& [key, value] : after)
        if (before.count (key) == 0)
            diffs.add (key + " (none) -> " + value);
    // The bytes differ but every flattened value matches, for instance when only attribute order
    // or formatting changed.
    if (diffs.isEmpty())
        return "the same values in other bytes";
    return diffs.joinIntoString ("; ").toStdString();
}

std::string readPreference (const std::string& key)
{
    const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Ulvenmarke")
                          .getChildFile ("room.xml");
    const auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return {};
    // The first VALUE child whose name matches gives the result.
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == juce::String (key))
            return value->getStringAttribute ("val").toStdString();
    return {};
}

std::string ScreenDifference::describe() const
{
    std::ostringstream s;
    if (! comparable)
        return error;
    s << differing << " of " << (width * height) << " pixels (" << fraction() * 100.0 << " %) differ; largest "
      << largest << ", mean " << mean;
    // The box's right and bottom are exclusive, so 1 is subtracted to print inclusive ranges: a
    // box {10, 20, 3, 2} prints x 10..12, y 20..21.
    if (differing > 0)
        s << "; within x " << box.getX() << ".." << box.getRight() - 1 << ", y " << box.getY() << ".." << box.getBottom() - 1;
    return s.str();
}

ScreenDifference compareImages (const juce::Image& actual, const juce::Image& expected, int tolerance, const juce::File& diffFile)
{
    ScreenDifference d;
    if (! actual.isValid() || ! expected.isValid())
    {
        d.error = "a picture is missing or unreadable";
        return d;
    }
    if (actual.getBounds() != expected.getBounds())
    {
        d.error = "sizes differ: " + std::to_string (actual.getWidth()) + " x " + std::to_string (actual.getHeight())
                  + " against " + std::to_string (expected.getWidth()) + " x " + std::to_string (expected.getHeight());
        return d;
    }
    d.comparable = true;
    d.width = actual.getWidth();
    d.height = actual.getHeight();
    juce::Image diff;
    // The difference picture is built only when a file was given.
    if (diffFile != juce::File())
        diff = juce::Image (juce::Image::RGB, d.width, d.height, false);
    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    // The bounds start outside the image so that the first differing pixel sets all four. x1 stays
    // -1 when no pixel differs.
    int x0 = d.width, y0 = d.height, x1 = -1, y1 = -1;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
        {
            const auto p = a.getPixelColour (x, y), q = e.getPixelColour (x, y);
            // The largest channel difference counts, and alpha is ignored. Comparing (10,200,30)
            // with (12,190,30) gives 10, which with tolerance 10 does not count as differing
            // because the test is strict.
            const int delta = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()) });
            sum += delta;
            d.largest = std::max (d.largest, delta);
            const bool differs = delta > tolerance;
            if (differs)
            {
                ++d.differing;
                x0 = std::min (x0, x), y0 = std::min (y0, y), x1 = std::max (x1, x), y1 = std::max (y1, y);
            }
            if (diff.isValid())
                diff.setPixelAt (x, y, differs ? juce::Colours::red : q.withMultipliedBrightness (0.35f));
        }
    // max(1, ...) keeps the division defined for an empty area.
    d.mean = sum / std::max (1, d.width * d.height);
    if (x1 >= 0)
        d.box = { x0, y0, x1 - x0 + 1, y1 - y0 + 1 };
    if (diff.isValid())
    {
        // JUCE's FileOutputStream appends to an existing file, so the old file is deleted first.
        diffFile.deleteFile();
        juce::FileOutputStream out (diffFile);
        juce::PNGImageFormat().writeImageToStream (diff, out);
    }
    return d;
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1.0e-6 + (double) usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec * 1.0e-6;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + t.tv_nsec * 1.0e-9;
}

std::size_t heapInUseBytes()
{
    // uordblks counts bytes allocated from malloc's arenas and excludes chunks that malloc maps
    // separately.
    return mallinfo2().uordblks;
}

std::size_t residentBytes()
{
    // statm's first two fields are the total and resident sizes in pages. Only the resident count
    // is scaled by the page size, and a failed read leaves it at 0.
    std::ifstream statm ("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (std::size_t) sysconf (_SC_PAGESIZE);
}

AutomationRun::AutomationRun (HostedPlugin& p, bool automate) : plugin (p), automating (automate) {}

AutomationRun::~AutomationRun()
{
    // Stopping joins the thread before the members it uses are destroyed; destroying a joinable
    // std::thread would call std::terminate.
    stop();
}

float AutomationRun::valueAt (int parameter, long long block)
{
    // A triangle between 0 and 1; the period runs from 0.5 s to 2.3 s over the parameters.
    const double periodBlocks = (0.5 + 0.2 * (parameter % 10)) * kRate / kBlock;
    const double phase = std::fmod ((double) block / periodBlocks + 0.13 * parameter, 1.0);
    return (float) (1.0 - std::abs (2.0 * phase - 1.0));
}

void AutomationRun::start()
{
    // A second start while running does nothing. Otherwise the statistics are reset so they cover
    // only this run, and lastValues is sized and the plug-in prepared on the calling thread before
    // the audio thread exists.
    if (isRunning())
        return;
    stopping = false;
    blocksDone = 0;
    worstLateMs = 0.0;
    worstWritesUs = 0.0;
    writesSeconds = 0.0;
    cpuSeconds = 0.0;
    lastValues.assign ((size_t) plugin.numParameters(), 0.0f);
    plugin.prepare (kRate, kBlock);
    thread = std::thread ([this] { run(); });
}

void AutomationRun::stop()
{
    if (! isRunning())
        return;
    // The flag is tested once per block, so join waits for at most the current block and its
    // sleep.
    stopping = true;
    thread.join();
}

void AutomationRun::run()
{
    using clock = std::chrono::steady_clock;
    std::vector<std::vector<float>> block (2, std::vector<float> (kBlock, 0.0f));
    const auto start = clock::now();
    const int n = (int) lastValues.size();
    for (long long k = 0; ! stopping.load(); ++k)
    {
        // Each due time is measured from the start, not from the previous block, so lateness never
        // accumulates. Block 750 is due 750 × 64 / 48000 = 1 s in.
        const auto due = start + std::chrono::duration_cast<clock::duration> (std::chrono::duration<double> (k * kBlock / kRate));
        const auto now = clock::now();
        // A late block runs at once without sleeping, so the loop catches up after a stall.
        if (now < due)
            std::this_thread::sleep_until (due);
        else
            worstLateMs = std::max (worstLateMs, std::chrono::duration<double, std::milli> (now - due).count());

        const auto writesBegin = clock::now();
        // Without automation the bound is 0, so nothing is written and lastValues stays all zeros.
        for (int i = 0; i < (automating ? n : 0); ++i)
        {
            lastValues[(size_t) i] = valueAt (i, k);
            plugin.setNormalised (i, lastValues[(size_t) i]);
        }
        const double writes = std::chrono::duration<double> (clock::now() - writesBegin).count();
        writesSeconds += writes;
        worstWritesUs = std::max (worstWritesUs, writes * 1.0e6);
        for (int i = 0; i < kBlock; ++i)
        {
            // Silence under automation; a 440 Hz sine at -12 dBFS for playback.
            const double t = (double) (k * kBlock + i) / kRate;
            const auto v = automating ? 0.0f : (float) (0.25 * std::sin (2.0 * 3.141592653589793 * 440.0 * t));
            block[0][(size_t) i] = block[1][(size_t) i] = v;
        }
        plugin.process (block);
        // blocksDone is atomic and can be read while the thread runs.
        blocksDone = k + 1;
        // The clock measures this thread alone, and the thread is new for each start, so the
        // figure covers this run only.
        cpuSeconds.store (threadCpuSeconds());
    }
}
} // namespace qv::testhost
