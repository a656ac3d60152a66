/*
 * Paces the owner's repaints. invalidate lets a repaint through at once during a flush or while
 * any mouse source is dragging; otherwise it queues the area and returns false, which cancels that
 * repaint. flush later replays the queued areas.
 */
#include "ui/RepaintPacer.h"

namespace qv::room::ui
{
RepaintPacer::RepaintPacer (juce::Component& c) : owner (c) {}

bool RepaintPacer::passesNow() const
{
    return flushing || juce::Desktop::getInstance().getNumDraggingMouseSources() > 0;
}

void RepaintPacer::flush()
{
    if (pending.isEmpty())
        return;
    // Copied and cleared first, because each owner.repaint below calls invalidate again; the
    // flushing flag makes those calls pass instead of re-queueing.
    const auto areas = pending;
    pending.clear();
    const juce::ScopedValueSetter<bool> through (flushing, true);
    for (const auto& area : areas)
        owner.repaint (area);
}

void RepaintPacer::paint (juce::Graphics& g)
{
    // No image is kept: the hook is only there to pace the repaints.
    owner.paintEntireComponent (g, false);
}

bool RepaintPacer::invalidateAll()
{
    return invalidate (owner.getLocalBounds());
}

bool RepaintPacer::invalidate (const juce::Rectangle<int>& area)
{
    if (passesNow())
        return true;
    pending.add (area);
    return false;
}
} // namespace qv::room::ui
