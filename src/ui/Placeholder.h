#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::room::ui
{
// Paints a component that is not built yet: a panel-coloured box with its name.
void paintPlaceholder (juce::Graphics&, const juce::Component&, const juce::String& name);
void paintPlaceholder (juce::Graphics&, const qv::ui::Palette&, juce::Rectangle<int> area, const juce::String& name);
} // namespace qv::room::ui
