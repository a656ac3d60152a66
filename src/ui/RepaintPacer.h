#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::room::ui
{
// Holds the repaints of the panel and everything in it until the panel's 30 Hz tick, so that the
// window paints at most once a tick however often parameters change (host automation reaches the
// controls through the framework's attachments at the message loop's rate). While a mouse button
// is down (a drag, a press) repaints go through at once, so direct manipulation keeps the full
// frame rate. Installed as the panel's cached-image hook, it paints the panel as usual. Message
// thread.
class RepaintPacer final : public juce::CachedComponentImage
{
public:
    explicit RepaintPacer (juce::Component& owner);

    // Sends the held repaints on to the window (the tick's last step).
    void flush();
    bool hasPending() const noexcept { return ! pending.isEmpty(); }

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override {}

private:
    bool passesNow() const;

    juce::Component& owner;
    juce::RectangleList<int> pending;
    bool flushing = false;
};
} // namespace qv::room::ui
