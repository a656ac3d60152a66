/*
 * Builds the tour invitation card. The constructor puts the three pill buttons into focus order 1
 * to 3 and forwards their clicks to onShowMe or onDismiss; paint draws the card and its one line
 * of text; resized places the buttons at fixed pixel positions. Skip and the close button share
 * one dismiss lambda, so the owner cannot tell which one was pressed.
 */
#include "ui/QuickTourOffer.h"

#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"
#include "ui/QuickTour.h"

namespace qv::room::ui
{
QuickTourOffer::QuickTourOffer()
{
    setTitle ("Quick tour invitation");
    setDescription ("Want a quick look around? Show me opens a short guide. Skip dismisses this invitation.");
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    // The card itself ignores clicks, but the true second argument still lets its buttons receive
    // theirs.
    setInterceptsMouseClicks (false, true);

    int order = 1;
    for (auto* b : { &showMeButton, &skipButton, &closeButton })
    {
        b->setExplicitFocusOrder (order++);
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }
    closeButton.setTitle ("Close invitation");

    showMeButton.onClick = [this] {
        if (onShowMe)
            onShowMe();
    };
    const auto dismiss = [this] {
        if (onDismiss)
            onDismiss();
    };
    skipButton.onClick = dismiss;
    closeButton.onClick = dismiss;
}

void QuickTourOffer::paint (juce::Graphics& g)
{
    const auto& p = getPalette (this);
    drawTourCard (g, p, getLocalBounds());
    g.setFont (qv::ui::makeUiFont (12.5f, false));
    g.setColour (p.text);
    // The text box ends at x 238, just left of the Show me button at 244.
    g.drawText ("Want a quick look around?", 14, 0, 224, getHeight(), juce::Justification::centredLeft, true);
}

void QuickTourOffer::resized()
{
    showMeButton.setBounds (244, 10, 70, 26);
    skipButton.setBounds (322, 10, 52, 26);
    closeButton.setBounds (392, 10, 26, 26);
}
} // namespace qv::room::ui
