#include "ui/SettingsPopover.h"

#include "ui/Placeholder.h"

namespace qv::room::ui
{
void SettingsPopover::refresh() {}

void SettingsPopover::paint (juce::Graphics& g)
{
    paintPlaceholder (g, *this, "SettingsPopover");
}
} // namespace qv::room::ui
