// The editor by keyboard alone, in a real window under Xvfb with real keys (xdotool): from the
// opened window Tab walks every control exactly once a cycle in each state of the editor (Room tab,
// EQ tab with bands, More open, settings open), and Tab, arrows, Return, Escape and typing reach and
// change every parameter and setting the editor shows.

#include "support/DisplayTestSupport.h"

#include "plugin/ParameterIds.h"
#include "plugin/PresetSaver.h"
#include "plugin/RoomProcessor.h"
#include "ui/AbCompareStrip.h"
#include "ui/HeaderBar.h"
#include "ui/RoomEditor.h"
#include "ui/eq/EqOverlayImpl.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <typeinfo>

namespace
{
namespace ids = qv::room::ids;
using qv::test::pumpUntil;
using qv::test::xdotool;

juce::Component* focused()
{
    return juce::Component::getCurrentlyFocusedComponent();
}

// What a user hears a control called: its title, else a button's text, else its class.
juce::String nameOf (const juce::Component* c)
{
    if (c == nullptr)
        return "(none)";
    if (c->getTitle().isNotEmpty())
        return c->getTitle();
    if (auto* b = dynamic_cast<const juce::Button*> (c); b != nullptr && b->getButtonText().isNotEmpty())
        return b->getButtonText();
    return typeid (*c).name();
}

int numModal()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

struct KeyboardOnly : qv::test::EditorInWindow
{
    qv::room::ui::RoomBridge& bridge() { return panel().getBridge(); }
    float value (const juce::String& id) { return bridge().getParameterValue (id); }

    // Real keys to the window that has the X focus, e.g. "Tab", "shift+Tab", "Return".
    static void press (const juce::String& keys)
    {
        juce::StringArray args { "key", "--clearmodifiers" };
        args.addTokens (keys, " ", "");
        ASSERT_TRUE (xdotool (args));
        qv::test::pumpMessages (10);
    }

    static bool tab (bool backwards = false)
    {
        auto* before = focused();
        if (! xdotool ({ "key", "--clearmodifiers", "--delay", "0", backwards ? "shift+Tab" : "Tab" }))
            return false;
        return pumpUntil ([before] { return focused() != before; });
    }

    // Every control a user could reach in the panel as it shows now: showing, enabled and wanting
    // the keyboard focus.
    std::set<juce::Component*> reachable()
    {
        std::set<juce::Component*> found;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& parent) {
            for (auto* c : parent.getChildren())
            {
                if (! c->isShowing() || ! c->isEnabled())
                    continue;
                if (c->getWantsKeyboardFocus())
                    found.insert (c);
                visit (*c);
            }
        };
        visit (panel());
        return found;
    }

    // Tabs from the focus as it is until it comes back to the first control reached. Fails on a
    // control reached twice before that, and on a walk that never closes.
    std::vector<juce::Component*> walkCycle (bool backwards = false)
    {
        std::vector<juce::Component*> cycle;
        for (int i = 0; i < 150; ++i)
        {
            if (! tab (backwards))
            {
                ADD_FAILURE() << "Tab did not move the focus from " << nameOf (focused());
                return cycle;
            }
            auto* c = focused();
            if (! cycle.empty() && c == cycle.front())
                return cycle;
            if (std::find (cycle.begin(), cycle.end(), c) != cycle.end())
            {
                ADD_FAILURE() << nameOf (c) << " reached twice in one cycle";
                return cycle;
            }
            cycle.push_back (c);
        }
        ADD_FAILURE() << "the focus never came back to " << nameOf (cycle.front());
        return cycle;
    }

    static juce::StringArray namesOf (const std::vector<juce::Component*>& v)
    {
        juce::StringArray names;
        for (auto* c : v)
            names.add (nameOf (c));
        return names;
    }

    // One full cycle forwards from the panel itself (as after opening): every reachable control
    // once, each of `required` among them; Shift+Tab walks the same cycle backwards (when asked).
    void expectOneCycle (const juce::StringArray& required, bool alsoBackwards = false)
    {
        panel().grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([this] { return panel().hasKeyboardFocus (false); }));
        const auto cycle = walkCycle();
        const auto names = namesOf (cycle);
        SCOPED_TRACE (names.joinIntoString (" | ").toStdString());

        const auto all = reachable();
        for (auto* c : all)
            EXPECT_NE (std::find (cycle.begin(), cycle.end(), c), cycle.end()) << nameOf (c) << " cannot be reached";
        EXPECT_EQ (cycle.size(), all.size());
        for (const auto& r : required)
            EXPECT_TRUE (names.contains (r)) << r << " is not in the cycle";

        if (! alsoBackwards)
            return;
        // Backwards from the first control: the same controls in the reverse order.
        auto backwards = walkCycle (true);
        std::reverse (backwards.begin(), backwards.end());
        EXPECT_EQ (namesOf (backwards).joinIntoString (" | "), names.joinIntoString (" | "));
    }

    // Tabs (forwards) until the control of that name has the focus; fails when a cycle passes.
    void tabTo (const juce::String& name)
    {
        auto* start = focused();
        for (int i = 0; i < 150; ++i)
        {
            if (nameOf (focused()) == name || (name.endsWith ("*") && nameOf (focused()).startsWith (name.dropLastCharacters (1))))
                return;
            ASSERT_TRUE (tab()) << "on the way to " << name;
            if (focused() == start)
                break;
        }
        FAIL() << name << " is never reached by Tab";
    }

    // The keys, then waits until the condition holds.
    void keysChange (const juce::String& keys, std::function<bool()> holds, const char* what)
    {
        press (keys);
        EXPECT_TRUE (pumpUntil (holds)) << what << " after " << keys << " on " << nameOf (focused());
    }

    // The parameter differs from `before` after the keys.
    void keysMove (const juce::String& keys, const juce::String& id)
    {
        const float before = value (id);
        keysChange (keys, [&] { return value (id) != before; }, id.toRawUTF8());
    }
};

TEST_F (KeyboardOnly, TabReachesEveryControlOnceACycleInEveryState)
{
    // The window as it opens: the panel (or nothing) has the focus, and Tab enters at the header.
    auto* first = focused();
    EXPECT_TRUE (first == nullptr || first == &panel()) << nameOf (first);
    ASSERT_TRUE (tab());
    EXPECT_EQ (nameOf (focused()), "Undo");

    const juce::StringArray header { "Undo", "Redo", "Previous preset", "Next preset", "A / B", "Copy", "Bypass", "Settings",
                                     "Tooltips" };
    const juce::StringArray strip { "Decay", "Predelay", "Predelay sync", "Early / Late", "Stereo", "Mix", "Mix lock", "More" };
    juce::StringArray room { "View", "Listener position", "Listener height", "Source position", "Source height", "Room width",
                             "Ceiling height", "Room depth", "Surfaces: Timber", "Surfaces: Plaster", "Surfaces: Masonry",
                             "Surfaces: Treated" };
    room.addArray (header);
    room.addArray (strip);
    {
        SCOPED_TRACE ("Room tab");
        expectOneCycle (room, true);
    }

    bridge().setParameterValue (qv::room::bandParamId (1, "on"), 1.0f);
    bridge().setParameterValue (qv::room::bandParamId (2, "on"), 1.0f);
    panel().setActiveTab (1);
    juce::StringArray eq { "View", "Selected EQ band", "EQ power", "EQ range" };
    eq.addArray (header);
    eq.addArray (strip);
    {
        SCOPED_TRACE ("EQ tab");
        expectOneCycle (eq);
    }

    panel().setMoreOpen (true);
    ASSERT_TRUE (pumpUntil ([this] { return panel().getMorePanel().isShowing(); }));
    eq.addArray ({ "Diffusion", "Low decay", "Source width", "Direct (modeled)", "Output", "Listener mic", "Distance law",
                   "Lock source" });
    {
        SCOPED_TRACE ("EQ tab, More open");
        expectOneCycle (eq);
    }

    panel().getHeader().onSettings();
    ASSERT_TRUE (pumpUntil ([this] { return panel().getSettings().isShowing(); }));
    eq.addArray ({ "Verdant theme", "Aqua theme", "Violet theme", "Amber theme", "Neutral theme", "Muted colours",
                   "Reduced motion", "Show reflections", "Units", "How the room view works", "Quick tour" });
    {
        SCOPED_TRACE ("settings open");
        expectOneCycle (eq, true);
    }
}

TEST_F (KeyboardOnly, KeysAloneChangeEveryParameterAndSetting)
{
    auto& prefs = sandbox.prefs();
    panel().getTourOffer().setVisible (false);
    panel().grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([this] { return panel().hasKeyboardFocus (false); }));

    // The header.
    tabTo ("Bypass");
    keysChange ("Return", [this] { return value (ids::kBypass) > 0.5f; }, "bypass on");
    tabTo ("Undo");
    keysChange ("Return", [this] { return value (ids::kBypass) < 0.5f; }, "undo");
    tabTo ("Redo");
    keysChange ("Return", [this] { return value (ids::kBypass) > 0.5f; }, "redo");
    tabTo ("Bypass");
    keysChange ("space", [this] { return value (ids::kBypass) < 0.5f; }, "bypass off");
    tabTo ("Next preset");
    keysChange ("Return", [this] { return bridge().getPresetIndex() == 1; }, "next preset");
    tabTo ("Previous preset");
    keysChange ("Return", [this] { return bridge().getPresetIndex() == 0; }, "previous preset");
    // The preset menu: arrows and Return choose, Escape closes.
    tabTo ("Preset: *");
    keysChange ("Return", [] { return numModal() == 1; }, "menu open");
    press ("Escape");
    ASSERT_TRUE (pumpUntil ([] { return numModal() == 0; }));
    press ("Return");
    ASSERT_TRUE (pumpUntil ([] { return numModal() == 1; }));
    press ("Down");
    press ("Down");
    press ("Down");
    keysChange ("Return", [this] { return bridge().getPresetIndex() == 2 && numModal() == 0; }, "third preset chosen");
    // "Save as..." is the menu's last item: Up from the top wraps to it; the name is typed.
    press ("Return");
    ASSERT_TRUE (pumpUntil ([] { return numModal() == 1; }));
    press ("Up");
    press ("Return");
    ASSERT_TRUE (pumpUntil ([this] { return panel().getHeader().getDialog() != nullptr; }));
    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "Keys Only" }));
    press ("Return");
    EXPECT_TRUE (pumpUntil ([] { return qv::room::presetFolder().getChildFile ("Keys Only.qvroompreset").existsAsFile(); }));
    EXPECT_TRUE (pumpUntil ([this] { return bridge().getPresetIndex() == -1; }));
    ASSERT_TRUE (pumpUntil ([] { return numModal() == 0; }));

    // A / B: B gets another preset; Copy (twice) puts A's settings on B.
    auto& processor = bridge().getProcessor();
    const auto allValues = [this] {
        std::vector<float> v;
        for (auto* p : bridge().getParameters())
            v.push_back (p->getValue());
        return v;
    };
    const auto same = [] (const std::vector<float>& a, const std::vector<float>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs (a[i] - b[i]) > 1.0e-5f)
                return false;
        return a.size() == b.size();
    };
    const auto onA = allValues();
    tabTo ("A / B");
    keysChange ("Return", [&processor] { return ! processor.isAbCurrentA(); }, "B");
    tabTo ("Next preset");
    keysChange ("Return", [&] { return ! same (allValues(), onA); }, "B loads another preset");
    tabTo ("A / B");
    keysChange ("Return", [&] { return processor.isAbCurrentA() && same (allValues(), onA); }, "back to A");
    tabTo ("Copy");
    {
        // The second press 500 ms after the first on the editor's clock (sooner would be a
        // double-click, 3 s later finds it disarmed), however late the machine delivers the keys.
        qv::room::ui::ManualClock clock;
        keysChange ("Return", [this] { return panel().getHeader().getAbStrip().isArmed(); }, "copy armed");
        clock.advanceBy (500);
        keysChange ("Return", [this] { return ! panel().getHeader().getAbStrip().isArmed(); }, "copied");
    }
    tabTo ("A / B");
    keysChange ("Return", [&processor] { return ! processor.isAbCurrentA(); }, "B after the copy");
    EXPECT_TRUE (same (allValues(), onA)) << "B holds A's settings";
    press ("Return");

    tabTo ("Tooltips");
    const bool tips = prefs.getTooltipsEnabled();
    keysChange ("Return", [&] { return prefs.getTooltipsEnabled() != tips; }, "tooltips");

    // The settings popover: Return opens it, Tab enters it, Escape closes it back onto Settings.
    tabTo ("Settings");
    keysChange ("Return", [this] { return panel().getSettings().isShowing(); }, "settings open");
    tabTo ("Amber theme");
    keysChange ("Return", [&] { return prefs.getTheme() == 3; }, "amber");
    tabTo ("Muted colours");
    keysChange ("space", [&] { return prefs.getMuted(); }, "muted");
    tabTo ("Reduced motion");
    keysChange ("Return", [&] { return prefs.getReducedMotion(); }, "reduced motion");
    tabTo ("Show reflections");
    keysChange ("Return", [&] { return prefs.getShowReflections(); }, "reflections");
    tabTo ("Units");
    keysChange ("Left", [&] { return prefs.getUnits() == qv::room::locale::Units::imperial; }, "feet and inches");
    keysChange ("Right", [&] { return prefs.getUnits() == qv::room::locale::Units::metric; }, "metres");
    tabTo ("How the room view works");
    keysChange ("Return", [this] { return panel().getHelp().isShowing(); }, "help");
    keysChange ("Escape", [this] { return ! panel().getHelp().isShowing(); }, "help closed");
    EXPECT_EQ (nameOf (focused()), "Settings");
    press ("Return");
    tabTo ("Quick tour");
    keysChange ("Return", [this] { return panel().getTour().isShowing(); }, "tour");
    keysChange ("Escape", [this] { return ! panel().getTour().isShowing(); }, "tour finished");
    panel().grabKeyboardFocus();

    // The room view: every handle by arrows, a typed length, a surface.
    tabTo ("Listener position");
    keysMove ("Right", ids::kListenerXM);
    keysMove ("Up", ids::kListenerYM);
    tabTo ("Listener height");
    keysMove ("Up", ids::kListenerHeightM);
    tabTo ("Source position");
    keysMove ("Left", ids::kSourceXM);
    keysMove ("Down", ids::kSourceYM);
    tabTo ("Source height");
    keysMove ("Up", ids::kSourceHeightM);
    tabTo ("Room width");
    keysMove ("Right", ids::kRoomWidthM);
    press ("Return");
    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "7.5" }));
    keysChange ("Return", [this] { return std::abs (value (ids::kRoomWidthM) - 7.5f) < 0.001f; }, "typed width");
    tabTo ("Ceiling height");
    keysMove ("Up", ids::kRoomHeightM);
    tabTo ("Room depth");
    keysMove ("Down", ids::kRoomDepthM);
    tabTo ("Surfaces: Masonry");
    keysChange ("Return", [this] { return std::lround (value (ids::kSurfaces)) == 2; }, "masonry");

    // The knob strip: arrows on each knob, a typed value, the buttons.
    for (const auto& [title, id] : std::vector<std::pair<juce::String, juce::String>> {
             { "Decay", ids::kDecayS }, { "Predelay", ids::kPredelayMs }, { "Early / Late", ids::kEarlyLateDb },
             { "Stereo", ids::kStereoPct }, { "Mix", ids::kMixPct } })
    {
        tabTo (title);
        keysMove (value (id) > bridge().getParameter (id)->getNormalisableRange().start ? "Down" : "Up", id);
    }
    tabTo ("Decay");
    press ("Return");
    ASSERT_TRUE (xdotool ({ "type", "--delay", "20", "2.5" }));
    keysChange ("Return", [this] { return std::abs (value (ids::kDecayS) - 2.5f) < 0.001f; }, "typed decay");
    tabTo ("Predelay sync");
    keysChange ("Return", [this] { return value (ids::kPredelaySync) > 0.5f; }, "sync on");
    tabTo ("Predelay");
    keysMove ("Up", ids::kPredelayNote);
    tabTo ("Mix lock");
    keysChange ("Return", [this] { return bridge().isMixLocked(); }, "mix lock");
    tabTo ("More");
    keysChange ("Return", [this] { return panel().getMorePanel().isShowing(); }, "More open");

    // The More panel.
    for (const auto& [title, id] : std::vector<std::pair<juce::String, juce::String>> {
             { "Diffusion", ids::kDiffusionPct }, { "Low decay", ids::kLowDecayX }, { "Source width", ids::kSourceWidthM },
             { "Direct (modeled)", ids::kDirectDb }, { "Output", ids::kOutputDb } })
    {
        tabTo (title);
        keysMove (value (id) > bridge().getParameter (id)->getNormalisableRange().start ? "Down" : "Up", id);
    }
    tabTo ("Listener mic");
    keysMove ("Right", ids::kListenerMic);
    tabTo ("Distance law");
    keysMove ("Left", ids::kDistanceLaw);
    tabTo ("Lock source");
    keysChange ("Return", [this] { return bridge().getUiState().sourceLock; }, "source lock");

    // The EQ tab: the tabs by arrows, then every field of all eight bands from the overlay.
    tabTo ("View");
    keysChange ("Right", [this] { return panel().getActiveTab() == 1; }, "EQ tab");
    tabTo ("EQ power");
    keysChange ("Return", [this] { return value (ids::kPostEqOn) < 0.5f; }, "EQ off");
    keysChange ("Return", [this] { return value (ids::kPostEqOn) > 0.5f; }, "EQ on");
    tabTo ("EQ range");
    const float range = bridge().getUiState().levelRangeDb;
    keysChange ("Return", [&] { return bridge().getUiState().levelRangeDb != range; }, "range");
    tabTo ("Selected EQ band");
    const auto field = [] (int band, const char* name) { return qv::room::bandParamId (band, name); };
    for (int band = 1; band <= 8; ++band)
    {
        SCOPED_TRACE ("band " + std::to_string (band));
        keysChange ("n", [&] { return value (field (band, "on")) > 0.5f; }, "added");
        keysMove ("Right", field (band, "freq_hz"));
        keysMove ("Up", field (band, "gain_db"));
        keysMove ("Prior", field (band, "q"));
        keysChange ("t", [&] { return std::lround (value (field (band, "type"))) == 1; }, "low shelf");
        keysChange ("t t", [&] { return std::lround (value (field (band, "type"))) == 3; }, "low cut");
        keysMove ("s", field (band, "slope_db"));
        keysChange ("b", [&] { return value (field (band, "bypass")) > 0.5f; }, "bypassed");
    }
    // A digit selects a band; Delete removes it; Escape deselects.
    keysChange ("3", [this] { return panel().getEqOverlay().getImpl().selectedBand == 2; }, "band 3 selected");
    keysChange ("Delete", [&] { return value (field (3, "on")) < 0.5f; }, "band 3 removed");
    press ("1");
    keysChange ("Escape", [this] { return panel().getEqOverlay().getImpl().selectedBand == -1; }, "deselected");
}
} // namespace
