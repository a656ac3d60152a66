#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The two chips in the EQ overlay's top right corner: the wet equaliser's power switch and the
// plot's level range. Message thread.
namespace qv::room::ui::eq
{
// A small button: a click (released inside) or Space/Return calls onClick; shared focus ring.
class ChipBase : public juce::Component, public juce::SettableTooltipClient
{
public:
    ChipBase();

    std::function<void()> onClick;

    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

protected:
    void click();
};

// Switches "post_eq_on"; shows the EQ's state with a lit or dark dot.
class PowerChip final : public ChipBase
{
public:
    PowerChip();

    // Shows the state; repaints and tells assistive technology when it changed.
    void setOn (bool isOn);
    bool isOn() const noexcept { return on; }

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    bool on = true;
};

// Steps the plot's chosen range; shows the range the plot moves to.
class RangeChip final : public ChipBase
{
public:
    RangeChip();

    // Shows a range in whole dB; repaints and tells assistive technology when it changed.
    void setShownRange (int rangeDb);
    int getShownRange() const noexcept { return shownRange; }
    // "±" + range + " dB".
    juce::String rangeText() const;

    void paint (juce::Graphics&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    int shownRange = 12;
};
} // namespace qv::room::ui::eq
