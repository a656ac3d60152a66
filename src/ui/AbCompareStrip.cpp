/*
 * Draws a small A/B compare strip with a flip button and a two-step copy button. Which side is
 * active comes from the `isAActive` callback. The strip polls it on a timer through
 * `refreshState`, so changes made elsewhere show up too. The first copy click arms the button and
 * a later click confirms and calls `onCopy`. A click inside the double-click window only restarts
 * the wait. The arm is dropped after `kArmedMs`, on a side change, or when the strip is hidden.
 * `clock` defaults to `clockMs32`, and all timings read it.
 */
#include "ui/AbCompareStrip.h"

#include "ui/ClockMs.h"
#include "ui/Fonts.h"

namespace qv::ui
{
AbCompareStrip::FlipButton::FlipButton (const Theme* t) : juce::TextButton ("A / B"), theme (t) {}

void AbCompareStrip::FlipButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The look-and-feel ignores the colour passed here; it reads the on-colour when toggled.
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    const auto font = uiFont (12.5f);
    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    // The active side is drawn in the text colour and the inactive one muted, so "A" is bright
    // while A is active.
    text.append ("A", font, aActive ? theme->text : theme->textMuted);
    text.append (" / ", font, theme->textMuted);
    text.append ("B", font, aActive ? theme->textMuted : theme->text);
    text.draw (g, getLocalBounds().toFloat());
}

AbCompareStrip::AbCompareStrip (const Theme& t) : clock (&clockMs32), theme (&t), flipButton (&t), copyButton ("Copy")
{
    flipButton.setTooltip ("Flip between A and B. Each side keeps its own settings.");
    flipButton.setDescription ("A is active");
    copyButton.setTooltip ("Copy this side onto the other. Click again to confirm.");

    for (auto* b : { (juce::Button*) &flipButton, (juce::Button*) &copyButton })
    {
        // Clicking the buttons leaves keyboard focus where it was.
        b->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    flipButton.onClick = [this] { flip(); };
    copyButton.onClick = [this] { copyClicked(); };

    startTimerHz (kTimerHz);
}

AbCompareStrip::~AbCompareStrip()
{
    stopTimer();
}

juce::uint32 AbCompareStrip::confirmWindowMs()
{
    // The system double-click time, kept within 300..1000 ms; 500 ms is used as is.
    return (juce::uint32) juce::jlimit (300, 1000, juce::MouseEvent::getDoubleClickTimeout());
}

void AbCompareStrip::resized()
{
    auto r = getLocalBounds();
    // Each width is capped by what is left, so a narrow strip gives short buttons rather than
    // negative widths.
    flipButton.setBounds (r.removeFromLeft (std::min (r.getWidth(), 72)));
    r.removeFromLeft (std::min (r.getWidth(), 10));
    copyButton.setBounds (r.removeFromLeft (std::min (r.getWidth(), 64)));
}

void AbCompareStrip::applyArmedColour()
{
    const auto colour = theme->warning.withAlpha (0.2f);
    // Sets the colour only when it differs, so the timer does not call `setColour` on every tick
    // while armed.
    if (copyButton.findColour (juce::TextButton::buttonOnColourId) != colour
        || ! copyButton.isColourSpecified (juce::TextButton::buttonOnColourId))
        copyButton.setColour (juce::TextButton::buttonOnColourId, colour);
}

void AbCompareStrip::refreshState()
{
    const bool a = isAActive ? isAActive() : true;
    // A side change made elsewhere disarms the copy, so a pending "Copy to B?" never points the
    // wrong way.
    if (a != flipButton.aActive)
    {
        flipButton.aActive = a;
        flipButton.setDescription (a ? "A is active" : "B is active");
        flipButton.repaint();
        disarm();
    }
    if (armed)
        applyArmedColour();
}

void AbCompareStrip::disarm()
{
    if (! armed)
        return;
    armed = false;
    copyButton.setToggleState (false, juce::dontSendNotification);
    copyButton.setButtonText ("Copy");
}

void AbCompareStrip::flip()
{
    if (armed)
        disarm();
    if (onFlip)
        onFlip();
    refreshState();
}

void AbCompareStrip::copyClicked()
{
    auto now = clock();
    // An arm that has expired is dropped, so this click arms again instead of confirming.
    if (armed && now - armedAt > kArmedMs)
        disarm();

    if (! armed)
    {
        armed = true;
        armedAt = clock();
        applyArmedColour();
        copyButton.setToggleState (true, juce::dontSendNotification);
        copyButton.setButtonText (juce::String ("Copy to ") + (flipButton.aActive ? "B" : "A") + "?");
        return;
    }

    now = clock();
    // The two clicks of a double click arrive within this window, so they only arm and never copy.
    if (now - armedAt < confirmWindowMs())
    {
        // Still the arming double click: it restarts the wait instead of confirming.
        armedAt = clock();
        return;
    }

    // Disarming before `onCopy` restores the "Copy" label. `refreshState` afterwards picks up any
    // side change the copy caused.
    disarm();
    if (onCopy)
        onCopy();
    refreshState();
}

void AbCompareStrip::timerCallback()
{
    refreshState();
    // A strip that is no longer on screen drops its arm even if `visibilityChanged` was not called
    // for it.
    if (armed && ! isShowing())
        disarm();
    if (armed && clock() - armedAt > kArmedMs)
        disarm();
}

void AbCompareStrip::visibilityChanged()
{
    if (! isVisible())
        disarm();
}
} // namespace qv::ui
