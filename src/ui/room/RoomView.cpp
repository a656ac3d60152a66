/*
 * Implements the room view component around an Impl that holds its state. tick polls the processor
 * bridge: syncFromProcessor rebuilds record A from the current description and, for a preset load
 * or A/B switch, starts a timed transition whose interpolated description is rebuilt into record B
 * on each call. updateCamera fits the camera to the room, either snapping or easing toward the
 * fit, then refreshes the projection and projected faces that the hit test uses. The remaining
 * members lay out the four surface chips, switch the held state and expose state through getters.
 */
#include "ui/room/RoomView.h"

#include "plugin/ParameterIds.h"
#include "plugin/Preferences.h"
#include "ui/Clock.h"
#include "ui/Fonts.h"
#include "ui/room/HeldImage.h"
#include "ui/room/RoomViewImpl.h"

namespace qv::room::ui
{
// With width 0 this projection is only a placeholder until a sized updateCamera replaces it.
RoomView::Impl::Impl (RoomView& v, RoomBridge& b) : view (v), bridge (b)
{
    // Until the first fit the projection and faces come from the initial camera.
    projection = makeProjection (camera, 0.0, 1.0);
}

double RoomView::Impl::now() const
{
    // An installed clock replaces nowMs for every timing in the view.
    return clock ? clock() : nowMs();
}

// ---- synchronisation and transitions

void RoomView::Impl::syncFromProcessor()
{
    const auto p = bridge.getRoomParams();
    // An unchanged description still records the counter, so a counter moved without any change is
    // not taken as a pending animation by the next edit.
    if (targetValid && sameRoomParams (p, target))
    {
        lastChangeCounter = bridge.getChangeCounter();
        advanceTransition();
        return;
    }

    // Only preset loads and A/B switches move the counter: they animate; every other change
    // (edits, undo and redo, automation) shows at once.
    const int counter = bridge.getChangeCounter();
    const bool animate = targetValid && counter != lastChangeCounter && ! reducedMotion && cameraValid && ! dragging();
    // When a transition is already running, the new one starts from the blended description being
    // shown, so the picture does not jump back.
    const RoomParams from = transitionActive ? interpolatedParams() : target;

    lastChangeCounter = counter;
    target = p;
    targetValid = true;
    // Record A always holds the final target; record B is only the in-between picture.
    recordA = buildRoomPreview (p);
    transitionActive = false;

    if (animate)
    {
        transitionStart = now();
        transitionActive = true;
        transitionFrom = from;
        transitionTo = p;
        advanceTransition();
    }
    view.repaint();
}

void RoomView::Impl::advanceTransition()
{
    if (! transitionActive)
        return;
    // Once kEaseMs has passed the transition ends and asks the next camera update to snap to the
    // final room.
    if (now() - transitionStart >= kEaseMs)
        endTransition();
    else
        recordB = buildRoomPreview (interpolatedParams());
    view.repaint();
}

void RoomView::Impl::endTransition()
{
    transitionActive = false;
    cameraSnap = true;
}

RoomParams RoomView::Impl::interpolatedParams() const
{
    return interpolateRoomParams (transitionFrom, transitionTo, easeOutCubic ((now() - transitionStart) / kEaseMs));
}

// ---- camera

void RoomView::Impl::updateCamera()
{
    const double w = view.getWidth(), h = view.getHeight();
    // With no size the camera, projection and faces keep their previous values.
    if (w <= 0.0 || h <= 0.0)
        return;

    // During a transition paint has swapped record B in: the camera fits the room drawn.
    const auto fit = fitCamera (recordA.size(), w, h, 1.0);
    if (! cameraValid || reducedMotion)
    {
        camera = fit;
        cameraValid = true;
        easing = false;
    }
    else if (dragging())
    {
        // The room grows under the pointer; the camera holds still until the release.
    }
    else if (transitionActive || cameraSnap)
    {
        cameraSnap = false;
        camera = fit;
        easing = false;
    }
    else if (sameCamera (camera, fit))
    {
        easing = false;
    }
    else
    {
        const double t = now();
        // The ease restarts only when the fitted target changes; otherwise it keeps its start time
        // and origin.
        if (! easing || ! sameCamera (easeTo, fit))
        {
            easing = true;
            easeStart = t;
            easeFrom = camera;
            easeTo = fit;
        }
        const double p = easeOutCubic ((t - easeStart) / kEaseMs);
        if (p >= 1.0)
        {
            camera = easeTo;
            easing = false;
        }
        else
        {
            // Each of the three camera values is blended linearly by the eased fraction, so a
            // distance going from 10 to 12 at p = 0.5 is 11.
            camera = { easeFrom.distance + (easeTo.distance - easeFrom.distance) * p,
                       easeFrom.eyeHeight + (easeTo.eyeHeight - easeFrom.eyeHeight) * p,
                       easeFrom.offsetY + (easeTo.offsetY - easeFrom.offsetY) * p };
        }
        // Keeps repainting while easing, so each frame moves the camera further.
        view.repaint();
    }

    projection = makeProjection (camera, w, 1.0);
    faces = projectRoomFaces (projection, recordA.size());
}

// ---- surface chips

void RoomView::Impl::layoutChips()
{
    int x = 14;
    for (auto& chip : chips)
    {
        // Each chip is its label's measured width rounded up plus 73 px; a label of 40.2 px gives
        // 114 px, and the next chip starts 8 px after it, at 136.
        const int width = (int) std::ceil (qv::ui::textWidth (qv::ui::uiFont (12.5f), surfaceName (chip->getIndex()))) + 73;
        chip->setBounds (x, view.getHeight() - 42, width, 30);
        x += width + 8;
    }
}

void RoomView::Impl::updateChipSelection()
{
    // The parameter is rounded to the nearest whole index before it is compared with each chip.
    const int s = (int) std::lround (bridge.getParameterValue (ids::kSurfaces));
    for (auto& chip : chips)
        chip->setSelected (chip->getIndex() == s);
}

// ---- the component

RoomView::RoomView (RoomBridge& bridge) : impl (std::make_unique<Impl> (*this, bridge))
{
    setWantsKeyboardFocus (false);
    setFocusContainerType (FocusContainerType::focusContainer);

    for (int i = 0; i < 4; ++i)
    {
        impl->chips.push_back (std::make_unique<SurfaceChip> (i, [this] (int index) {
            // The value is set inside a gesture on the surfaces id, then the view syncs at once
            // instead of waiting for the next tick.
            const GestureScope scope (impl->bridge, { ids::kSurfaces });
            impl->bridge.setParameterValue (ids::kSurfaces, (float) index);
            impl->markHintSeen();
            impl->syncFromProcessor();
        }));
        addAndMakeVisible (*impl->chips.back());
    }
    impl->createHandleTargets();

    impl->hintSeen = RoomPreferences::instance().getHintSeen();
    impl->hintAlpha = impl->hintSeen ? 0.0f : 1.0f;
    // Runs one tick so record A holds the current room before the faces are first projected.
    tick();
    impl->faces = projectRoomFaces (impl->projection, impl->recordA.size());
}

RoomView::~RoomView()
{
    // The length entry and the held image are dropped first, while the Impl they may refer to is
    // still alive.
    impl->entry.reset();
    setCachedComponentImage (nullptr);
}

void RoomView::tick()
{
    auto& s = *impl;
    s.sourceLocked = s.bridge.getUiState().sourceLock;
    s.syncFromProcessor();
    s.updateChipSelection();

    if (! s.dragging() && s.cameraValid && getWidth() > 0 && getHeight() > 0)
    {
        const auto fit = fitCamera (s.recordA.size(), getWidth(), getHeight(), 1.0);
        // Distance and eye height are compared exactly, the vertical offset within 1e-9, and any
        // difference asks for a repaint.
        if (fit.distance != s.camera.distance || fit.eyeHeight != s.camera.eyeHeight
            || std::abs (fit.offsetY - s.camera.offsetY) > 1.0e-9)
            repaint();
    }

    if (s.hintSeen && s.hintAlpha > 0.0f)
    {
        // A seen hint fades by 0.05 per tick, going from full to hidden in 20 ticks, or disappears
        // at once with reduced motion.
        s.hintAlpha = s.reducedMotion ? 0.0f : std::max (s.hintAlpha - 0.05f, 0.0f);
        repaint();
    }
}

const RoomPreview& RoomView::getPreview() const noexcept
{
    return impl->recordA;
}

void RoomView::setBypassed (bool b)
{
    if (b != bypassed)
    {
        bypassed = b;
        repaint();
    }
}

void RoomView::setHeld (bool h)
{
    auto& s = *impl;
    if (h == s.held)
        return;
    s.held = h;
    // Holding clears the hover, hides the chips and handle targets, closes any open length entry
    // and stops mouse clicks.
    s.hoverKind = kNothing;
    for (auto& chip : s.chips)
        chip->setVisible (! h);
    for (auto& target : s.targets)
        target->setVisible (! h);
    if (h)
        s.closeEntry();
    setInterceptsMouseClicks (! h, ! h);
    // A held image is installed only when the cached-image state differs from the requested held
    // state.
    if ((getCachedComponentImage() != nullptr) != h)
        setCachedComponentImage (h ? new HeldImage (*this) : nullptr);
    repaint();
}

void RoomView::setReducedMotion (bool r)
{
    // Takes effect at the next sync or camera update; nothing repaints here.
    impl->reducedMotion = r;
}

void RoomView::setShowReflections (bool show)
{
    impl->showReflections = show;
    repaint();
}

void RoomView::setUnits (locale::Units u)
{
    if (u != impl->units)
    {
        impl->units = u;
        repaint();
    }
}

void RoomView::setClock (std::function<double()> clockMs)
{
    impl->clock = std::move (clockMs);
}

void RoomView::resized()
{
    // Invalidating the camera makes the next updateCamera snap to the new size instead of easing.
    impl->cameraValid = false;
    impl->layoutChips();
}

juce::String RoomView::getTooltip()
{
    if (impl->held || impl->dragging())
        return {};
    const auto text = impl->describeKind (impl->hoverKind, false);
    // With no text for the hovered kind, the tooltip set on the component is used.
    return text.isNotEmpty() ? text : SettableTooltipClient::getTooltip();
}

const RoomPreview& RoomView::getShownPreview() const noexcept
{
    // During a transition the blended record B is what the picture shows, while getPreview still
    // returns the target in record A.
    return impl->transitionActive ? impl->recordB : impl->recordA;
}

bool RoomView::isTransitionActive() const noexcept { return impl->transitionActive; }
CameraState RoomView::getCamera() const noexcept { return impl->camera; }
bool RoomView::isCameraValid() const noexcept { return impl->cameraValid; }
const ProjectedFaces& RoomView::getFaces() const noexcept { return impl->faces; }
const HitAnchors& RoomView::getAnchors() const noexcept { return impl->anchors; }
int RoomView::getHoverKind() const noexcept { return impl->hoverKind; }
int RoomView::getDragKind() const noexcept { return impl->dragKind; }
float RoomView::getHintAlpha() const noexcept { return impl->hintAlpha; }
bool RoomView::isHeld() const noexcept { return impl->held; }

float RoomView::getFaceHighlight (int kind) const noexcept
{
    // Only the four dimension kinds, 6 to 9, have a highlight, stored at kind minus kLeftWall;
    // other kinds give 0.
    return kind >= kLeftWall && kind <= kBackWall ? impl->faceHighlight[(size_t) (kind - kLeftWall)] : 0.0f;
}

juce::Component* RoomView::getSurfaceChip (int index) const noexcept
{
    // Out-of-range indices give nullptr rather than a chip.
    return index >= 0 && index < (int) impl->chips.size() ? impl->chips[(size_t) index].get() : nullptr;
}

HandleTarget* RoomView::getHandleTarget (int index) const noexcept
{
    return index >= 0 && index < (int) impl->targets.size() ? impl->targets[(size_t) index].get() : nullptr;
}

juce::TextEditor* RoomView::getLengthEntry() const noexcept { return impl->entry.get(); }
int RoomView::getLengthEntryKind() const noexcept { return impl->entryKind; }
juce::String RoomView::getDimensionsText() const { return impl->dimensionsText; }
int RoomView::getRaysComputedCount() const noexcept { return impl->raysComputed; }
} // namespace qv::room::ui
