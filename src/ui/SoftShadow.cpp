/*
 * Draws a soft, offset shadow of a path in a given colour. The path's coverage is rendered into a
 * single-channel mask, box-blurred in place, then turned into a premultiplied ARGB image in the
 * shadow colour and drawn with one image blit. The mask covers only the path's offset bounds plus
 * the blur reach, cut to the clip area, so hidden parts are not blurred.
 */
#include "ui/SoftShadow.h"

namespace qv::ui
{
namespace
{
// One pass of three-pixel averages along a line of `count` samples `step` apart, in place.
void averageTriplets (juce::uint8* d, int count, int step) noexcept
{
    // previous holds the unblurred value of the sample before p, since the in-place write has
    // already overwritten it. End samples sum two values but still divide by 3, as if padded with
    // zero: 255, 255 at an edge gives (255 + 255 + 1) / 3 = 170. Needs count of at least 2.
    juce::uint32 previous = d[0];
    d[0] = (juce::uint8) ((d[0] + d[step] + 1) / 3);
    for (int i = 1; i < count - 1; ++i)
    {
        juce::uint8* p = d + i * step;
        const juce::uint32 current = p[0];
        p[0] = (juce::uint8) ((previous + current + p[step] + 1) / 3);
        previous = current;
    }
    juce::uint8* last = d + (count - 1) * step;
    last[0] = (juce::uint8) ((previous + last[0] + 1) / 3);
}

// Each row is blurred first, then each column (stepping by lineStride), every direction for the
// given number of passes.
void blur (juce::Image& mask, int passes)
{
    const juce::Image::BitmapData bm (mask, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < bm.height; ++y)
        for (int i = 0; i < passes; ++i)
            averageTriplets (bm.getLinePointer (y), bm.width, bm.pixelStride);
    for (int x = 0; x < bm.width; ++x)
        for (int i = 0; i < passes; ++i)
            averageTriplets (bm.getPixelPointer (x, 0), bm.height, bm.lineStride);
}
} // namespace

void drawSoftShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius, juce::Point<int> offset)
{
    // Expanded by radius + 1 so the blurred falloff fits; the clip is expanded the same way so
    // coverage just outside it still bleeds in.
    const auto area = (path.getBounds().getSmallestIntegerContainer() + offset)
                          .expanded (radius + 1)
                          .getIntersection (g.getClipBounds().expanded (radius + 1));
    // Also ensures averageTriplets always gets at least three samples per line.
    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return;

    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics mg (mask);
        mg.setColour (juce::Colours::white);
        // Moves path coordinates into mask space: adds the offset and subtracts the area's origin.
        mg.fillPath (path, juce::AffineTransform::translation ((float) (offset.x - area.getX()),
                                                               (float) (offset.y - area.getY())));
    }
    // A radius of 0 gives zero passes, so the shadow is the unblurred coverage.
    blur (mask, 2 * radius);

    juce::Image tinted (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    {
        const juce::Image::BitmapData src (mask, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData dst (tinted, juce::Image::BitmapData::writeOnly);
        const auto argb = colour.getPixelARGB();
        for (int y = 0; y < src.height; ++y)
        {
            const juce::uint8* in = src.getLinePointer (y);
            auto* out = reinterpret_cast<juce::PixelARGB*> (dst.getLinePointer (y));
            for (int x = 0; x < src.width; ++x)
            {
                auto p = argb;
                // multiplyAlpha scales all four channels by the mask coverage (0 to 255), giving
                // premultiplied pixels; half coverage roughly halves alpha and colour alike.
                p.multiplyAlpha (in[x * src.pixelStride]);
                out[x] = p; // premultiplied, as ARGB images are
            }
        }
    }
    // Opacity is reset so the shadow's alpha comes only from the colour and the mask.
    g.setOpacity (1.0f);
    g.drawImageAt (tinted, area.getX(), area.getY());
}
} // namespace qv::ui
