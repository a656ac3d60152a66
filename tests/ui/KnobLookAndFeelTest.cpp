/*
 * Renders knobs through the knob look-and-feel into images and checks single pixels against the
 * palette's accent colour. It covers the value arc at clock angles across the sweep, the tick ring
 * that a large knob gets and a small one does not, and the soft shadow helper compared with the
 * framework's drop shadow. knobImage builds a new look-and-feel and knob on each call, renders the
 * knob, and detaches the look-and-feel before returning. onArc reads the pixel at 0.42 of the
 * image size from the centre, and a channel distance of at most 60 from the accent counts as arc
 * ink.
 */
#include "support/UiTestSupport.h"

#include "ui/KnobLookAndFeel.h"
#include "ui/PaletteProvider.h"
#include "ui/RoomKnob.h"
#include "ui/SoftShadow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A knob of `size` at `position`, drawn by the look-and-feel, with the palette's theme.
juce::Image knobImage (int size, double position, bool enabled = true)
{
    // Static, so the theme is fetched once and outlives every look-and-feel built here; the
    // look-and-feel is given only its address.
    static const auto theme = qv::room::ui::getPalette (nullptr).theme;
    qv::ui::KnobLookAndFeel look (&theme);
    qv::room::ui::RoomKnob knob;
    knob.setLookAndFeel (&look);
    knob.setRange (0.0, 1.0);
    knob.setValue (position, juce::dontSendNotification);
    knob.setEnabled (enabled);
    knob.setSize (size, size);
    auto image = qv::test::render (knob);
    // The look-and-feel is a local destroyed when this function returns, so the knob is detached
    // from it first and never holds a pointer to a destroyed object.
    knob.setLookAndFeel (nullptr);
    return image;
}

// The pixel on the value arc's radius at a clock angle (0 at twelve, clockwise).
juce::Colour onArc (const juce::Image& image, float degrees)
{
    // Worked example at 58 px and 60 degrees: r is 24.36, x = 29 + 24.36 * 0.866 ≈ 50.1 and y = 29
    // - 24.36 * 0.5 ≈ 16.8, truncated to pixel (50, 16).
    const float s = (float) image.getWidth(), a = juce::degreesToRadians (degrees);
    const float r = 0.42f * s;
    return image.getPixelAt ((int) (s / 2 + r * std::sin (a)), (int) (s / 2 - r * std::cos (a)));
}

TEST (KnobLook, TheValueArcCoversTheSweepUpToThePosition)
{
    const auto& accent = qv::room::ui::getPalette (nullptr).theme.accent;
    const auto empty = knobImage (58, 0.0), full = knobImage (58, 1.0), half = knobImage (58, 0.5);
    // Only pixels close to the accent count; the faint track and the disabled colour must stay
    // more than 60 away on some channel.
    const auto arcShown = [&accent] (const juce::Image& image, float deg) {
        return qv::test::channelDistance (onArc (image, deg), accent) <= 60;
    };
    for (float deg : { -120.0f, -60.0f, 60.0f, 120.0f })
    {
        SCOPED_TRACE (deg);
        EXPECT_TRUE (arcShown (full, deg));
        EXPECT_FALSE (arcShown (empty, deg)); // only the faint track
    }
    // At position 0.5 the arc ends between these two angles, so -60 is covered and 60 is not.
    EXPECT_TRUE (arcShown (half, -60.0f));
    EXPECT_FALSE (arcShown (half, 60.0f));
    EXPECT_FALSE (arcShown (knobImage (58, 1.0, false), 60.0f)); // disabled: the muted colour
}

TEST (KnobLook, SmallKnobsHaveNoTicksOrTrack)
{
    // Alpha summed over the ring of the ticks, between the rim and the track (0.365 s to 0.385 s).
    const auto ringInk = [] (const juce::Image& image) {
        const float s = (float) image.getWidth();
        int sum = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                // The distance is taken from each pixel's centre (x + 0.5). For 58 px the ring
                // spans radii of about 21.2 to 22.3 px.
                const float r = std::hypot ((float) x + 0.5f - s / 2, (float) y + 0.5f - s / 2);
                if (r > 0.365f * s && r < 0.385f * s)
                    sum += image.getPixelAt (x, y).getAlpha();
            }
        return sum;
    };
    // The 58 px knob must put some ink in the ring, while the 30 px knob must leave it fully
    // transparent.
    EXPECT_GT (ringInk (knobImage (58, 0.0)), 200);
    EXPECT_EQ (ringInk (knobImage (30, 0.0)), 0);
}

// Largest channel difference of the premultiplied pixels (faint pixels' unpremultiplied colours
// are all rounding).
int premultipliedDistance (juce::Colour a, juce::Colour b)
{
    // getPixelARGB gives premultiplied channels, so nearly transparent pixels compare by their
    // small values instead of unstable unpremultiplied colours.
    const auto p = a.getPixelARGB(), q = b.getPixelARGB();
    return std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                       std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
}

TEST (SoftShadow, MatchesJucesDropShadowForPaths)
{
    juce::Path arc;
    arc.addCentredArc (40.0f, 40.0f, 24.0f, 24.0f, 0.0f, -2.3f, 1.1f, true);
    juce::Path stroked;
    juce::PathStrokeType (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroked, arc);
    juce::Path disc;
    disc.addEllipse (22.0f, 22.0f, 36.0f, 36.0f);

    // Three cases: a stroked arc at scale 1, a disc with a downward offset, and the same disc with
    // radius 1 under a 1.5 scale transform.
    const struct
    {
        const juce::Path* path;
        juce::Colour colour;
        int radius;
        juce::Point<int> offset;
        float scale;
    } cases[] = { { &stroked, juce::Colour (0x29a374fc), 2, {}, 1.0f },
                  { &disc, juce::Colours::black.withAlpha (0.55f), 2, { 0, 2 }, 1.0f },
                  { &disc, juce::Colours::black.withAlpha (0.55f), 1, { 0, 1 }, 1.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.radius);
        // The image grows with the transform, for example 80 * 1.5 = 120 px, so the scaled drawing
        // still fits.
        const int size = (int) std::ceil (80 * c.scale);
        juce::Image ours (juce::Image::ARGB, size, size, true), theirs (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (ours);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            qv::ui::drawSoftShadow (g, *c.path, c.colour, c.radius, c.offset);
        }
        {
            juce::Graphics g (theirs);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            juce::DropShadow (c.colour, c.radius, c.offset).drawForPath (g, *c.path);
        }
        // worst is the largest premultiplied channel gap over the image. inked counts reference
        // pixels with alpha above 8, so two empty images cannot pass.
        int worst = 0, inked = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                worst = std::max (worst, premultipliedDistance (ours.getPixelAt (x, y), theirs.getPixelAt (x, y)));
                inked += theirs.getPixelAt (x, y).getAlpha() > 8 ? 1 : 0;
            }
        EXPECT_LE (worst, 3);
        EXPECT_GT (inked, 200);
    }
}
} // namespace
