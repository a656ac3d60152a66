// The editor tests' main: every process gets a HOME of its own (preferences, quick-tour marker and
// preset folder never touch the user's or another test's), and one JUCE GUI initialiser makes the
// test thread the message thread. The display tests add the X atoms a bare Xvfb lacks.

#include "support/UiTestEnvironment.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new qv::test::UiTestEnvironment (QV_UI_TEST_NEEDS_DISPLAY != 0));
    return RUN_ALL_TESTS();
}
