/*
 * Implements a click-transparent, focusable component that passes keys to a callback, shows a
 * focus ring only after keyboard use, and exposes an optional value as an accessible slider
 * through a small adapter. Every value operation goes through HandleValueFunctions and does
 * nothing, or yields zero or an empty range, until a complete set has been given.
 */
#include "ui/room/HandleTarget.h"

namespace qv::room::ui
{
namespace
{
// The target's value as a slider's, for assistive technology.
class Value final : public juce::AccessibilityValueInterface
{
public:
    explicit Value (HandleTarget& t) : target (t) {}

    bool isReadOnly() const override { return target.isReadOnly(); }
    double getCurrentValue() const override { return target.getCurrentValue(); }
    juce::String getCurrentValueAsString() const override { return target.getValueText(); }
    void setValue (double v) override { target.setValue (v); }
    void setValueAsString (const juce::String& text) override { target.setValueAsString (text); }

    AccessibleValueRange getRange() const override
    {
        const auto r = target.getValueRange();
        // An absent, empty or reversed range is reported as a default-constructed range.
        if (! r || ! (r->getStart() < r->getEnd()))
            return {};
        return { { r->getStart(), r->getEnd() }, target.getValueStep() };
    }

private:
    HandleTarget& target;
};
} // namespace

HandleTarget::HandleTarget (int k, const juce::String& title, std::function<bool (const juce::KeyPress&)> handler)
    : kind (k), keyHandler (std::move (handler))
{
    setTitle (title);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (false, false);
}

void HandleTarget::setValueFunctions (HandleValueFunctions functions)
{
    value = std::move (functions);
    // All five functions are needed; with any of them absent the target stays read-only.
    valueSet = value.get && value.set && value.range && value.step && value.parse;
}

void HandleTarget::setValueText (const juce::String& text)
{
    // Unchanged text sends no event, so assistive technology does not announce it again.
    if (text == valueText)
        return;
    valueText = text;
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

double HandleTarget::getCurrentValue() const
{
    return valueSet ? value.get() : 0.0;
}

void HandleTarget::setValue (double v)
{
    if (valueSet)
        value.set (v);
}

void HandleTarget::setValueAsString (const juce::String& text)
{
    if (! valueSet)
        return;
    // Text that does not parse is ignored.
    if (const auto v = value.parse (text))
        value.set (*v);
}

std::optional<juce::Range<double>> HandleTarget::getValueRange() const
{
    if (! valueSet)
        return std::nullopt;
    return value.range();
}

double HandleTarget::getValueStep() const
{
    return valueSet ? value.step() : 0.0;
}

void HandleTarget::paint (juce::Graphics& g)
{
    // The ring needs both the keyboard-use flag and the focus itself.
    if (! (keyFocusShown && hasKeyboardFocus (false)))
        return;
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.drawEllipse (getLocalBounds().toFloat().reduced (1.5f), 2.0f); // reduced() stops at zero size
}

bool HandleTarget::keyPressed (const juce::KeyPress& key)
{
    const bool handled = keyHandler && keyHandler (key);
    // A handled key shows the ring even when the focus came by mouse.
    if (handled && ! keyFocusShown)
        setKeyFocusShown (true);
    return handled;
}

void HandleTarget::focusGained (FocusChangeType cause)
{
    // Only Tab focus shows the ring; clicks and programmatic focus do not.
    setKeyFocusShown (cause == focusChangedByTabKey);
}

void HandleTarget::focusLost (FocusChangeType)
{
    setKeyFocusShown (false);
}

void HandleTarget::setKeyFocusShown (bool shown)
{
    const bool changed = shown != keyFocusShown;
    keyFocusShown = shown;
    // Repaints on every call, but notifies the owner only on a change.
    repaint();
    if (changed && onKeyFocusShownChange)
        onKeyFocusShownChange();
}

std::unique_ptr<juce::AccessibilityHandler> HandleTarget::createAccessibilityHandler()
{
    // The adapter keeps a reference to this component, which owns the handler.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<Value> (*this) });
}
} // namespace qv::room::ui
