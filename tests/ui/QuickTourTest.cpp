// The quick tour's step machine, keys, layout and card, the offer card, and the help overlay.

#include "support/UiTestSupport.h"

#include "plugin/RoomProcessor.h"
#include "ui/HelpOverlay.h"
#include "ui/QuickTour.h"
#include "ui/QuickTourOffer.h"
#include "ui/RoomPanel.h"

#include <gtest/gtest.h>

namespace
{
using qv::room::ui::HelpOverlay;
using qv::room::ui::QuickTour;
using qv::room::ui::QuickTourOffer;
using KP = juce::KeyPress;
using MK = juce::ModifierKeys;

// The callbacks record each reported step and count the number of times the tour finishes.
struct Tour : ::testing::Test
{
    qv::test::PreferencesSandbox sandbox;
    QuickTour tour;
    std::vector<int> steps;
    int finished = 0;

    void SetUp() override
    {
        // The layout test's expected bounds are measured at this 1100 x 632 size.
        tour.setSize (1100, 632);
        tour.onStepChanged = [this] (int s) { steps.push_back (s); };
        tour.onFinished = [this] { ++finished; };
    }
};

TEST_F (Tour, StepsAreClampedAndTheButtonsFollowThem)
{
    const struct
    {
        int asked, shown;
        const char* next;
        bool backActive;
    } cases[] = { { 9, 5, "Done", true }, { -3, 0, "Next", false }, { 5, 5, "Done", true },
                  { 4, 4, "Next", true }, { 1, 1, "Next", true }, { 0, 0, "Next", false } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.asked);
        steps.clear();
        tour.setStep (k.asked);
        EXPECT_EQ (tour.getStep(), k.shown);
        // Each setStep call reports exactly one step change, which carries the clamped value.
        EXPECT_EQ (steps, std::vector<int> { k.shown });
        EXPECT_EQ (tour.getNextButton().label, k.next);
        EXPECT_EQ (tour.getNextButton().getTitle(), k.next);
        EXPECT_EQ (tour.getBackButton().inactive, ! k.backActive);
        EXPECT_EQ (tour.getBackButton().isEnabled(), k.backActive);
        // An inactive Back button shows the normal cursor, and an active one shows a different
        // cursor.
        EXPECT_EQ (tour.getBackButton().getMouseCursor() == juce::MouseCursor::NormalCursor, ! k.backActive);
    }
}

TEST_F (Tour, ButtonsWalkTheStepsAndFinish)
{
    tour.setStep (0);
    qv::test::click (tour.getBackButton(), { 10.0f, 10.0f }); // inactive on the first step
    EXPECT_EQ (tour.getStep(), 0);
    // Five Next clicks walk through steps 1 to 5 one at a time.
    for (int i = 1; i <= 5; ++i)
    {
        qv::test::click (tour.getNextButton(), { 10.0f, 10.0f });
        EXPECT_EQ (tour.getStep(), i);
    }
    EXPECT_EQ (finished, 0);
    qv::test::click (tour.getNextButton(), { 10.0f, 10.0f }); // "Done"
    // "Done" finishes the tour without moving past step 5. Back still works afterwards, and Skip
    // finishes again from any step, which brings the count to 2.
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (tour.getStep(), 5);
    qv::test::click (tour.getBackButton(), { 10.0f, 10.0f });
    EXPECT_EQ (tour.getStep(), 4);
    qv::test::click (tour.getSkipButton(), { 10.0f, 10.0f });
    EXPECT_EQ (finished, 2);
}

TEST_F (Tour, TheDescriptionReadsTheWholeStep)
{
    tour.setStep (2);
    // The description is "Step n of 6." with n being the step plus one, followed by the step's
    // heading and its body text.
    EXPECT_EQ (tour.getDescription(),
               "Step 3 of 6. Hear the first reflections. Early reflections are the first bounces from the room. They "
               "help give a sound a sense of place. Use Early/Late to balance those bounces with the longer tail.");
    tour.setStep (5);
    EXPECT_TRUE (tour.getDescription().startsWith ("Step 6 of 6. Shape the return. EQ changes the sound"));
    EXPECT_TRUE (tour.getDescription().endsWith (
        "Your dry signal stays untouched. You can open Quick tour again in Settings. Use ? for control tips."));
    tour.setStep (0);
    EXPECT_TRUE (tour.getDescription().startsWith ("Step 1 of 6. Shape the room. Drag the walls"));
    EXPECT_EQ (tour.getTitle(), "Quick tour guide");
}

TEST_F (Tour, EscapeFinishesOnlyWithoutModifiersAndEveryKeyIsSwallowed)
{
    // Escape with shift, ctrl or alt is consumed but does not finish the tour.
    EXPECT_TRUE (tour.keyPressed (qv::test::keyPress (KP::escapeKey, MK::shiftModifier)));
    EXPECT_TRUE (tour.keyPressed (qv::test::keyPress (KP::escapeKey, MK::ctrlModifier)));
    EXPECT_TRUE (tour.keyPressed (qv::test::keyPress (KP::escapeKey, MK::altModifier)));
    EXPECT_EQ (finished, 0);
    EXPECT_TRUE (tour.keyPressed (qv::test::keyPress (KP::escapeKey)));
    EXPECT_EQ (finished, 1);
    for (const auto& key : { qv::test::keyPress ('a'), qv::test::ctrlZ(), qv::test::keyPress (KP::leftKey),
                             qv::test::keyPress (KP::spaceKey) })
        EXPECT_TRUE (tour.keyPressed (key));
    EXPECT_EQ (finished, 1);
}

TEST_F (Tour, ButtonsAndCardSitAtTheRightEdge)
{
    // At 1100 x 632 the card covers x 588..1068 and y 116..380, 32 px from the right edge. Back
    // and Next are 66 px wide with an 8 px gap (606 + 66 = 672, then 680). Skip ends at x 1050, 18
    // px inside the card's right edge. All three buttons end at y 362, 18 px above the card's
    // bottom.
    EXPECT_EQ (tour.getBackButton().getBounds(), juce::Rectangle<int> (606, 334, 66, 28));
    EXPECT_EQ (tour.getNextButton().getBounds(), juce::Rectangle<int> (680, 334, 66, 28));
    EXPECT_EQ (tour.getSkipButton().getBounds(), juce::Rectangle<int> (992, 334, 58, 28));
    EXPECT_EQ (tour.getCardBounds(), juce::Rectangle<int> (588, 116, 480, 264));
    // Focus moves Back, Next, Skip, and the tour itself is marked as a keyboard focus container.
    EXPECT_EQ (tour.getBackButton().getExplicitFocusOrder(), 1);
    EXPECT_EQ (tour.getNextButton().getExplicitFocusOrder(), 2);
    EXPECT_EQ (tour.getSkipButton().getExplicitFocusOrder(), 3);
    EXPECT_TRUE (tour.isKeyboardFocusContainer());
}

TEST_F (Tour, TheHighlightIsOutlinedOnlyWhenItHasAnArea)
{
    const auto& pal = qv::room::ui::getPalette (&tour);
    // The lambda sets the highlight and samples one pixel inside its left edge at mid-height.
    const auto edgeOf = [&] (juce::Rectangle<int> h) {
        tour.highlight = h;
        return qv::test::render (tour).getPixelAt (h.getX() + 1, h.getCentreY());
    };
    const auto drawn = edgeOf ({ 26, 104, 300, 200 });
    // A highlight with an area draws its outline within 3 of the accent colour at 0.9 alpha.
    EXPECT_LE (qv::test::channelDistance (drawn, pal.accent.withAlpha (0.9f)), 3) << drawn.toString();
    // A highlight with zero width or zero height draws no outline, leaving that pixel fully
    // transparent.
    EXPECT_EQ (edgeOf ({ 26, 104, 0, 200 }).getAlpha(), 0);
    EXPECT_EQ (edgeOf ({ 26, 104, 300, 0 }).getAlpha(), 0);

    // Nothing else veils the editor: outside the card and the outline the tour is transparent.
    tour.highlight = {};
    const auto image = qv::test::render (tour);
    // The point (300, 300) lies left of the card, which starts at x 588, so it is fully
    // transparent.
    EXPECT_EQ (image.getPixelAt (300, 300).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (600, 200), pal.surface); // inside the card, left of the text
}

TEST (TourOffer, ButtonsReportAndTheCardLetsClicksThrough)
{
    qv::test::PreferencesSandbox sandbox;
    QuickTourOffer offer;
    offer.setSize (442, 46);
    int shown = 0, dismissed = 0;
    offer.onShowMe = [&shown] { ++shown; };
    offer.onDismiss = [&dismissed] { ++dismissed; };

    // All three buttons are 26 px tall at y 10, which centres them vertically in the 46 px card.
    // Show me spans x 244..314 and Skip spans x 322..374, with an 8 px gap between them. Close
    // spans x 392..418, ending 24 px from the right edge.
    EXPECT_EQ (offer.getShowMeButton().getBounds(), juce::Rectangle<int> (244, 10, 70, 26));
    EXPECT_EQ (offer.getSkipButton().getBounds(), juce::Rectangle<int> (322, 10, 52, 26));
    EXPECT_EQ (offer.getCloseButton().getBounds(), juce::Rectangle<int> (392, 10, 26, 26));
    EXPECT_EQ (offer.getCloseButton().getTitle(), "Close invitation");

    // Show me fires onShowMe once, while Skip and Close both fire onDismiss, which makes dismissed
    // equal 2.
    qv::test::click (offer.getShowMeButton(), { 5.0f, 5.0f });
    qv::test::click (offer.getSkipButton(), { 5.0f, 5.0f });
    qv::test::click (offer.getCloseButton(), { 5.0f, 5.0f });
    EXPECT_EQ (shown, 1);
    EXPECT_EQ (dismissed, 2);

    // Neither the offer nor any of its buttons takes keyboard focus when clicked.
    EXPECT_FALSE (offer.getWantsKeyboardFocus());
    EXPECT_FALSE (offer.getMouseClickGrabsKeyboardFocus());
    for (auto* b : { &offer.getShowMeButton(), &offer.getSkipButton(), &offer.getCloseButton() })
        EXPECT_FALSE (b->getMouseClickGrabsKeyboardFocus());

    // In the panel: the card's own area belongs to what lies beneath, its buttons to the offer.
    qv::room::RoomProcessor processor;
    qv::room::ui::RoomPanel panel (processor, juce::File());
    panel.setVisible (true); // hit tests look at visible components only
    auto& panelOffer = panel.getTourOffer();
    panelOffer.setVisible (true);
    panelOffer.toFront (false);
    // The offset x + 100 lies left of Show me, which starts at 244, so the hit must go to a
    // component beneath the offer. The offset x + 250 falls inside Show me (244..314).
    auto* under = panel.getComponentAt (panelOffer.getX() + 100, panelOffer.getY() + 20);
    EXPECT_FALSE (under == &panelOffer || panelOffer.isParentOf (under));
    EXPECT_EQ (panel.getComponentAt (panelOffer.getX() + 250, panelOffer.getY() + 20), &panelOffer.getShowMeButton());
    // Skip's callback is called directly, and inside the panel it hides the offer.
    panelOffer.getSkipButton().onClick();
    EXPECT_FALSE (panelOffer.isVisible());
}

TEST (HelpCard, HeightFollowsTheParagraphsUpTo240AndAnyClickDismisses)
{
    qv::test::PreferencesSandbox sandbox;
    HelpOverlay help;
    float natural = 0.0f;
    // The function returns the positioned paragraphs and writes the card's natural height into
    // `natural`.
    const auto paragraphs = qv::room::ui::layoutHelpParagraphs (qv::room::ui::getPalette (&help), natural);
    ASSERT_EQ (paragraphs.size(), 5u);
    EXPECT_FLOAT_EQ (paragraphs[0].y, 35.0f);
    for (size_t i = 1; i < paragraphs.size(); ++i)
        EXPECT_FLOAT_EQ (paragraphs[i].y, paragraphs[i - 1].y + paragraphs[i - 1].layout.getHeight() + 4.0f);
    // The first paragraph sits at y 35, each later one 4 px below the bottom of the one before,
    // and the natural height is the last paragraph's bottom plus 14.
    EXPECT_FLOAT_EQ (natural, paragraphs.back().y + paragraphs.back().layout.getHeight() + 14.0f);

    // Before any size is set, the content height is the natural height rounded up, capped at 240.
    EXPECT_EQ (help.getContentHeight(), std::min ((int) std::ceil (natural), 240));
    EXPECT_LE (help.getContentHeight(), 240);
    help.setSize (600, 1000); // room to spare: the card ends below the last paragraph
    EXPECT_EQ (help.getContentHeight(), (int) std::ceil (natural));
    help.setSize (600, 120); // too little: never past the component
    EXPECT_EQ (help.getContentHeight(), 120);
    help.setSize (600, 240);

    const int h = help.getContentHeight();
    // Hit testing accepts only rows above the content height: row h - 1 is inside and row h is
    // outside, so clicks below the card pass through to what lies beneath.
    EXPECT_TRUE (help.hitTest (300, h - 1));
    EXPECT_FALSE (help.hitTest (300, h));

    int dismissed = 0;
    help.onDismiss = [&dismissed] { ++dismissed; };
    qv::test::click (help, { 300.0f, 100.0f });
    qv::test::click (help, { 5.0f, 5.0f });
    // Clicks at two different points inside the card each dismiss it.
    EXPECT_EQ (dismissed, 2);

    EXPECT_EQ (help.getTitle(), "What you are looking at");
    const auto lines = juce::StringArray::fromLines (help.getDescription());
    // The description has one line per paragraph.
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (lines[0], "The room is the model room. Its walls, ceiling and floor are the exact dimensions the reverb "
                         "computes with. Drag them to change Width, Height and Depth.");
    EXPECT_TRUE (lines[3].contains (juce::CharPointer_UTF8 ("the room\xe2\x80\x99s reflections")));
    EXPECT_TRUE (lines[3].contains (juce::CharPointer_UTF8 ("Mix 100\xc2\xa0% and turn up Direct.")));
    EXPECT_EQ (lines[4], juce::String (juce::CharPointer_UTF8 (
                             "EQ: one wet EQ shapes what the room returns. The dry signal is never delayed, filtered or "
                             "EQ\xe2\x80\x99" "d.")));

    // Painted down to the card's end only.
    const auto image = qv::test::render (help);
    // A pixel just inside the card's bottom-right corner is painted with the surface colour. The
    // row below the card is checked for transparency only when the card is shorter than 240.
    EXPECT_EQ (image.getPixelAt (590, h - 3), qv::room::ui::getPalette (&help).surface);
    if (h < 240)
        EXPECT_EQ (image.getPixelAt (300, h + 1).getAlpha(), 0);
}

TEST (HelpCard, TheClickBelowTheCardReachesTheView)
{
    qv::test::PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    qv::room::ui::RoomPanel panel (processor, juce::File());
    panel.setVisible (true);
    // The settings' help callback opens the overlay.
    panel.getSettings().onHelp();
    auto& help = panel.getHelp();
    ASSERT_TRUE (help.isVisible());
    EXPECT_EQ (panel.getComponentAt (help.getX() + 300, help.getY() + 50), &help);
    // Only when the card is shorter than the overlay does a point in the overlay's bottom row fall
    // through to the room view.
    if (help.getContentHeight() < help.getHeight())
    {
        auto* hit = panel.getComponentAt (help.getX() + 300, help.getBottom() - 1);
        EXPECT_TRUE (hit == &panel.getRoomView() || panel.getRoomView().isParentOf (hit));
    }
    qv::test::click (help, { 300.0f, 50.0f });
    EXPECT_FALSE (help.isVisible());
}

TEST (TourInPanel, TheLastStepShowsTheEqTabAndTheFirstTheRoom)
{
    qv::test::PreferencesSandbox sandbox;
    qv::room::RoomProcessor processor;
    qv::room::ui::RoomPanel panel (processor, juce::File());
    panel.setVisible (true);
    panel.startQuickTour();
    auto& tour = panel.getTour();
    // Step 9 clamps to 5. The last step switches the panel to tab 1 and shows the EQ overlay, and
    // going back to step 0 returns the panel to tab 0.
    tour.setStep (9);
    EXPECT_EQ (tour.getStep(), 5);
    EXPECT_EQ (tour.getNextButton().label, "Done");
    EXPECT_EQ (panel.getActiveTab(), 1);
    EXPECT_TRUE (panel.getEqOverlay().isVisible());
    tour.setStep (-3);
    EXPECT_EQ (panel.getActiveTab(), 0);
    EXPECT_TRUE (tour.getBackButton().inactive);
    // The tour covers the panel and takes every click meant for the editor below it.
    EXPECT_TRUE (tour.isParentOf (panel.getComponentAt (550, 300)) || panel.getComponentAt (550, 300) == &tour);
}
} // namespace
