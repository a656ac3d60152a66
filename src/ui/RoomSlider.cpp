/*
 * Implements a slider bound to one parameter that takes over part of JUCE's mouse and key
 * handling. bind attaches the parameter and records its default as resetValue. mouseDown decides
 * whether a press is a normal drag, a Ctrl+click reset or the second press of a double-click;
 * resetPending, set there, makes mouseDrag ignore the rest of that press until mouseUp clears it.
 * Keys and the wheel step the value, bracketed by onBeforeStep and onAfterStep. setValueAsGesture
 * wraps each programmatic change as one drag, so each becomes a single edit.
 */
#include "ui/RoomSlider.h"

namespace qv::room::ui
{
RoomSlider::RoomSlider (juce::Slider::SliderStyle style) : qv::ui::SuiteSlider (style, juce::Slider::NoTextBox)
{
    setWantsKeyboardFocus (true);
    // Holding Shift swaps the drag into velocity mode.
    setVelocityModeParameters (0.7, 1, 0.09, true, juce::ModifierKeys::shiftModifier);
}

RoomSlider::~RoomSlider()
{
    // The attachment goes first, then the owner hooks are cleared.
    attachment.reset();
    onAfterStep = nullptr;
    onBeforeStep = nullptr;
    onRequestEntry = nullptr;
}

void RoomSlider::bind (juce::RangedAudioParameter& p)
{
    if (parameter == &p)
        return;

    const bool wasDragging = attachment != nullptr && attachment->isDragging();
    attachment.reset(); // ends a drag in progress with its gesture
    // The mouse may still be held: its further moves belong to the old parameter's drag.
    if (wasDragging)
        resetPending = true;

    parameter = &p;
    attachment = std::make_unique<qv::ui::ParameterSliderAttachment> (p, *this);
    // JUCE's own double-click reset is switched off; Ctrl+click in mouseDown resets instead.
    setDoubleClickReturnValue (false, 0.0, juce::ModifierKeys::altModifier);
    // Stored in plain units: the normalised default mapped through the parameter's range.
    resetValue = (double) p.convertFrom0to1 (p.getDefaultValue());
}

void RoomSlider::setValueAsGesture (double plainValue)
{
    const juce::Slider::ScopedDragNotification drag (*this);
    setValue (plainValue, juce::sendNotificationSync);
}

void RoomSlider::mouseDown (const juce::MouseEvent& e)
{
    // Ctrl with the right button never resets, and nothing resets before bind has set resetValue.
    const bool reset = e.mods.isCtrlDown() && ! e.mods.isRightButtonDown() && resetValue.has_value();
    // The second press of a double-click belongs to the entry request that follows its release
    // (JUCE reports the double-click only after this press, its drags and its release).
    const bool entry = e.getNumberOfClicks() >= 2 && onRequestEntry != nullptr;
    resetPending = reset || entry;

    if (! resetPending)
        juce::Slider::mouseDown (e);
    else if (reset)
        setValueAsGesture (*resetValue);
}

void RoomSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! resetPending)
        juce::Slider::mouseDrag (e);
}

void RoomSlider::mouseUp (const juce::MouseEvent& e)
{
    resetPending = false;
    juce::Slider::mouseUp (e);
}

void RoomSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (onRequestEntry)
    {
        resetPending = true;
        onRequestEntry();
    }
    else
    {
        juce::Slider::mouseDoubleClick (e);
    }
}

void RoomSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (onBeforeStep)
        onBeforeStep();
    juce::Slider::mouseWheelMove (e, wheel);
    if (onAfterStep)
        onAfterStep();
}

void RoomSlider::childrenChanged()
{
    // Any label child that edits on a click is set to edit on double-click only.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick())
                label->setEditable (false, true, false);
    juce::Slider::childrenChanged();
}

std::pair<double, double> RoomSlider::keySteps (bool fine) const
{
    // Choice parameters with 2 to 64 steps move one choice, 1/(n-1), or three for the large step.
    // For example, n = 5 gives 0.25 and 0.75. All others step 0.01 (0.001 with Shift) and 0.1.
    if (parameter != nullptr && parameter->isDiscrete())
    {
        const int n = parameter->getNumSteps();
        if (n >= 2 && n <= 64)
        {
            const double choice = 1.0 / (n - 1);
            return { choice, 3.0 * choice };
        }
    }
    return { fine ? 0.001 : 0.01, 0.1 };
}

bool RoomSlider::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (parameter == nullptr || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        if (! onRequestEntry)
            return false;
        onRequestEntry();
        return true;
    }

    const auto [small, large] = keySteps (mods.isShiftDown());
    // The step is applied to the normalised 0 to 1 value and converted back to plain units below.
    const double v = parameter->getValue();
    double next = 0.0;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        next = v + small;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        next = v - small;
    else if (code == juce::KeyPress::pageUpKey)
        next = v + large;
    else if (code == juce::KeyPress::pageDownKey)
        next = v - large;
    else if (code == juce::KeyPress::homeKey)
        next = 0.0;
    else if (code == juce::KeyPress::endKey)
        next = 1.0;
    else
        return false;

    // Clamping makes Page keys near the ends land exactly on 0 or 1.
    next = juce::jlimit (0.0, 1.0, next);
    if (onBeforeStep)
        onBeforeStep();
    setValueAsGesture ((double) parameter->convertFrom0to1 ((float) next));
    if (onAfterStep)
        onAfterStep();
    return true;
}

void RoomSlider::focusGained (FocusChangeType cause)
{
    // Focus from Tab or from code counts as keyboard focus; a click does not.
    keyboardFocused = cause != juce::Component::focusChangedByMouseClick;
    repaint();
}

void RoomSlider::focusLost (FocusChangeType)
{
    keyboardFocused = false;
    repaint();
}
} // namespace qv::room::ui
