#include "ui/HeaderBar.h"

#include "ui/Placeholder.h"

namespace qv::room::ui
{
HeaderBar::HeaderBar (RoomBridge& b, const juce::File& folder) : bridge (b), presetFolder (folder) {}

void HeaderBar::refresh() {}
void HeaderBar::closeModal() {}
void HeaderBar::focusSettingsButton() {}
void HeaderBar::setSettingsOpen (bool open) { settingsOpen = open; }
void HeaderBar::setTooltipsOn (bool on) { tooltipsOn = on; }

void HeaderBar::paint (juce::Graphics& g)
{
    paintPlaceholder (g, *this, "HeaderBar");
}
} // namespace qv::room::ui
