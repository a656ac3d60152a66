// A saved project reopens exactly: the built bundle's state, taken and given back through the test
// host, carries every parameter's plain value and the editor's UI state.

#include "TestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace
{
using namespace qv::testhost;
using Bytes = std::vector<std::uint8_t>;

const std::string kBundle = QV_BUNDLE_PATH;
constexpr std::uint32_t kXmlMagic = 0x21324356; // JUCE's binary XML header

// JUCE's own base-64 form of a memory block: "<size>.<chars>", six bits per character, least
// significant bits first.
const std::string kJuceBase64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

Bytes fromJuceBase64 (const std::string& text)
{
    const auto dot = text.find ('.');
    Bytes out ((size_t) std::strtoul (text.substr (0, dot).c_str(), nullptr, 10), 0);
    size_t bit = 0;
    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        const auto value = kJuceBase64.find (text[i]);
        if (value == std::string::npos)
            continue;
        for (int b = 0; b < 6; ++b, ++bit)
            if ((value >> b) & 1u && bit / 8 < out.size())
                out[bit / 8] = (std::uint8_t) (out[bit / 8] | (1u << (bit % 8)));
    }
    return out;
}

std::string toJuceBase64 (const Bytes& bytes)
{
    std::string out = std::to_string (bytes.size()) + ".";
    const size_t bits = bytes.size() * 8;
    for (size_t bit = 0; bit < bits; bit += 6)
    {
        unsigned value = 0;
        for (int b = 0; b < 6 && bit + (size_t) b < bits; ++b)
            value |= ((bytes[(bit + (size_t) b) / 8] >> ((bit + (size_t) b) % 8)) & 1u) << b;
        out += kJuceBase64[value];
    }
    return out;
}

// The XML text behind JUCE's binary header, and what follows it.
std::string xmlOf (const Bytes& block, Bytes* trailing = nullptr)
{
    if (block.size() < 8)
        return {};
    const auto word = [&] (size_t at) {
        return (std::uint32_t) block[at] | (std::uint32_t) block[at + 1] << 8 | (std::uint32_t) block[at + 2] << 16
               | (std::uint32_t) block[at + 3] << 24;
    };
    const auto magic = word (0), length = word (4);
    if (magic != kXmlMagic || 8 + (size_t) length > block.size())
        return {};
    if (trailing != nullptr)
        trailing->assign (block.begin() + 8 + (std::ptrdiff_t) length, block.end());
    return std::string (block.begin() + 8, block.begin() + 8 + (std::ptrdiff_t) length);
}

Bytes blockOf (const std::string& xml, const Bytes& trailing)
{
    Bytes out;
    for (const auto word : { kXmlMagic, (std::uint32_t) xml.size() })
        for (int b = 0; b < 4; ++b)
            out.push_back ((std::uint8_t) (word >> (8 * b)));
    out.insert (out.end(), xml.begin(), xml.end());
    out.insert (out.end(), trailing.begin(), trailing.end());
    return out;
}

// The host keeps the plug-in's own state base-64 encoded in an "IComponent" element.
struct HostState
{
    std::string outer;
    size_t textStart = 0, textEnd = 0;
    std::string pluginXml;
    Bytes pluginTrailing; // the terminating zero and the wrapper's private data
};

HostState split (const Bytes& hostBlock)
{
    HostState s;
    s.outer = xmlOf (hostBlock);
    s.textStart = s.outer.find ("<IComponent>") + std::strlen ("<IComponent>");
    s.textEnd = s.outer.find ("</IComponent>");
    const auto inner = fromJuceBase64 (s.outer.substr (s.textStart, s.textEnd - s.textStart));
    s.pluginXml = xmlOf (inner, &s.pluginTrailing);
    return s;
}

Bytes join (const HostState& s, const std::string& pluginXml)
{
    const auto outer = s.outer.substr (0, s.textStart) + toJuceBase64 (blockOf (pluginXml, s.pluginTrailing))
                       + s.outer.substr (s.textEnd);
    return blockOf (outer, Bytes { 0 });
}

// The "value" of every PARAM element, read as floats.
std::map<std::string, float> paramValues (const std::string& xml)
{
    std::map<std::string, float> out;
    for (size_t at = xml.find ("<PARAM "); at != std::string::npos; at = xml.find ("<PARAM ", at + 1))
    {
        const auto id = xml.find ("id=\"", at) + 4;
        const auto value = xml.find ("value=\"", at) + 7;
        out[xml.substr (id, xml.find ('"', id) - id)] = std::strtof (xml.c_str() + value, nullptr);
    }
    return out;
}

std::string element (const std::string& xml, const std::string& name)
{
    const auto start = xml.find ("<" + name);
    return start == std::string::npos ? std::string() : xml.substr (start, xml.find ('>', start) - start + 1);
}

// The JUCE session comes from the environment that HostTest.cpp registers for this executable.

TEST (HostStateRoundTrip, EveryPlainValueAndTheUiStateComeBack)
{
    std::string error;
    auto first = HostedPlugin::load (kBundle, 48000.0, 512, error);
    ASSERT_NE (first, nullptr) << error;

    // Every parameter away from its default.
    for (const auto& p : first->parameters())
    {
        const bool high = p.defaultNormalised > 0.5f;
        first->setNormalised (p.index, p.numSteps > 0 ? (high ? 0.0f : 1.0f) : (high ? 0.2f : 0.8f));
        ASSERT_NE (first->getNormalised (p.index), p.defaultNormalised) << p.id;
    }

    auto saved = split (first->getState());
    ASSERT_FALSE (saved.pluginXml.empty());
    ASSERT_EQ (paramValues (saved.pluginXml).size(), 82u);

    // The editor's four UI attributes, as a session would carry them.
    const std::string ui = R"(<UI mix_lock="1" source_lock="1" preset_index="7" level_range_db="18"/>)";
    const auto uiStart = saved.pluginXml.find ("<UI");
    ASSERT_NE (uiStart, std::string::npos);
    const auto uiEnd = saved.pluginXml.find ("/>", uiStart) + 2;
    const auto withUi = saved.pluginXml.substr (0, uiStart) + ui + saved.pluginXml.substr (uiEnd);

    auto second = HostedPlugin::load (kBundle, 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->setState (join (saved, withUi));

    const auto restored = split (second->getState()).pluginXml;
    const auto root = element (restored, "UlvenmarkeRoom");
    EXPECT_NE (root.find (R"(version="5")"), std::string::npos) << root;
    EXPECT_LT (restored.find ("<PARAMETERS"), restored.find ("<UI"));

    const auto before = paramValues (saved.pluginXml), after = paramValues (restored);
    ASSERT_EQ (after.size(), 82u);
    for (const auto& [id, value] : before)
        EXPECT_EQ (after.at (id), value) << id;

    // The host sees the restored values too (its normalised values of the first instance are the
    // unsnapped ones it sent, so only the distance from the defaults is compared).
    for (const auto& p : second->parameters())
        EXPECT_NE (second->getNormalised (p.index), p.defaultNormalised) << p.id;

    const auto restoredUi = element (restored, "UI");
    const auto number = [&] (const std::string& attribute) {
        const auto at = restoredUi.find (attribute + "=\"");
        return at == std::string::npos ? -99.0f : std::strtof (restoredUi.c_str() + at + attribute.size() + 2, nullptr);
    };
    EXPECT_EQ (number ("mix_lock"), 1.0f) << restoredUi;
    EXPECT_EQ (number ("source_lock"), 1.0f) << restoredUi;
    EXPECT_EQ (number ("preset_index"), 7.0f) << restoredUi;
    EXPECT_EQ (number ("level_range_db"), 18.0f) << restoredUi;
}
} // namespace
