/*
 * Fuzzes the preset byte reader. A valid preset text is generated from a UserPreset, damaged by
 * random byte edits, and passed to parsePresetBytes with a small test processor's parameter state.
 * A refusal must carry one of the reader's known messages and leave the output values empty. An
 * accepted file must have a valid name and only values within each parameter's range. A fixed seed
 * makes every run replay the same 20000 mutations.
 */
#include "plugin/PresetFile.h"
#include "plugin/MiniParamProcessor.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <random>

namespace qv::room
{
namespace
{
std::string validText()
{
    // The starting text goes through makePresetTree and XML writing, so it is exactly what the
    // writer produces. It includes the range starts 2.1 and 0.1 and non-default values for the
    // filter fields.
    UserPreset p;
    p.name = "Big Room";
    p.values = { { "room_height_m", 2.1f }, { "decay_s", 0.1f }, { "diffusion_pct", 40.0f },
                 { "post1_on", 1.0f }, { "post1_type", 2.0f }, { "post1_slope_db", 18.0f },
                 { "predelay_sync", 0.0f } };
    juce::MemoryOutputStream out;
    makePresetTree (p).createXml()->writeTo (out, {});
    return out.toString().toStdString();
}

// Pieces that steer mutations towards the reader's decisions.
const char* const kTokens[] = {
    "<", ">", "/>", "<!", "<?", "&amp;", "&#0;", "&#xD800;", "\"", "=", "PARAM", "id", "value",
    "bypass", "1e38", "-1e39", "nan", "inf", "0x1", "+", "-", ".", "e", "\xc0", "\xed\xa0\x80",
    "\xf4\x90", std::string ("\0", 1).c_str(), "<PARAM id=\"decay_s\" value=\"1\"/>", "stateVersion",
    "99999", "<UlvenmarkeRoomPreset>", "</UlvenmarkeRoomPreset>", "\n", "\t",
};

std::string mutate (std::string s, std::mt19937& rng)
{
    // Each mutation applies 1 to 4 edits.
    const int edits = 1 + static_cast<int> (rng() % 4);
    for (int e = 0; e < edits; ++e)
    {
        // at runs from 0 to size inclusive, so inserts can append to the end; on an empty string
        // it is 0.
        const auto at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 5)
        {
            // One byte is replaced with any value from 0 to 255.
            case 0: if (! s.empty() && at < s.size()) s[at] = static_cast<char> (rng() & 0xff); break;
            // The erase removes 1 to 8 bytes; std::string::erase stops at the end of the string
            // when fewer bytes remain.
            case 1: if (at < s.size()) s.erase (at, 1 + rng() % 8); break;
            case 2: s.insert (at, kTokens[rng() % std::size (kTokens)]); break;
            // The string is truncated at at; when at equals the size, it stays unchanged.
            case 3: s.resize (at); break;
            default:
            {
                // Duplicate a random slice elsewhere.
                if (s.empty()) break;
                const auto from = rng() % s.size();
                // len is always between 1 and 64 and never runs past the end. For example, from =
                // 10 in a 12-byte string gives 1 + rng() % 2, so len is 1 or 2.
                const auto len = 1 + rng() % std::min<size_t> (64, s.size() - from);
                s.insert (at, s.substr (from, len));
            }
        }
    }
    return s;
}
} // namespace

// Random damage to a valid file never crashes the reader, every refusal carries one of the
// reader's messages, and whatever is accepted holds only values within the parameters' ranges.
TEST (PresetReaderRandom, MutatedFilesAreReadOrRefusedCleanly)
{
    // The processor supplies the parameter state that the reader checks ids and ranges against.
    testing::MiniParamProcessor processor;
    const auto base = validText();
    const juce::StringArray messages {
        "Preset is empty, unreadable or too large.", "Preset is not valid UTF-8 XML.",
        "Preset XML declarations and entities are not supported.", "Could not read this preset.",
        "Unsupported or incomplete QV Room preset.", "This preset was saved by a newer version of QV Room.",
        "Invalid preset name.", "Preset contains missing, duplicate or invalid parameter values."
    };

    qv::test::SeededRandom random (20261212u);
    auto& rng = random.generator();
    int accepted = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const auto text = mutate (base, rng);
        UserPreset out;
        const auto r = parsePresetBytes (text.data(), text.size(), processor.state, out);
        if (r.failed())
        {
            ASSERT_TRUE (messages.contains (r.getErrorMessage())) << r.getErrorMessage();
            // out starts fresh for each mutation, so a refusal must leave it empty.
            ASSERT_TRUE (out.values.empty());
            continue;
        }
        ++accepted;
        ASSERT_TRUE (isValidPresetName (out.name));
        for (const auto& [id, v] : out.values)
        {
            // The reader accepts only ids the state knows, so the lookup result is dereferenced
            // directly.
            const auto& range = processor.state.getParameter (id)->getNormalisableRange();
            ASSERT_TRUE (v >= range.start && v <= range.end) << id << " " << v;
        }
    }
    EXPECT_GT (accepted, 0); // some mutations (white space, names) keep the file valid
}
} // namespace qv::room
