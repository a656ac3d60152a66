#include "TextsTestSupport.h"
#include "support/ChildTestRun.h"

#include "plugin/Units.h"
#include "plugin/ValueTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>


using namespace qv::room;
using qv::room::test::ScopedTempFolder;
using qv::room::test::utf8;

namespace
{
// The process-wide unit system is read once per process and never reset, so its first use is
// checked in fresh copies of this test program, each with its own environment. The parent runs
// the cases; a child (QV_UNITS_FIRST_USE_EXPECT set) checks its own first read.
constexpr const char* kExpectVariable = "QV_UNITS_FIRST_USE_EXPECT";

void checkInChild (const char* expected)
{
    // Nothing in this process has asked for the units yet: this is the lazy first read.
    const auto units = locale::getUnits();
    EXPECT_EQ (units == locale::Units::imperial ? "imperial" : "metric", std::string (expected));
    EXPECT_EQ (lengthToText (6.0f), units == locale::Units::imperial ? utf8 ("19′ 8″") : juce::String ("6.00 m"));
}

TEST (UnitsFirstUse, ReadsThePreferencesOrTheRegion)
{
    if (const char* expected = std::getenv (kExpectVariable))
        return checkInChild (expected);

    const struct
    {
        const char* name;
        const char* units; // the stored "units" value, nullptr for no preferences file
        const char* lang;
        const char* lcAll;
        const char* expected;
    } cases[] = {
        { "stored imperial outside the US", "imperial", "en_GB.UTF-8", "", "imperial" },
        { "stored metric in the US", "metric", "en_US.UTF-8", "", "metric" },
        { "no file, US", nullptr, "en_US.UTF-8", "", "imperial" },
        { "no file, GB", nullptr, "en_GB.UTF-8", "", "metric" },
        { "capitalised value, GB", "Imperial", "en_GB.UTF-8", "", "metric" },
        { "LC_ALL wins over LANG", nullptr, "en_GB.UTF-8", "en_US.UTF-8", "imperial" },
        { "no region counts as US", nullptr, "C.UTF-8", "", "imperial" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ScopedTempFolder home;
        const auto config = home.get().getChildFile (".config");
        if (c.units != nullptr)
        {
            const auto file = config.getChildFile ("Ulvenmarke").getChildFile ("room.xml");
            ASSERT_TRUE (file.create());
            ASSERT_TRUE (file.replaceWithText (juce::String ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"units\" val=\"")
                                               + c.units + "\"/>\n</PROPERTIES>\n"));
        }

        const auto status = qv::test::runTestInChild ("UnitsFirstUse.ReadsThePreferencesOrTheRegion",
                                                      { { "HOME", home.get().getFullPathName().toStdString() },
                                                        { "XDG_CONFIG_HOME", config.getFullPathName().toStdString() },
                                                        { "LANG", c.lang },
                                                        { "LC_ALL", c.lcAll },
                                                        { "LC_MESSAGES", "" },
                                                        { kExpectVariable, c.expected } });
        EXPECT_EQ (status, 0);
    }
}
} // namespace
