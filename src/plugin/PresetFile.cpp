#include "plugin/PresetFile.h"

#include <filesystem>

namespace qv::room
{
juce::Result readPresetBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    std::error_code error;
    const auto status = std::filesystem::status (file.getFullPathName().toStdString(), error);
    if (error || ! std::filesystem::is_regular_file (status))
        return juce::Result::fail ("Preset is missing or is not a regular file.");

    juce::FileInputStream stream (file);
    if (stream.getStatus().failed())
        return stream.getStatus();

    // One byte more than allowed tells a file at the limit from a longer one.
    bytes.reset();
    stream.readIntoMemoryBlock (bytes, static_cast<ssize_t> (kMaxPresetFileBytes + 1));
    if (stream.getStatus().failed() || bytes.getSize() == 0 || bytes.getSize() > kMaxPresetFileBytes)
        return juce::Result::fail ("Preset is empty, unreadable or too large.");

    return juce::Result::ok();
}

bool isStrictUtf8 (const void* data, size_t numBytes) noexcept
{
    const auto* s = static_cast<const unsigned char*> (data);
    const auto isTail = [] (unsigned char c) { return c >= 0x80 && c <= 0xbf; };

    for (size_t i = 0; i < numBytes;)
    {
        const auto c = s[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t length = 0;
        unsigned char secondLo = 0x80, secondHi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) length = 2;
        else if (c == 0xe0) { length = 3; secondLo = 0xa0; }
        else if (c >= 0xe1 && c <= 0xec) length = 3;
        else if (c == 0xed) { length = 3; secondHi = 0x9f; } // no surrogates
        else if (c >= 0xee && c <= 0xef) length = 3;
        else if (c == 0xf0) { length = 4; secondLo = 0x90; }
        else if (c >= 0xf1 && c <= 0xf3) length = 4;
        else if (c == 0xf4) { length = 4; secondHi = 0x8f; } // nothing above U+10FFFF
        else return false; // stray continuation byte, C0, C1, F5..FF

        if (numBytes - i < length || s[i + 1] < secondLo || s[i + 1] > secondHi)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (! isTail (s[i + k]))
                return false;
        i += length;
    }
    return true;
}

namespace
{
// A preset has 82 elements; far more can only be an attack on the reader.
constexpr int kMaxXmlElements = 1024;

// Whether the framework's XML reader can be given this text. It loops forever on a processing
// instruction followed by text inside an element, so "<?" is accepted only as the leading XML
// declaration; and it recurses once per open element, so deeply nested tags (tens of thousands fit
// in a preset's size) overflow a small thread stack. Judged by a plain scan, without parsing.
bool isSafeForXmlReader (const char* text, size_t numBytes)
{
    int elements = 0;
    bool contentSeen = false;
    for (size_t i = 0; i < numBytes; ++i)
    {
        const char c = text[i];
        if (c != '<')
        {
            contentSeen = contentSeen || ! juce::CharacterFunctions::isWhitespace (c);
            continue;
        }
        const char next = i + 1 < numBytes ? text[i + 1] : '\0';
        if (next == '?')
        {
            if (contentSeen)
                return false;
        }
        else if (next != '/' && ++elements > kMaxXmlElements)
        {
            return false;
        }
        contentSeen = true;
    }
    return true;
}
} // namespace

juce::Result parsePresetBytes (const void* data, size_t numBytes,
                               juce::AudioProcessorValueTreeState& state,
                               UserPreset& preset)
{
    if (numBytes == 0 || numBytes > kMaxPresetFileBytes)
        return juce::Result::fail ("Preset is empty, unreadable or too large.");

    if (! isStrictUtf8 (data, numBytes))
        return juce::Result::fail ("Preset is not valid UTF-8 XML.");

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data), static_cast<int> (numBytes));
    if (text.contains ("<!"))
        return juce::Result::fail ("Preset XML declarations and entities are not supported.");

    if (! isSafeForXmlReader (static_cast<const char*> (data), numBytes))
        return juce::Result::fail ("Could not read this preset.");

    juce::XmlDocument document (text);
    const auto element = document.getDocumentElement();
    if (element == nullptr)
        return juce::Result::fail ("Could not read this preset.");

    return parsePresetTree (juce::ValueTree::fromXml (*element), state, preset);
}

juce::Result readPresetFile (const juce::File& file,
                             juce::AudioProcessorValueTreeState& state,
                             UserPreset& preset)
{
    juce::MemoryBlock bytes;
    if (auto r = readPresetBytes (file, bytes); r.failed())
        return r;
    return parsePresetBytes (bytes.getData(), bytes.getSize(), state, preset);
}
} // namespace qv::room
