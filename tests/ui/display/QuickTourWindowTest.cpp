// The quick tour and its one-time offer in real windows under Xvfb, with real X keys (xdotool):
// Tab and Shift+Tab cycle the tour's buttons, Back onto the first step hands a visible focus to
// Next, Escape finishes and Shift+Escape does not; the first editor offers the tour and a second
// one, opened beside it, does not.

#include "support/DisplayTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/FocusDrawing.h"
#include "ui/RoomEditor.h"

#include <gtest/gtest.h>

namespace
{
using qv::room::RoomEditor;
using qv::room::RoomProcessor;
using qv::room::ui::QuickTour;

using qv::test::pumpUntil;
using qv::test::xdotool;

struct Window
{
    RoomProcessor processor;
    std::unique_ptr<RoomEditor> editor;

    bool open (int x)
    {
        editor.reset (dynamic_cast<RoomEditor*> (processor.createEditor()));
        editor->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setTopLeftPosition (x, 20);
        editor->setVisible (true);
        if (! pumpUntil ([this] { return editor->isShowing() && editor->getPeer() != nullptr; }))
            return false;
        qv::test::pumpMessages (150); // a few panel ticks
        return true;
    }
    juce::String windowId() const { return qv::test::windowIdOf (*editor); }
    qv::room::ui::RoomPanel& panel() { return editor->getPanel(); }
    ~Window()
    {
        editor.reset();
        qv::test::pumpMessages (50);
    }
};

struct TourWindow : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    Window window;

    QuickTour& tour() { return window.panel().getTour(); }

    void SetUp() override
    {
        ASSERT_TRUE (window.open (20));
        window.panel().startQuickTour();
        ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", window.windowId() }));
        ASSERT_TRUE (pumpUntil ([this] { return tour().getNextButton().hasKeyboardFocus (false); }));
    }

    // Returns once the key has been handled, however late it arrives.
    bool key (const char* k) { return qv::test::sendKeys (*window.editor, k); }
    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }
};

TEST_F (TourWindow, TabCyclesTheButtonsAndSkipsBackOnTheFirstStep)
{
    auto& back = tour().getBackButton();
    auto& next = tour().getNextButton();
    auto& skip = tour().getSkipButton();
    const struct
    {
        int step;
        const char* keyName;
        juce::Component* from;
        juce::Component* to;
    } cases[] = {
        { 0, "Tab", &skip, &next },       { 1, "Tab", &skip, &back },       { 5, "Tab", &skip, &back },
        { 0, "shift+Tab", &next, &skip }, { 1, "shift+Tab", &next, &back }, { 1, "Tab", &back, &next },
        { 3, "Tab", &next, &skip },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (juce::String (k.step) + " " + k.keyName + " from " + k.from->getTitle());
        tour().setStep (k.step);
        k.from->grabKeyboardFocus();
        ASSERT_EQ (focused(), k.from);
        ASSERT_TRUE (key (k.keyName));
        EXPECT_TRUE (pumpUntil ([&] { return focused() == k.to; })) << (focused() != nullptr ? focused()->getTitle() : "none");
        EXPECT_TRUE (qv::ui::isKeyFocusShown (*k.to)); // Tab shows the ring
        EXPECT_EQ (tour().getStep(), k.step);          // and changes no step
    }
}

TEST_F (TourWindow, BackOntoTheFirstStepHandsAVisibleFocusToNext)
{
    tour().setStep (2);
    tour().getNextButton().grabKeyboardFocus();
    ASSERT_TRUE (key ("shift+Tab"));
    ASSERT_EQ (focused(), &tour().getBackButton());
    ASSERT_TRUE (key ("Return"));
    EXPECT_EQ (tour().getStep(), 1);
    ASSERT_TRUE (key ("space"));
    EXPECT_EQ (tour().getStep(), 0);
    EXPECT_FALSE (tour().getBackButton().isEnabled());
    EXPECT_EQ (focused(), &tour().getNextButton());
    EXPECT_TRUE (qv::ui::isKeyFocusShown (tour().getNextButton()));
}

TEST_F (TourWindow, EscapeFinishesButShiftEscapeAndOtherKeysDoNot)
{
    window.panel().getBridge().setParameterValue ("mix_pct", 60.0f);
    for (const char* k : { "shift+Escape", "ctrl+z", "Left", "a" })
    {
        ASSERT_TRUE (key (k));
        EXPECT_TRUE (tour().isVisible()) << k;
    }
    EXPECT_FLOAT_EQ (window.panel().getBridge().getParameterValue ("mix_pct"), 60.0f); // no undo below the tour
    ASSERT_TRUE (key ("Escape"));
    EXPECT_TRUE (pumpUntil ([this] { return ! tour().isVisible(); }));
}

TEST (OfferWindow, TheFirstEditorOffersTheTourAndASecondOneBesideItDoesNot)
{
    qv::test::PreferencesSandbox sandbox;
    const auto marker = qv::room::quickTourMarkerFile (sandbox.prefs().getFile());
    Window first, second;
    ASSERT_TRUE (first.open (20));
    EXPECT_TRUE (pumpUntil ([&] { return first.panel().getTourOffer().isVisible(); }));
    EXPECT_FALSE (first.panel().getTourOffer().hasKeyboardFocus (true)); // it takes no focus

    juce::PropertiesFile onDisk (marker, qv::room::quickTourMarkerOptions());
    EXPECT_EQ (onDisk.getIntValue ("quick_tour_offered_version"), 1);

    ASSERT_TRUE (second.open (60));
    qv::test::pumpMessages (200);
    EXPECT_FALSE (second.panel().getTourOffer().isVisible());
    EXPECT_TRUE (first.panel().getTourOffer().isVisible());

    // "Show me" starts the tour on the offering editor and puts the offer away.
    first.panel().getTourOffer().getShowMeButton().onClick();
    EXPECT_FALSE (first.panel().getTourOffer().isVisible());
    EXPECT_TRUE (first.panel().getTour().isVisible());
}
} // namespace
