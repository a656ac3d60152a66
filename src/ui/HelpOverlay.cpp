#include "ui/HelpOverlay.h"

#include "ui/Placeholder.h"

namespace qv::room::ui
{
void HelpOverlay::paint (juce::Graphics& g)
{
    paintPlaceholder (g, *this, "HelpOverlay");
}

void HelpOverlay::mouseUp (const juce::MouseEvent&)
{
    if (onDismiss)
        onDismiss();
}
} // namespace qv::room::ui
