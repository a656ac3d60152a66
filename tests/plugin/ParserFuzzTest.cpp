/*
 * A deterministic fuzz test that builds 6000 texts from a fixed seed under a metric GB locale. It
 * cycles through three shapes: strung-together pieces, mutated seed texts, and raw bytes. Each
 * text is read through textFromBytes and checkParsers, and its leading bytes go to checkFormatters
 * as a float. A second test passes extreme and non-finite floats to every formatter under both
 * unit systems.
 */
#include "ParserFuzzCheck.h"
#include "TextsTestSupport.h"
#include "support/SeededRandom.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace qv::room;
using qv::room::test::ScopedLocale;

namespace
{
// Pieces that steer random texts into the parsers' interesting corners.
const char* const kPieces[] = { "0", "1", "5", "9", ".", ",", " ", "'", "\"", "''", "′", "″", "’", "”", "−", "-", "+",
                                "m", "cm", "CM", "ft", "feet", "foot", "in", "inch", "inches", "yd", "k", "Hz", "dB",
                                "left", "right", "centre", "center", "point", "off", "early", "late", "e", "nan",
                                "inf", "\t", "\xc2\xa0", "\xe2\x80\x83", "x", "%", "\xf0\x9f\x8e\xb5" };

// Well-formed and near-miss texts that the mutation shape starts from.
const char* const kSeeds[] = { "5' 3\"", "5 ft 3 in", "5′3″", "5 feet 3 inches", "5'", "5''", "1.5 m", "150 cm",
                               "150CM", "1,5 m", "2", "5' 3", "3\" 5'", "1 m 20 cm", "-2", "abc", "1.2.3", "5 yd",
                               "left 1.5 m", "1.5 m right", "−2", "OFF", "Early +3 dB", "1.00 kHz", "Point" };

TEST (ParserFuzz, RandomTextsNeverBreakTheParsers)
{
    const ScopedLocale pinned (locale::Units::metric, "GB");
    // The fixed seed makes each run identical, so an input number in a failure message can be
    // reproduced.
    qv::test::SeededRandom seeded (20261212u);
    auto& random = seeded.generator();
    // Returns a uniform index in [0, count - 1]. count must be at least 1, or count - 1 wraps.
    const auto pick = [&random] (std::size_t count) { return std::uniform_int_distribution<std::size_t> (0, count - 1) (random); };

    constexpr int kInputs = 6000;
    for (int i = 0; i < kInputs; ++i)
    {
        std::string text;
        // i % 3 rotates the shapes, giving 2000 inputs of each.
        switch (i % 3)
        {
            case 0: // pieces strung together
                // Between 1 and 12 pieces are appended.
                for (auto n = pick (12) + 1; n > 0; --n)
                    text += kPieces[pick (std::size(kPieces))];
                break;
            case 1: // a seed with pieces inserted, removed or replaced
            {
                text = kSeeds[pick (std::size(kSeeds))];
                for (auto n = pick (4) + 1; n > 0; --n)
                {
                    const auto at = pick (text.size() + 1);
                    const auto op = pick (3);
                    // An empty text can only take an insert, because erase and replace index
                    // size() - 1.
                    if (op == 0 || text.empty())
                        text.insert (at, kPieces[pick (std::size(kPieces))]);
                    else if (op == 1)
                        text.erase (std::min (at, text.size() - 1), 1);
                    else
                        text[std::min (at, text.size() - 1)] = static_cast<char> (pick (256));
                }
                break;
            }
            default: // raw bytes, sometimes long
            {
                // One input in eight is up to 3999 bytes long; the rest are under 24 bytes.
                const auto length = pick (8) == 0 ? pick (4000) : pick (24);
                for (std::size_t b = 0; b < length; ++b)
                    text += static_cast<char> (pick (256));
                break;
            }
        }

        const auto* bytes = reinterpret_cast<const std::uint8_t*> (text.data());
        const auto problem = test::checkParsers (test::textFromBytes (bytes, text.size()));
        // Stops at the first broken promise and prints the exact bytes with the input number.
        ASSERT_TRUE (problem.empty()) << problem << " for input #" << i << ": " << ::testing::PrintToString (text);
        const auto formatProblem = test::checkFormatters (bytes, text.size());
        ASSERT_TRUE (formatProblem.empty()) << formatProblem << " for input #" << i;
    }
}

TEST (ParserFuzz, ExtremeValuesFormatWithoutFailing)
{
    // The locale region stays US while storeUnits below switches the units for each pass.
    const ScopedLocale pinned (locale::Units::imperial, "US");
    // Covers signed zeros, tiny and huge magnitudes, the float limits, both infinities and NaN.
    // Every formatter must return a non-empty text for each of them.
    const float values[] = { 0.0f, -0.0f, 1e-30f, -1e-30f, 1e30f, -1e30f, std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::lowest(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    for (const auto units : { locale::Units::metric, locale::Units::imperial })
    {
        locale::storeUnits (units);
        for (const auto value : values)
        {
            SCOPED_TRACE (value);
            std::uint8_t bytes[sizeof (float)];
            std::memcpy (bytes, &value, sizeof (float));
            EXPECT_EQ (test::checkFormatters (bytes, sizeof (bytes)), "");
        }
    }
}
} // namespace
