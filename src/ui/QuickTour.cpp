/*
 * Holds the tour's six steps of text and paints them. The QuickTour overlay wires Back, Next and
 * Skip to setStep and finish. setStep is the one place that updates Back's state, Next's label,
 * the accessible description and the listeners. Keys are swallowed here, and Tab is handled by
 * moveFocus over the enabled buttons. The layout is fixed in pixels, measured from the right edge.
 */
#include "ui/QuickTour.h"

#include "ui/FocusDrawing.h"
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"

namespace qv::room::ui
{
// Array index equals step number; the counters hard-code the total of 6 to match.
const std::array<TourStep, 6> kTourSteps { {
    { "Shape the room",
      "Drag the walls or ceiling to change the space. Room size and Decay are separate: use Decay to choose how long "
      "the reverb lasts." },
    { "Place the source",
      "Move the glowing source to hear the room from a different position. This changes the reflections, not your "
      "track's dry pan." },
    { "Hear the first reflections",
      "Early reflections are the first bounces from the room. They help give a sound a sense of place. Use Early/Late "
      "to balance those bounces with the longer tail." },
    { "Leave a little space",
      "Pre-delay holds back the reverb, leaving a little space after the original sound. Try a little when you want "
      "the track to stay clear." },
    { "Blend it in",
      "On a track, start with a low Mix and bring it up to taste. On an aux return, use a [Send] preset at 100% Mix and "
      "set the amount with your send. Turn Mix Lock off to load a preset's Mix." },
    { "Shape the return",
      "EQ changes the sound coming back from the room. Trim low end if it gets cloudy, or soften the top if it feels "
      "bright. Your dry signal stays untouched." },
} };

// Appears both on the last card and at the end of the last step's accessible description.
const char* const kTourLastStepNote = "You can open Quick tour again in Settings. Use ? for control tips.";

void drawTourCard (juce::Graphics& g, const qv::ui::Palette& p, juce::Rectangle<int> r)
{
    g.setColour (p.surface);
    g.fillRoundedRectangle (r.toFloat(), 7.0f);
    g.setColour (p.hairline);
    // The outline is inset half a pixel so the 1 px hairline falls inside the card.
    g.drawRoundedRectangle ((float) r.getX() + 0.5f, (float) r.getY() + 0.5f, (float) std::max (0, r.getWidth() - 1),
                            (float) std::max (0, r.getHeight() - 1), 7.0f, 1.0f);
}

QuickTour::QuickTour()
{
    setTitle ("Quick tour guide");
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    // The editor below cannot be clicked while the tour shows.
    setInterceptsMouseClicks (true, true);

    int order = 1;
    // Explicit focus order 1, 2, 3: Back, Next, Skip.
    for (auto* b : { &backButton, &nextButton, &skipButton })
    {
        b->setExplicitFocusOrder (order++);
        addAndMakeVisible (*b);
    }

    // At step 0 Back is inactive and disabled. setStep would clamp step - 1 back to 0 anyway.
    backButton.onClick = [this] { setStep (step - 1); };
    nextButton.onClick = [this] {
        // On the last step Next acts as Done and finishes the tour.
        if (step != kLastStep)
            setStep (step + 1);
        else
            finish();
    };
    skipButton.onClick = [this] { finish(); };

    // Puts the buttons and the description into step 0's state. onStepChanged is still empty here,
    // so nobody is told.
    setStep (0);
}

void QuickTour::finish()
{
    if (onFinished)
        onFinished();
}

void QuickTour::start()
{
    setStep (0);
    setVisible (true);
    toFront (false);
    // Focus is taken only when the tour is on screen in a window; otherwise start() only shows it.
    if (isShowing() && getPeer() != nullptr)
        nextButton.grabKeyboardFocus();
}

void QuickTour::setStep (int n)
{
    // Read before Back is disabled below, which can take the focus away from it.
    const bool backHadFocus = backButton.hasKeyboardFocus (false);
    const bool backShowedFocus = backHadFocus && (bool) backButton.getProperties()["keyFocus"];

    // Out-of-range requests clamp: -1 becomes 0 and 9 becomes 5.
    step = juce::jlimit (0, kLastStep, n);

    // `inactive` dims Back and ignores it. setEnabled(false) also drops it from moveFocus's ring.
    backButton.inactive = step == 0;
    backButton.setMouseCursor (step == 0 ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    backButton.repaint();
    backButton.setEnabled (step != 0);

    // A keyboard user who pressed Back onto the first step keeps a visible focus, now on Next.
    if (step == 0 && backHadFocus && isShowing() && getPeer() != nullptr)
    {
        nextButton.grabKeyboardFocus();
        if (backShowedFocus)
            qv::ui::showKeyFocus (nextButton);
    }

    const juce::String nextLabel = step == kLastStep ? "Done" : "Next";
    // Repaints only when the label actually changes; the accessible title is set every time.
    if (nextButton.label != nextLabel)
    {
        nextButton.label = nextLabel;
        nextButton.repaint();
    }
    nextButton.setTitle (nextLabel);

    const auto& s = kTourSteps[(size_t) step];
    // For example, step 2 gives "Step 3 of 6. Hear the first reflections. Early reflections are…".
    auto description = "Step " + juce::String (step + 1) + " of 6. " + s.title + ". " + s.body;
    if (step == kLastStep)
        description << " " << kTourLastStepNote;
    setDescription (description);

    // Called after all the state above is updated, so the handler sees the new step.
    if (onStepChanged)
        onStepChanged (step);

    // Lets screen readers pick up the new title and description.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);

    repaint();
}

juce::Rectangle<int> QuickTour::getCardBounds() const
{
    // A 480 x 264 card at y = 116 whose right edge is 32 px inside the tour's right edge.
    return { getWidth() - 512, 116, 480, 264 };
}

void QuickTour::moveFocus (bool backwards)
{
    // Back joins the ring only while enabled, so at step 0 Tab cycles only between Next and Skip.
    juce::Array<juce::Component*> ring;
    if (backButton.isEnabled())
        ring.add (&backButton);
    ring.add (&nextButton);
    ring.add (&skipButton);

    // If none of the ring's buttons has focus, i stays 0. Tab then goes to the second entry and
    // Shift+Tab to the last.
    int i = 0;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    for (int k = 0; k < ring.size(); ++k)
        if (ring[k] == focused)
            i = k;

    const int count = ring.size();
    // Adding count keeps the index non-negative: i = 0 going backwards over three buttons gives (0
    // - 1 + 3) % 3 = 2, Skip.
    auto* target = ring[(i + (backwards ? -1 : 1) + count) % count];
    target->grabKeyboardFocus();
    qv::ui::showKeyFocus (*target);
}

bool QuickTour::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        // Escape with Shift, Ctrl or Alt is swallowed without finishing.
        if (! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
            finish();
    }
    else if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        moveFocus (mods.isShiftDown());
    }
    // Every key counts as handled, so none reaches the editor while the tour has the focus.
    return true;
}

void QuickTour::resized()
{
    const int w = getWidth();
    // Back lines up with the card's text column (card x + 18). Next follows 8 px after Back, and
    // Skip ends 18 px inside the card's right edge.
    backButton.setBounds (w - 494, 334, 66, 28);
    nextButton.setBounds (w - 420, 334, 66, 28);
    skipButton.setBounds (w - 108, 334, 58, 28);
}

void QuickTour::paint (juce::Graphics& g)
{
    const auto& p = getPalette (this);

    // The outline is drawn only for a non-empty highlight, inset 1 px so the 2 px stroke stays
    // inside it.
    if (highlight.getWidth() > 0 && highlight.getHeight() > 0)
    {
        g.setColour (p.accent.withAlpha (0.9f));
        g.drawRoundedRectangle ((float) highlight.getX() + 1.0f, (float) highlight.getY() + 1.0f,
                                (float) std::max (0, highlight.getWidth() - 2), (float) std::max (0, highlight.getHeight() - 2),
                                6.0f, 2.0f);
    }

    const auto c = getCardBounds();
    drawTourCard (g, p, c);
    // The text column starts 18 px inside the card and is 444 px wide, leaving equal 18 px margins
    // in the 480 px card.
    const int tx = c.getX() + 18;
    const auto& s = kTourSteps[(size_t) step];

    g.setFont (qv::ui::makeUiFont (11.5f, false));
    g.setColour (p.textMuted);
    g.drawText ("Quick tour  " + juce::String (step + 1) + " / 6", tx, 132, 444, 18, juce::Justification::centredLeft,
                true);

    g.setFont (qv::ui::makeUiFont (18.0f, true));
    g.setColour (p.text);
    g.drawText (s.title, tx, 158, 444, 26, juce::Justification::centredLeft, true);

    juce::AttributedString body;
    body.setLineSpacing (3.0f);
    body.append (s.body, qv::ui::makeUiFont (13.5f, false), p.text);
    juce::TextLayout layout;
    // The body wraps at 444 px and is drawn into a 110 px tall box below the title.
    layout.createLayout (body, 444.0f);
    layout.draw (g, juce::Rectangle<int> (tx, 194, 444, 110).toFloat());

    if (step == kLastStep)
    {
        g.setFont (qv::ui::makeUiFont (11.5f, false));
        g.setColour (p.textMuted);
        // The note may take up to two lines below the body.
        g.drawFittedText (kTourLastStepNote, tx, 304, 444, 32, juce::Justification::topLeft, 2, 0.0f);
    }
}
} // namespace qv::room::ui
