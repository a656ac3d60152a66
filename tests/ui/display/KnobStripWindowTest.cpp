// The knob strip and the More panel in a real window under Xvfb with real X input: the Tab order,
// the focus ring only after keyboard use, and Ctrl+Z reaching the panel from a focused knob.

#include "support/DisplayTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/KnobStrip.h"
#include "ui/MorePanel.h"
#include "ui/RoomEditor.h"
#include "ui/RoomKnob.h"
#include "ui/ValueReadout.h"

#include <gtest/gtest.h>

namespace
{
namespace ids = qv::room::ids;
using qv::test::pumpUntil;
using qv::test::xdotool;

struct StripWindow : qv::test::EditorInWindow
{
    qv::room::ui::KnobStrip& strip() { return panel().getKnobStrip(); }
    static juce::String focusedTitle() { return qv::test::focusedTitle(); }
};

TEST_F (StripWindow, TabWalksTheStripThenTheMorePanelInTheirOrder)
{
    panel().setMoreOpen (true);
    ASSERT_TRUE (pumpUntil ([this] { return panel().getMorePanel().isShowing(); }));

    auto& decay = strip().getKnob (0);
    decay.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&decay] { return decay.hasKeyboardFocus (false); }));

    const juce::StringArray expected { "Predelay", "Predelay sync", "Early / Late", "Stereo", "Mix", "Mix lock", "More",
                                       "Diffusion", "Low decay", "Source width", "Direct (modeled)", "Output",
                                       "Listener mic", "Distance law", "Lock source" };
    juce::StringArray seen;
    for (int i = 0; i < expected.size(); ++i)
    {
        const auto before = focusedTitle();
        ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "Tab" }));
        pumpUntil ([&] { return focusedTitle() != before; });
        seen.add (focusedTitle());
    }
    EXPECT_EQ (seen, expected);

    // A knob reached by Tab draws its focus circle; its readouts never take the focus.
    EXPECT_TRUE (strip().getKnob (4).getWantsKeyboardFocus());
    EXPECT_FALSE (strip().getReadout (4).getWantsKeyboardFocus());
}

TEST_F (StripWindow, AClickFocusesAKnobWithoutTheRingAndTabShowsIt)
{
    // Stereo knob centre: strip (12, 520) + (110 + 172 * 3, 55).
    const auto window = qv::test::windowIdOf (*editor);
    ASSERT_TRUE (xdotool ({ "mousemove", "--window", window, "638", "575", "click", "1" }));
    auto& stereo = strip().getKnob (3);
    ASSERT_TRUE (pumpUntil ([&stereo] { return stereo.hasKeyboardFocus (false); }));
    EXPECT_FALSE (stereo.isKeyboardFocused());

    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "Tab" }));
    auto& mix = strip().getKnob (4);
    ASSERT_TRUE (pumpUntil ([&mix] { return mix.hasKeyboardFocus (false); }));
    EXPECT_TRUE (mix.isKeyboardFocused());
}

TEST_F (StripWindow, CtrlZOnAFocusedKnobReachesThePanel)
{
    auto& bridge = panel().getBridge();
    auto& decay = strip().getKnob (0);
    decay.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&decay] { return decay.hasKeyboardFocus (false); }));

    const float before = bridge.getParameterValue (ids::kDecayS);
    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "Up" }));
    ASSERT_TRUE (pumpUntil ([&] { return bridge.getParameterValue (ids::kDecayS) != before; }));
    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "ctrl+z" })); // closes the open key edit, then undoes it
    EXPECT_TRUE (pumpUntil ([&] { return bridge.getParameterValue (ids::kDecayS) == before; }));
    EXPECT_TRUE (decay.hasKeyboardFocus (false));
}
} // namespace
