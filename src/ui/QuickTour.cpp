#include "ui/QuickTour.h"

#include "ui/Placeholder.h"
#include "ui/PaletteProvider.h"

namespace qv::room::ui
{
QuickTour::QuickTour()
{
    setTitle ("Quick tour guide");
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setInterceptsMouseClicks (true, true);
}

void QuickTour::start()
{
    setStep (0);
    setVisible (true);
    toFront (false);
    if (isShowing() && getPeer() != nullptr)
        grabKeyboardFocus();
}

void QuickTour::setStep (int n)
{
    step = juce::jlimit (0, kLastStep, n);
    if (onStepChanged)
        onStepChanged (step);
    repaint();
}

juce::Rectangle<int> QuickTour::getCardBounds() const
{
    return { getWidth() - 512, 116, 480, 264 };
}

bool QuickTour::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.isKeyCode (juce::KeyPress::escapeKey) && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
        if (onFinished)
            onFinished();
    return true;
}

void QuickTour::paint (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    g.setColour (pal.accent.withAlpha (0.8f));
    g.drawRoundedRectangle (highlight.toFloat(), 8.0f, 2.0f);

    paintPlaceholder (g, pal, getCardBounds(), "QuickTour step " + juce::String (step + 1) + " of 6");
}
} // namespace qv::room::ui
