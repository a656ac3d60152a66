#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qv::room::ui
{
// "Wood", "Drywall", "Brick", "Treated" in the US, else "Timber", "Plaster", "Masonry", "Treated";
// the index is clamped to 0..3. [message]
juce::String surfaceName (int index);

// The swatch colour of a surface material (index clamped to 0..3): timber, plaster, masonry, treated.
juce::Colour surfaceSwatchColour (int index);

// One of the four buttons along the bottom of the room view that choose the room's surface
// material: a swatch, the name and a check mark while selected. Message thread.
class SurfaceChip final : public juce::Component, public juce::SettableTooltipClient
{
public:
    SurfaceChip (int index, std::function<void (int)> onClick);

    int getIndex() const noexcept { return index; }
    bool isSelected() const noexcept { return selected; }
    // Repaints when the selection changes.
    void setSelected (bool);

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    int index;
    bool selected = false;
    std::function<void (int)> onClick;
};
} // namespace qv::room::ui
