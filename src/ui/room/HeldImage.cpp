/*
 * Caches a component's rendering in an image at the physical pixel scale and redraws only the
 * parts marked invalid. validArea holds the parts for which the image is current; invalidate and
 * invalidateAll shrink it. paint redraws the rest, then draws the image scaled back with the
 * owner's alpha.
 */
#include "ui/room/HeldImage.h"

namespace qv::room::ui
{
HeldImage::~HeldImage()
{
    validArea.clear();
    image = {};
}

void HeldImage::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = owner.getLocalBounds();
    const auto target = (bounds.toFloat() * scale).getSmallestIntegerContainer();

    // A size change means a new, cleared image with nothing valid; jmax keeps an empty component
    // from asking for a zero-size image.
    if (! image.isValid() || image.getWidth() != juce::jmax (1, target.getWidth())
        || image.getHeight() != juce::jmax (1, target.getHeight()))
    {
        image = juce::Image (juce::Image::ARGB, juce::jmax (1, target.getWidth()), juce::jmax (1, target.getHeight()), true);
        validArea.clear();
    }

    if (! validArea.containsRectangle (bounds))
    {
        // Only the invalid parts are cleared and repainted; the clip keeps the rest of the image.
        juce::RectangleList<int> invalid (bounds);
        for (const auto& r : validArea)
            invalid.subtract (r);

        juce::Graphics ig (image);
        auto& context = ig.getInternalContext();
        context.addTransform (juce::AffineTransform::scale (scale));
        context.clipToRectangleList (invalid);
        context.setFill (juce::Colours::transparentBlack);
        context.fillRect (bounds, true);
        context.setFill (juce::Colours::black);
        owner.paintEntireComponent (ig, true);
        validArea = bounds;
    }

    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    // Maps image pixels back to component units: at scale 2, a 200 px wide component has a 400 px
    // image that is drawn at 0.5.
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) bounds.getWidth() / (float) image.getWidth(),
                                                                 (float) bounds.getHeight() / (float) image.getHeight()),
                            false);
}

bool HeldImage::invalidateAll()
{
    validArea.clear();
    return true;
}

bool HeldImage::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    return true;
}

void HeldImage::releaseResources()
{
    image = {};
}
} // namespace qv::room::ui
