#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qv::room::ui
{
// The room view's frozen picture while the EQ tab is in front: the view is painted into an image at
// the display's pixel scale only where the image is out of date, and the image is drawn instead.
// Message thread.
class HeldImage final : public juce::CachedComponentImage
{
public:
    explicit HeldImage (juce::Component& owner) : owner (owner) {}
    ~HeldImage() override;

    void paint (juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;

    JUCE_DECLARE_NON_COPYABLE (HeldImage)
};
} // namespace qv::room::ui
