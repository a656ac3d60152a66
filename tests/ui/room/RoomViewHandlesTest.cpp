// The room view's keyboard handles, typed lengths and accessibility values on a real processor:
// arrow steps per unit system and modifier, one undo step per burst of keys, the locked source,
// the typed-length entry (what it accepts, clamps and refuses, and that closing or an untouched
// Return writes nothing), and the value, range and step each handle reports.

#include "support/RoomViewFixture.h"

#include "plugin/ParameterIds.h"
#include "ui/Clock.h"
#include "ui/room/HandleTarget.h"
#include "ui/room/RoomTexts.h"

namespace
{
using namespace qv::room::ui;
using qv::room::locale::Units;
using qv::test::RoomViewFixture;
namespace ids = qv::room::ids;

// Adds to the fixture lookups of the seven handle targets by focus slot or by kind, key presses
// sent to a target, a unit switch followed by a repaint, and helpers that open, fill and commit
// the typed-length entry.
struct RoomViewHandles : RoomViewFixture
{
    // Focus order: listener, listener height, source, source height, width, ceiling, depth.
    HandleTarget& target (int index) { return *view->getHandleTarget (index); }
    // The search runs over the seven focus slots; a kind with no handle, such as kFloor or
    // kLeftWall, throws so the test ends with an error instead of returning a bad reference.
    HandleTarget& targetOf (int kind)
    {
        for (int i = 0; i < 7; ++i)
            if (view->getHandleTarget (i)->getKind() == kind)
                return target (i);
        throw std::logic_error ("no target");
    }

    bool key (int kind, int code, int mods = 0) { return targetOf (kind).keyPressed (qv::test::keyPress (code, mods)); }

    void setUnits (Units u)
    {
        view->setUnits (u);
        // Each unit change is followed by paint () so the checks after it read a view repainted in
        // the new units.
        paint();
    }

    // Return on the handle of a dimension opens its entry.
    juce::TextEditor& openEntry (int kind)
    {
        // EXPECT rather than ASSERT, since gtest's fatal assertions only compile in functions
        // returning void; a missing entry is then reported by the throw below.
        EXPECT_TRUE (key (kind, juce::KeyPress::returnKey));
        auto* entry = view->getLengthEntry();
        if (entry == nullptr)
            throw std::logic_error ("no entry");
        return *entry;
    }

    void type (juce::TextEditor& entry, const juce::String& text, int finalKey = juce::KeyPress::returnKey)
    {
        entry.setText (text);
        // setText alone does not commit; the final key decides whether the entry writes (Return)
        // or discards (Escape).
        press (entry, finalKey);
    }

    // The editor hands Return and Escape on through a message of its own.
    static void press (juce::TextEditor& entry, int code)
    {
        entry.keyPressed (qv::test::keyPress (code));
        // One pumped message lets the entry's posted handling run, so the caller sees the entry
        // closed or refused before checking.
        qv::test::pumpMessages (1);
    }

    void TearDown() override
    {
        qv::test::pumpMessages (1); // lets closed entries go
        RoomViewFixture::TearDown();
    }
};

TEST_F (RoomViewHandles, SevenTargetsInFocusOrderWithTheirTitles)
{
    const struct
    {
        int kind;
        const char* title;
        bool valued;
    } expected[] = { { kListener, "Listener position", false }, { kListenerHeight, "Listener height", true },
                     { kSource, "Source position", false },     { kSourceHeight, "Source height", true },
                     { kRightWall, "Room width", true },        { kCeiling, "Ceiling height", true },
                     { kBackWall, "Room depth", true } };
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (i);
        auto& t = target (i);
        EXPECT_EQ (t.getKind(), expected[i].kind);
        EXPECT_EQ (t.getTitle(), expected[i].title);
        // Focus order is one-based, so slot i reports i + 1.
        EXPECT_EQ (t.getExplicitFocusOrder(), i + 1);
        EXPECT_TRUE (t.getWantsKeyboardFocus());
        EXPECT_EQ (t.hasValue(), expected[i].valued);
        bool clicks = true, childClicks = true;
        t.getInterceptsMouseClicks (clicks, childClicks);
        // Neither the handle nor its children take mouse clicks, so pointer input passes through
        // to the view beneath.
        EXPECT_FALSE (clicks || childClicks);
        EXPECT_TRUE (t.isVisible());
        EXPECT_EQ (t.getWidth(), 24);
        EXPECT_EQ (t.getHeight(), 24);
    }
    // Each sits over its feature: the listener's over its head point.
    const auto head = view->getAnchors().listenerHead;
    EXPECT_EQ (target (0).getBounds().getCentre(), juce::Point<int> ((int) std::lround (head.x), (int) std::lround (head.y)));

    view->setHeld (true);
    paint();
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE (target (i).isVisible());
}

TEST_F (RoomViewHandles, ArrowStepsOnRoomWidthPerUnitsAndModifier)
{
    // Width steps read off the table: metric 0.2 m plain, 0.02 m with shift, 1.0 m with alt, and
    // shift winning when both are held; imperial 2 in (0.0508 m), half an inch (0.0127 m) and one
    // foot (0.3048 m). Up acts like right; left and down subtract.
    const struct
    {
        Units units;
        int code, mods;
        double width;
    } cases[] = {
        { Units::metric, juce::KeyPress::rightKey, 0, 6.2 },
        { Units::metric, juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 6.02 },
        { Units::metric, juce::KeyPress::rightKey, juce::ModifierKeys::altModifier, 7.0 },
        { Units::metric, juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier, 6.02 },
        { Units::metric, juce::KeyPress::upKey, 0, 6.2 },
        { Units::metric, juce::KeyPress::leftKey, 0, 5.8 },
        { Units::metric, juce::KeyPress::downKey, juce::ModifierKeys::altModifier, 5.0 },
        { Units::imperial, juce::KeyPress::rightKey, 0, 6.0508 },
        { Units::imperial, juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 6.0127 },
        { Units::imperial, juce::KeyPress::rightKey, juce::ModifierKeys::altModifier, 6.3048 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width));
        // Each case restarts from 6.0 m in its units, and closing the coalesced edit after it
        // keeps one case's press from merging into the next.
        automate (ids::kRoomWidthM, 6.0f);
        setUnits (c.units);
        EXPECT_TRUE (key (kRightWall, c.code, c.mods));
        EXPECT_NEAR (value (ids::kRoomWidthM), c.width, 1e-5);
        bridge.closeCoalescedEdit();
    }

    // The limits hold.
    automate (ids::kRoomWidthM, 19.95f);
    setUnits (Units::metric);
    // 19.95 + 0.2 would pass 20, so the width stops at its 20 m maximum; below, 2.2 - 1.0 stops at
    // the 2.1 m ceiling minimum, while one plain step on depth is 0.1 m, half the width's.
    key (kRightWall, juce::KeyPress::rightKey);
    EXPECT_EQ (value (ids::kRoomWidthM), 20.0f);
    automate (ids::kRoomHeightM, 2.2f);
    key (kCeiling, juce::KeyPress::downKey, juce::ModifierKeys::altModifier);
    EXPECT_NEAR (value (ids::kRoomHeightM), 2.1, 1e-6);
    automate (ids::kRoomDepthM, 7.0f);
    key (kBackWall, juce::KeyPress::upKey);
    EXPECT_NEAR (value (ids::kRoomDepthM), 7.1, 1e-5);
    EXPECT_FALSE (key (kBackWall, 'a'));
    EXPECT_TRUE (qv::room::RoomPreferences::instance().getHintSeen()); // a key edit retires the hint
}

TEST_F (RoomViewHandles, ThreePressesUnder300MsApartAreOneUndoStep)
{
    ManualClock clock;
    ASSERT_FALSE (bridge.canUndo());
    // Presses land 250 ms apart, inside the 300 ms window, so 6.0 + 3 × 0.2 = 6.6 m is one edit;
    // 60 ms more puts the last press 310 ms back and the burst closes.
    for (int i = 0; i < 3; ++i)
    {
        key (kRightWall, juce::KeyPress::rightKey);
        clock.advanceBy (250.0);
    }
    EXPECT_NEAR (value (ids::kRoomWidthM), 6.6, 1e-5);
    EXPECT_TRUE (bridge.isCoalescing());
    clock.advanceBy (60.0);
    EXPECT_FALSE (bridge.isCoalescing());

    // A press after a longer pause is a step of its own.
    key (kRightWall, juce::KeyPress::rightKey);
    // The fourth press brings 6.8 m as a step of its own, so undo returns first to 6.6 m and then
    // to 6.0 m, leaving nothing to undo.
    clock.advanceBy (400.0);
    bridge.undo();
    EXPECT_NEAR (value (ids::kRoomWidthM), 6.6, 1e-5);
    bridge.undo();
    EXPECT_EQ (value (ids::kRoomWidthM), 6.0f);
    EXPECT_FALSE (bridge.canUndo());
}

TEST_F (RoomViewHandles, ArrowsMoveTheListenerAndTheUnlockedSource)
{
    const auto listener = [this] { return view->getPreview().scene.listener; };
    const auto before = listener();
    key (kListener, juce::KeyPress::upKey); // away from the open side
    // Up moves the listener 0.1 m toward y = 0 and leaves x and height alone; shift on right gives
    // the 0.01 m fine step, and the height handle steps 0.1 m.
    EXPECT_NEAR (listener().y, before.y - 0.1, 1e-3);
    EXPECT_NEAR (listener().x, before.x, 1e-3);
    EXPECT_NEAR (listener().z, before.z, 1e-9);
    key (kListener, juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR (listener().x, before.x + 0.01, 1e-3);
    key (kListenerHeight, juce::KeyPress::rightKey);
    EXPECT_NEAR (listener().z, before.z + 0.1, 1e-3);

    const auto source = view->getPreview().scene.source;
    // The source is unlocked here, so its height handle takes a 0.1 m step down.
    key (kSourceHeight, juce::KeyPress::downKey);
    EXPECT_NEAR (view->getPreview().scene.source.z, source.z - 0.1, 1e-3);
}

TEST_F (RoomViewHandles, ALockedSourceSwallowsArrowsAndAccessibleSets)
{
    bridge.setSourceLock (true);
    advance (40.0);
    const auto before = processor.getHistory().getUndoManager().getNumActionsInCurrentTransaction();
    const float x = value (ids::kSourceXM), y = value (ids::kSourceYM), h = value (ids::kSourceHeightM);
    // Locked presses still return true, so the keys are consumed rather than passed on, yet no
    // parameter changes, no edit starts coalescing and the open transaction gains no actions.
    for (const int code : { juce::KeyPress::leftKey, juce::KeyPress::rightKey, juce::KeyPress::upKey, juce::KeyPress::downKey })
    {
        EXPECT_TRUE (key (kSource, code));
        EXPECT_TRUE (key (kSourceHeight, code, juce::ModifierKeys::altModifier));
    }
    // An accessible set on the locked height is refused the same way.
    targetOf (kSourceHeight).setValue (2.0);
    EXPECT_EQ (value (ids::kSourceXM), x);
    EXPECT_EQ (value (ids::kSourceYM), y);
    EXPECT_EQ (value (ids::kSourceHeightM), h);
    EXPECT_FALSE (bridge.isCoalescing());
    EXPECT_EQ (processor.getHistory().getUndoManager().getNumActionsInCurrentTransaction(), before);
    EXPECT_FALSE (bridge.canUndo());

    // After a repaint both source handles end their value text with the locked suffix, as
    // handleValueText does with locked true.
    paint();
    EXPECT_TRUE (targetOf (kSource).getValueText().endsWith (" (locked)"));
    EXPECT_TRUE (targetOf (kSourceHeight).getValueText().endsWith (" (locked)"));
}

TEST_F (RoomViewHandles, ReturnOnTheCeilingOpensItsEntryOnTheTargetWithTheValueSelected)
{
    paint();
    auto& entry = openEntry (kCeiling);
    EXPECT_EQ (view->getLengthEntryKind(), kCeiling);
    // The entry shows two decimals (3.00 m) where readouts show one, and the highlighted range 0
    // to 6 covers all six characters, so typing replaces the whole value.
    EXPECT_EQ (entry.getText(), "3.00 m");
    EXPECT_EQ (entry.getHighlightedRegion(), juce::Range<int> (0, 6));
    EXPECT_EQ (entry.getTitle(), "Ceiling height");
    EXPECT_EQ (entry.getTooltip(), "Type meters, or feet and inches (19' 8\").");
    EXPECT_EQ (entry.getBounds().getCentre(), targetOf (kCeiling).getBounds().getCentre());
    EXPECT_EQ (entry.getWidth(), 130);
    EXPECT_EQ (entry.getHeight(), 26);

    // In imperial units it shows feet and inches; a second entry replaces the first unwritten.
    setUnits (Units::imperial);
    auto& second = openEntry (kBackWall);
    EXPECT_EQ (second.getText(), juce::String (juce::CharPointer_UTF8 ("23\xe2\x80\xb2 0\xe2\x80\xb3")));
    EXPECT_EQ (second.getTooltip(), "Type feet and inches (19' 8\", 19 ft 8 in, 236\") or meters with m.");
    EXPECT_EQ (view->getLengthEntryKind(), kBackWall);
    EXPECT_FALSE (entry.isVisible());
    EXPECT_FALSE (bridge.canUndo());

    // Return on a handle without a typed length does nothing.
    EXPECT_FALSE (key (kListener, juce::KeyPress::returnKey));
    // Shift-Return on the ceiling goes unconsumed too, so only a plain Return opens an entry.
    EXPECT_FALSE (key (kCeiling, juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier));
}

TEST_F (RoomViewHandles, TypedLengths)
{
    // 19 ft 8 in is 236 × 0.0254 = 5.9944 m in either unit system, and 650 cm is 6.5 m; results
    // clamp to each dimension's range, so 30 m gives 20 m and 1 m the 2.1 m ceiling minimum; a
    // bare 4 reads as feet in imperial (1.2192 m, clamped to the 2 m depth minimum) but as metres
    // in metric. A comma decimal is accepted; an unclosed inch mark, a negative length and plain
    // text are refused.
    const struct
    {
        int kind;
        Units units;
        const char* text;
        double metres; // negative: refused, the entry stays open
    } cases[] = {
        { kRightWall, Units::metric, "19' 8\"", 5.9944 },
        { kRightWall, Units::imperial, "19 ft 8 in", 5.9944 },
        { kRightWall, Units::metric, "236\"", 5.9944 },
        { kRightWall, Units::imperial, "650 cm", 6.5 },
        { kRightWall, Units::imperial, "6.5 m", 6.5 },
        { kRightWall, Units::metric, "30 m", 20.0 },
        { kBackWall, Units::metric, "10 ft", 3.048 },
        { kBackWall, Units::imperial, "10 ft", 3.048 },
        { kBackWall, Units::imperial, "4", 2.0 },
        { kBackWall, Units::metric, "4", 4.0 },
        { kCeiling, Units::metric, "2,5", 2.5 },
        { kCeiling, Units::metric, "1 m", 2.1 },
        { kRightWall, Units::metric, "19' 8", -1.0 },
        { kRightWall, Units::metric, "-5 m", -1.0 },
        { kRightWall, Units::metric, "abc", -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + (c.units == Units::imperial ? " imperial" : " metric"));
        automate (ids::kRoomWidthM, 6.0f);
        automate (ids::kRoomDepthM, 7.0f);
        automate (ids::kRoomHeightM, 3.0f);
        // Resetting the three dimensions and clearing history starts each case from the same room
        // with an empty undo stack, so canUndo speaks only for this case's entry.
        processor.getHistory().getUndoManager().clearUndoHistory();
        setUnits (c.units);
        const auto id = paramIdFor (c.kind);
        const float before = value (id.toRawUTF8());

        auto& entry = openEntry (c.kind);
        type (entry, c.text);
        if (c.metres < 0.0)
        {
            EXPECT_EQ (view->getLengthEntry(), &entry);
            EXPECT_EQ (entry.getHighlightedRegion(), juce::Range<int> (0, entry.getText().length()));
            EXPECT_EQ (value (id.toRawUTF8()), before);
            EXPECT_FALSE (bridge.canUndo());
            // Escape closes the refused entry so the checks after the branch, no entry and kind 0,
            // hold for both outcomes.
            type (entry, "", juce::KeyPress::escapeKey);
        }
        else
        {
            EXPECT_NEAR (value (id.toRawUTF8()), c.metres, 2e-6);
            ASSERT_TRUE (bridge.canUndo());
            bridge.undo();
            EXPECT_EQ (value (id.toRawUTF8()), before) << "one undo step";
            EXPECT_FALSE (bridge.canUndo());
        }
        EXPECT_EQ (view->getLengthEntry(), nullptr);
        EXPECT_EQ (view->getLengthEntryKind(), 0);
    }
}

TEST_F (RoomViewHandles, EscapeFocusLossAndAnUntouchedReturnWriteNothing)
{
    // 3 m reads 9' 10" (2.9972 m): written back, the room would shrink and gain an undo step.
    setUnits (Units::imperial);
    auto& untouched = openEntry (kCeiling);
    EXPECT_EQ (untouched.getText(), qv::room::locale::formatFeetInches (3.0));
    press (untouched, juce::KeyPress::returnKey);
    EXPECT_EQ (view->getLengthEntry(), nullptr);
    EXPECT_EQ (value (ids::kRoomHeightM), 3.0f);
    EXPECT_FALSE (bridge.canUndo());

    auto& escaped = openEntry (kCeiling);
    // Escape discards the typed 8 ft (2.4384 m), even though it lies inside the ceiling's range.
    type (escaped, "8 ft", juce::KeyPress::escapeKey);
    EXPECT_EQ (view->getLengthEntry(), nullptr);
    EXPECT_EQ (value (ids::kRoomHeightM), 3.0f);

    auto& dropped = openEntry (kRightWall);
    dropped.setText ("12 ft");
    ASSERT_TRUE (dropped.onFocusLost != nullptr);
    // Focus loss is driven by calling the callback directly; it closes the entry and drops 12 ft,
    // and since nothing was written the hint stays unseen, unlike after a key edit.
    dropped.onFocusLost();
    EXPECT_EQ (view->getLengthEntry(), nullptr);
    EXPECT_EQ (value (ids::kRoomWidthM), 6.0f);
    EXPECT_FALSE (bridge.canUndo());
    EXPECT_FALSE (qv::room::RoomPreferences::instance().getHintSeen());

    // Holding the view closes an open entry and refuses new ones.
    openEntry (kRightWall);
    view->setHeld (true);
    EXPECT_EQ (view->getLengthEntry(), nullptr);
    view->mouseDoubleClick (event (onFace (kFaceRight, 0.5f, 0.5f)));
    EXPECT_EQ (view->getLengthEntry(), nullptr);
}

TEST_F (RoomViewHandles, ADoubleClickOnAWallOpensTheWidthEntryAtThePoint)
{
    const auto spot = onFace (kFaceLeft, 0.5f, 0.5f);
    view->mouseDoubleClick (event (spot));
    ASSERT_NE (view->getLengthEntry(), nullptr);
    EXPECT_EQ (view->getLengthEntryKind(), kLeftWall);
    EXPECT_EQ (view->getLengthEntry()->getTitle(), "Room width");
    const auto b = view->getLengthEntry()->getBounds();
    // The entry is centred on the click: 65 and 13 are half its 130 × 26 px size, and its left
    // edge is kept at least 4 px inside the view.
    EXPECT_EQ (b.getX(), std::max (4, (int) std::lround (spot.x) - 65));
    EXPECT_EQ (b.getY(), (int) std::lround (spot.y) - 13);

    // Near a corner the entry stays 4 px inside the view.
    view->mouseDoubleClick (event (onFace (kFaceLeft, 0.02f, 0.02f)));
    EXPECT_GE (view->getLengthEntry()->getX(), 4);
    EXPECT_LE (view->getLengthEntry()->getBottom(), view->getHeight() - 4);
}

TEST_F (RoomViewHandles, AccessibleValuesRangesAndSteps)
{
    auto& position = targetOf (kListener);
    // The position handle carries only text: its value is a fixed 0 with no range, and its text
    // equals handleValueText for the metric, unlocked case.
    EXPECT_TRUE (position.isReadOnly());
    EXPECT_EQ (position.getCurrentValue(), 0.0);
    EXPECT_FALSE (position.getValueRange().has_value());
    EXPECT_EQ (position.getValueText(), handleValueText (kListener, view->getPreview(), Units::metric, false));

    auto handler = position.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    EXPECT_TRUE (handler->getValueInterface()->isReadOnly());
    EXPECT_FALSE (handler->getValueInterface()->getRange().isValid());
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(), position.getValueText());

    auto& height = targetOf (kListenerHeight);
    auto heightHandler = height.createAccessibilityHandler();
    auto* iface = heightHandler->getValueInterface();
    EXPECT_FALSE (iface->isReadOnly());
    EXPECT_NEAR (iface->getCurrentValue(), view->getPreview().scene.listener.z, 1e-12);
    auto range = iface->getRange();
    ASSERT_TRUE (range.isValid());
    // The height range runs from 0 to the 3 m room height, stepping 0.1 m in metric and one inch
    // (0.0254 m) in imperial.
    EXPECT_EQ (range.getMinimumValue(), 0.0);
    EXPECT_EQ (range.getMaximumValue(), 3.0);
    EXPECT_EQ (range.getInterval(), 0.1);
    setUnits (Units::imperial);
    EXPECT_EQ (iface->getRange().getInterval(), 0.0254);

    // Sets are clamped into the range, then kept 0.3 m below the ceiling by the placement rule.
    iface->setValue (2.0);
    EXPECT_NEAR (view->getPreview().scene.listener.z, 2.0, 1e-3);
    iface->setValue (9.0);
    // 9.0 clamps to 3.0, and 3.0 - 0.3 gives 2.7 m.
    EXPECT_NEAR (view->getPreview().scene.listener.z, 2.7, 1e-3);
    iface->setValueAsString ("4 ft");
    // 4 ft is 48 × 0.0254 = 1.2192 m; the unparseable text that follows leaves that height in
    // place.
    EXPECT_NEAR (view->getPreview().scene.listener.z, 1.2192, 1e-3);
    iface->setValueAsString ("somewhere");
    EXPECT_NEAR (view->getPreview().scene.listener.z, 1.2192, 1e-3);
    EXPECT_TRUE (height.getValueText().startsWith ("Listener height 4"));
    EXPECT_TRUE (qv::room::RoomPreferences::instance().getHintSeen());

    auto& depth = targetOf (kBackWall);
    EXPECT_EQ (depth.getValueRange(), juce::Range<double> (2.0, 25.0));
    depth.setValue (40.0);
    EXPECT_EQ (value (ids::kRoomDepthM), 25.0f);
    // The ceiling's lower bound is the float 2.1 widened to double, so it compares equal only to
    // 2.0999999046325684; the typed 2 m clamps up to it, and the current value reads the stored
    // parameter.
    EXPECT_EQ (targetOf (kCeiling).getValueRange(), juce::Range<double> (2.0999999046325684, 10.0));
    EXPECT_EQ (targetOf (kRightWall).getValueRange(), juce::Range<double> (2.0, 20.0));
    targetOf (kCeiling).setValueAsString ("2 m");
    EXPECT_NEAR (value (ids::kRoomHeightM), 2.1, 1e-6);
    EXPECT_EQ (targetOf (kCeiling).getCurrentValue(), (double) value (ids::kRoomHeightM));

    // Held, the handles refuse sets.
    view->setHeld (true);
    depth.setValue (10.0);
    EXPECT_EQ (value (ids::kRoomDepthM), 25.0f);
}
} // namespace
