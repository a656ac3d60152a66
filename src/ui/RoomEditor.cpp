/*
 * Shows one RoomPanel at its design size, scaled by an affine transform to the editor's width. The
 * constrainer keeps the aspect ratio, which changes when the More section opens or closes. resized
 * schedules a width save through a one-shot timer except while applyingSize is set (during
 * construction and moreToggled), so only other resizes persist. A key listener on the top-level
 * component sends undo keys and stray Tab presses to the panel; it is re-attached when the parent
 * hierarchy changes.
 */
#include "ui/RoomEditor.h"

#include "plugin/Preferences.h"
#include "plugin/PresetSaver.h"
#include "plugin/RoomProcessor.h"

namespace qv::room
{
StableResizeCorner::StableResizeCorner (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* constrainer)
    : juce::ResizableCornerComponent (componentToResize, constrainer)
{
}

void StableResizeCorner::mouseDown (const juce::MouseEvent& e)
{
    mouseDownScreenPos = e.source.getScreenPosition();
    juce::ResizableCornerComponent::mouseDown (e);
}

void StableResizeCorner::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = getLocalPoint (nullptr, e.source.getScreenPosition());
    const auto q = getLocalPoint (nullptr, mouseDownScreenPos);
    // The base class gets the mouse-down position plus the offset between the two screen points,
    // both mapped with the grip's current transform, so the grip moving under the pointer does not
    // change the measured drag.
    juce::ResizableCornerComponent::mouseDrag (e.withNewPosition (e.mouseDownPosition + (p - q)));
}

RoomEditor::RoomEditor (RoomProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      panel (processor, presetFolder()),
      widthSaveTimer ([this] { saveWidth(); })
{
    setOpaque (true);
    addAndMakeVisible (panel);
    panel.onMoreToggled = [this] (bool open) { moreToggled (open); };
    setResizable (true, false);
    updateSizeLimits();

    resizeCorner = std::make_unique<StableResizeCorner> (this, getConstrainer());
    addAndMakeVisible (*resizeCorner);

    const int stored = RoomPreferences::instance().getEditorWidth();
    // A stored width outside 825..1650, including an unset zero, falls back to the design width;
    // the height follows the design ratio.
    const int width = stored >= kMinWidth && stored <= kMaxWidth ? stored : kDesignWidth;
    setSize (width, juce::roundToInt ((double) width * kDesignHeight / kDesignWidth));
    // The flag starts true so that the resized calls caused by setSize during construction
    // schedule no save.
    applyingSize = false;
}

RoomEditor::~RoomEditor()
{
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);

    // A save still pending when the window closes is written at once, so a resize in its last 300
    // ms is not lost.
    const bool pending = widthSaveTimer.isPending();
    widthSaveTimer.stop();
    if (pending)
        RoomPreferences::instance().setEditorWidth (getWidth());
}

void RoomEditor::paint (juce::Graphics& g)
{
    g.fillAll (panel.getPalette().background);
}

void RoomEditor::resized()
{
    scale = (float) getWidth() / (float) kDesignWidth;
    // The panel keeps its design size; only the transform scales it on screen.
    panel.setBounds (0, 0, kDesignWidth, panel.isMoreOpen() ? kDesignHeightMore : kDesignHeight);
    panel.setTransform (juce::AffineTransform::scale (scale));

    if (resizeCorner != nullptr)
    {
        resizeCorner->setBounds (getWidth() - kGripSize, getHeight() - kGripSize, kGripSize, kGripSize);
        // Keeps the grip above the panel so it receives the mouse.
        resizeCorner->toFront (false);
    }

    if (! applyingSize)
        widthSaveTimer.start (kWidthSaveDelayMs);
}

void RoomEditor::saveWidth()
{
    // Never fails visibly: the preferences report nothing back to the window.
    RoomPreferences::instance().setEditorWidth (getWidth());
}

void RoomEditor::parentHierarchyChanged()
{
    listenToWindowKeys();
}

// Keys nobody inside the window used end at its top-level component (the host's wrapper, or this
// editor): listening there lets undo and redo work before anything has keyboard focus.
void RoomEditor::listenToWindowKeys()
{
    auto* top = getTopLevelComponent();
    // The same top level means the listener is already attached; registering it again would
    // deliver each key twice.
    if (top == keyWindow.getComponent())
        return;
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);
    keyWindow = top;
    if (top != nullptr)
        top->addKeyListener (this);
}

bool RoomEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (ui::RoomPanel::isUndoKey (key))
        return panel.keyPressed (key);

    // Tab while nothing in the window has the focus (a dialog or menu took it and closed) enters
    // the panel, as it does from the panel itself.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (key.isKeyCode (juce::KeyPress::tabKey) && (focused == nullptr || ! isParentOf (focused)) && panel.isShowing())
    {
        panel.grabKeyboardFocus();
        // True only if focus really moved into the panel and the panel then handled the Tab.
        return panel.hasKeyboardFocus (false) && panel.keyPressed (key);
    }
    return false;
}

void RoomEditor::updateSizeLimits()
{
    const int h = panel.isMoreOpen() ? kDesignHeightMore : kDesignHeight;
    const double aspect = (double) kDesignWidth / h;
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio (aspect);
    // The height limits are 0.75 and 1.5 times the height for the current More state.
    setResizeLimits (kMinWidth, juce::roundToInt ((float) h * 0.75f), kMaxWidth, juce::roundToInt ((float) h * 1.5f));
    if (auto* c = getConstrainer())
        c->setFixedAspectRatio (aspect);
}

void RoomEditor::moreToggled (bool open)
{
    const bool wasApplying = applyingSize;
    applyingSize = true;
    const int w = getWidth();
    updateSizeLimits();
    // Keeps the current width and derives the height from the design ratio for the new state.
    setSize (w, juce::roundToInt ((open ? kDesignHeightMore : kDesignHeight) * w / (double) kDesignWidth));
    // Called explicitly because setSize does nothing when the rounded size is unchanged, yet the
    // panel's bounds must switch heights.
    resized();
    // Restores the earlier flag rather than clearing it, so a call made while a size is being
    // applied does not re-enable saving.
    applyingSize = wasApplying;
}
} // namespace qv::room
