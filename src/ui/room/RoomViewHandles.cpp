// The room view for the keyboard and assistive technology: seven focusable handle targets over the
// drawing (arrow keys move, Return opens the typed length of a dimension, each is a slider with a
// value, a range, a step and a text), and the typed-length entry. Key and accessibility edits are
// coalesced into one undo step per burst; a typed length is one step.

#include "plugin/ParameterIds.h"
#include "ui/Fonts.h"
#include "ui/room/RoomKeys.h"
#include "ui/room/RoomTexts.h"
#include "ui/room/RoomViewImpl.h"

namespace qv::room::ui
{
namespace
{
// Each handle is a 24 px square centred on its anchor.
constexpr int kTargetSizePx = 24;
constexpr int kEntryWidthPx = 130, kEntryHeightPx = 26, kEntryInsetPx = 4;

bool isSourceKind (int kind) noexcept
{
    return kind == kSource || kind == kSourceHeight;
}

// The centre is the mean of the corners, divided by four.
juce::Point<float> faceCentre (const ProjectedQuad& q)
{
    double x = 0.0, y = 0.0;
    for (const auto& c : q)
    {
        x += c.x;
        y += c.y;
    }
    return { (float) (x / 4.0), (float) (y / 4.0) };
}

juce::String entryTitleFor (int kind)
{
    switch (kind)
    {
        case kCeiling: return "Ceiling height";
        case kBackWall: return "Room depth";
        // Both side walls fall to the default.
        default: return "Room width";
    }
}

// Where the entry sits: 130 x 26 centred on the point, kept 4 px inside the view.
juce::Rectangle<int> entryBounds (juce::Point<float> p, int viewWidth, int viewHeight)
{
    // The entry is limited to the view inset by 4 px on each side: in a 300 × 200 view, a point at
    // (290, 100) gives x = 166 (limited from 225) and y = 87; a view narrower than 138 px also
    // shrinks the width.
    const int w = std::max (0, viewWidth - 2 * kEntryInsetPx), h = std::max (0, viewHeight - 2 * kEntryInsetPx);
    const int x = juce::jlimit (kEntryInsetPx, kEntryInsetPx + std::max (0, w - kEntryWidthPx), (int) std::lround (p.x) - kEntryWidthPx / 2);
    const int y = juce::jlimit (kEntryInsetPx, kEntryInsetPx + std::max (0, h - kEntryHeightPx), (int) std::lround (p.y) - kEntryHeightPx / 2);
    return { x, y, std::min (w, kEntryWidthPx), std::min (h, kEntryHeightPx) };
}
} // namespace

// Seven targets are created in the listed order, which is also their focus order 1 to 7; the width
// has one target, on the right wall.
void RoomView::Impl::createHandleTargets()
{
    struct Spec
    {
        int kind;
        const char* title;
        bool valued;
    };
    static constexpr Spec specs[] = { { kListener, "Listener position", false }, { kListenerHeight, "Listener height", true },
                                      { kSource, "Source position", false },     { kSourceHeight, "Source height", true },
                                      { kRightWall, "Room width", true },        { kCeiling, "Ceiling height", true },
                                      { kBackWall, "Room depth", true } };
    int order = 0;
    for (const auto& spec : specs)
    {
        const int kind = spec.kind;
        // Each target's key callback captures its kind and routes to handleKey.
        auto target = std::make_unique<HandleTarget> (kind, spec.title, [this, kind] (const juce::KeyPress& key) {
            return handleKey (kind, key);
        });
        target->setExplicitFocusOrder (++order);
        if (kind == kListener) // the listener's floor ring shows its focus
            target->onKeyFocusShownChange = [this] { view.repaint(); };
        // Only the heights and dimensions carry values; the two floor positions take keys only.
        // Heights are read from the scene, the dimensions from their parameters.
        if (spec.valued)
        {
            HandleValueFunctions f;
            f.get = [this, kind] {
                if (kind == kListenerHeight)
                    return recordA.scene.listener.z;
                if (kind == kSourceHeight)
                    return recordA.scene.source.z;
                return (double) bridge.getParameterValue (paramIdFor (kind));
            };
            f.set = [this, kind] (double v) { setHandleValue (kind, v); };
            f.range = [this, kind] { return handleRange (kind); };
            f.step = [this] { return accessibleStepFor (units); };
            f.parse = [this] (const juce::String& text) { return locale::parseLength (text, units); };
            target->setValueFunctions (std::move (f));
        }
        view.addAndMakeVisible (*target);
        targets.push_back (std::move (target));
    }
}

// Linear search; returns null for kinds without a target, such as the left wall or the floor.
HandleTarget* RoomView::Impl::targetFor (int kind) const noexcept
{
    for (const auto& t : targets)
        if (t->getKind() == kind)
            return t.get();
    return nullptr;
}

// Hidden targets, such as those of a held view, never take focus.
void RoomView::Impl::focusHandleFor (int kind)
{
    if (auto* t = targetFor (kind))
        if (t->isShowing())
            t->grabKeyboardFocus();
}

// Heights run from 0 to the box height, with a negative height treated as 0; the dimensions use
// their own limits.
juce::Range<double> RoomView::Impl::handleRange (int kind) const
{
    if (kind == kListenerHeight || kind == kSourceHeight)
        return { 0.0, std::max (0.0, recordA.scene.box.height) };
    return dimensionLimitsFor (kind);
}

bool RoomView::Impl::handleKey (int kind, const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();

    // Return without modifiers opens the typed length at the target's centre, but only for kinds
    // with a parameter; the key is consumed either way.
    if (code == juce::KeyPress::returnKey && ! mods.isAnyModifierKeyDown() && paramIdFor (kind).isNotEmpty())
    {
        if (auto* t = targetFor (kind))
        {
            const auto b = t->getBounds();
            openEntry (kind, { (float) (b.getX() + b.getWidth() / 2), (float) (b.getY() + b.getHeight() / 2) });
        }
        return true;
    }

    const bool left = code == juce::KeyPress::leftKey, right = code == juce::KeyPress::rightKey;
    const bool up = code == juce::KeyPress::upKey, down = code == juce::KeyPress::downKey;
    // Keys other than the arrows return false so they pass on.
    if (! (left || right || up || down))
        return false;

    // The lock is read again before every key, and a locked source swallows the arrows.
    sourceLocked = bridge.getUiState().sourceLock;
    if (isSourceKind (kind) && sourceLocked)
        return true; // swallowed: a locked source does not move

    // Reads the room before stepping, so the step starts from the processor's current values.
    syncFromProcessor();
    const double s = stepFor (units, mods.isShiftDown(), mods.isAltDown());
    const double h = left ? -s : (right ? s : 0.0);
    const double v = up ? s : (down ? -s : 0.0);

    // Opened before the gesture scope, so a burst of steps is merged into one undo step.
    bridge.beginCoalescedEdit();
    {
        const GestureScope scope (bridge, gestureIdsFor (kind));
        const bool listener = kind == kListener || kind == kListenerHeight;
        const Vec3 p = listener ? recordA.scene.listener : recordA.scene.source;
        switch (kind)
        {
            case kListener:
            case kSource: moveConstrained (listener, { p.x + h, p.y - v, p.z }, kFixZ); break;
            case kListenerHeight:
            // Any arrow changes a height: up and right raise it, down and left lower it.
            case kSourceHeight: moveConstrained (listener, { p.x, p.y, p.z + v + h }, kFixXY); break;
            case kRightWall:
            case kCeiling:
            case kBackWall:
            {
                // One width step moves both side walls.
                const auto id = paramIdFor (kind);
                // A 0.1 m step widens the room by 0.2 m, 0.1 m per wall.
                const double delta = (kind == kRightWall ? 2.0 : 1.0) * (v + h);
                // The new value is clipped to the dimension limits before it is written.
                bridge.setParameterValue (id, (float) dimensionLimitsFor (kind).clipValue (bridge.getParameterValue (id) + delta));
                break;
            }
            default: break;
        }
    }
    markHintSeen();
    syncFromProcessor();
    return true;
}

// Values set through accessibility are clipped to the handle's range first; a locked source
// ignores height changes.
void RoomView::Impl::setHandleValue (int kind, double x)
{
    if (held)
        return;
    sourceLocked = bridge.getUiState().sourceLock;
    if (kind == kSourceHeight && sourceLocked)
        return;

    syncFromProcessor();
    x = handleRange (kind).clipValue (x);

    bridge.beginCoalescedEdit();
    {
        const GestureScope scope (bridge, gestureIdsFor (kind));
        if (kind == kListenerHeight || kind == kSourceHeight)
        {
            const bool listener = kind == kListenerHeight;
            const Vec3 p = listener ? recordA.scene.listener : recordA.scene.source;
            moveConstrained (listener, { p.x, p.y, x }, kFixXY);
        }
        else if (paramIdFor (kind).isNotEmpty())
        {
            bridge.setParameterValue (paramIdFor (kind), (float) x);
        }
    }
    markHintSeen();
    syncFromProcessor();
    // The texts are refreshed so the announced value matches the room just read back.
    refreshHandleTexts();
}

// Places each target over the anchors and faces of the last paint, so it has to run after them;
// every target is hidden while held.
void RoomView::Impl::updateHandleTargets()
{
    for (auto& t : targets)
    {
        juce::Point<float> anchor;
        switch (t->getKind())
        {
            case kListener: anchor = anchors.listenerHead; break;
            case kListenerHeight: anchor = anchors.listenerHandle; break;
            case kSource: anchor = anchors.sourceCentre; break;
            case kSourceHeight: anchor = anchors.sourceHandle; break;
            case kRightWall: anchor = faceCentre (faces[kFaceRight]); break;
            case kCeiling: anchor = faceCentre (faces[kFaceCeiling]); break;
            case kBackWall: anchor = faceCentre (faces[kFaceBack]); break;
            default: break;
        }
        const int half = kTargetSizePx / 2;
        t->setBounds ((int) std::lround (anchor.x) - half, (int) std::lround (anchor.y) - half, kTargetSizePx, kTargetSizePx);
        t->setVisible (! held);
    }
    refreshHandleTexts();
}

void RoomView::Impl::refreshHandleTexts()
{
    // The texts describe the final room, even while a transition is still easing.
    for (auto& t : targets)
        t->setValueText (handleValueText (t->getKind(), finalRecord(), units, sourceLocked));
}

// ---- typed lengths

void RoomView::Impl::openEntry (int kind, juce::Point<float> point)
{
    // Does nothing while held or for a kind without a parameter; any open entry is closed first.
    const auto id = paramIdFor (kind);
    if (held || id.isEmpty())
        return;
    closeEntry();

    entryKind = kind;
    entry = std::make_unique<juce::TextEditor>();
    auto& e = *entry;
    const auto& pal = getPalette (&view);
    e.setFont (qv::ui::makeUiFont (12.5f, true));
    e.setJustification (juce::Justification::centred);
    e.setColour (juce::TextEditor::backgroundColourId, pal.surface);
    e.setColour (juce::TextEditor::textColourId, pal.text);
    e.setColour (juce::TextEditor::outlineColourId, pal.hairlineStrong);
    e.setColour (juce::TextEditor::focusedOutlineColourId, pal.accent);
    e.setColour (juce::TextEditor::highlightColourId, pal.accent.withAlpha (0.3f));
    e.setColour (juce::CaretComponent::caretColourId, pal.text);
    e.setTitle (entryTitleFor (kind));
    e.setTooltip (units == locale::Units::imperial ? "Type feet and inches (19' 8\", 19 ft 8 in, 236\") or meters with m."
                                                   : "Type meters, or feet and inches (19' 8\").");

    const double metres = bridge.getParameterValue (id);
    // The opened text is kept so that commitEntry can tell whether anything was typed.
    entryOpenedText = units == locale::Units::imperial ? locale::formatFeetInches (metres) : locale::formatFixed (metres, 2) + " m";
    e.setText (entryOpenedText, false);

    // Closing runs inside the editor's own callbacks: closeEntry defers the deletion.
    e.onReturnKey = [this] { commitEntry(); };
    e.onEscapeKey = [this] { closeEntry(); };
    e.onFocusLost = [this] { closeEntry(); };

    view.addAndMakeVisible (e);
    e.setBounds (entryBounds (point, view.getWidth(), view.getHeight()));
    // All text is selected and the entry focused, so typing replaces the value.
    e.selectAll();
    e.grabKeyboardFocus();
}

// Returns true only when a value was written.
bool RoomView::Impl::commitEntry()
{
    if (entry == nullptr)
        return false;

    // An untouched text only shows the value rounded (3 m reads 9' 10"): writing it back would move
    // the room and add an undo step.
    const auto text = entry->getText();
    if (text == entryOpenedText)
    {
        closeEntry();
        return false;
    }

    const auto metres = locale::parseLength (text, units);
    // Text that does not parse keeps the entry open with its text selected.
    if (! metres)
    {
        entry->selectAll();
        return false;
    }

    const auto id = paramIdFor (entryKind);
    {
        // The scope covers only this parameter, and the value is clamped to its range when the
        // bridge finds the parameter.
        const GestureScope scope (bridge, std::vector<juce::String> { id });
        double value = *metres;
        if (auto* p = bridge.getParameter (id))
        {
            const auto& range = p->getNormalisableRange();
            value = juce::jlimit ((double) range.start, (double) range.end, value);
        }
        bridge.setParameterValue (id, (float) value);
    }
    markHintSeen();
    closeEntry();
    syncFromProcessor();
    return true;
}

void RoomView::Impl::closeEntry()
{
    if (entry == nullptr)
        return;
    // Released before it is hidden: hiding a focused editor loses its focus, which calls back here.
    std::shared_ptr<juce::TextEditor> closing (entry.release());
    // entryKind returns to 0, the closed state that getLengthEntryKind reports.
    entryKind = 0;
    closing->setVisible (false);
    // The lambda holds the last copy, so the editor lives until the callback has run.
    juce::MessageManager::callAsync ([closing] {}); // the last owner: deleted after this callback returns
}
} // namespace qv::room::ui
