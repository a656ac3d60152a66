/*
 * Paints rotary sliders and labels. drawRotarySlider picks a form from the smaller side of the
 * slider's box. Below kSmallFormBelow it draws a flat knob with whole-pixel geometry, no track,
 * ticks, rim or shadows, and no hover. Otherwise it draws a layered knob: track, value arc with
 * glow, eleven ticks, rim, shaded body, and pointer with shadow. Colours come from the Theme
 * passed to the constructor, which must point to a Theme whenever a knob is drawn. A disabled
 * slider swaps to muted colours and scales alphas by 0.55.
 */
#include "ui/KnobLookAndFeel.h"

#include "ui/Fonts.h"
#include "ui/SoftShadow.h"

#include <cmath>

namespace qv::ui
{
namespace
{
const juce::Colour kBodyTop (49, 56, 63);
const juce::Colour kBodyMiddle (26, 32, 37);
const juce::Colour kBodyBottom (12, 16, 19);
const juce::Colour kRim (6, 8, 9);
// Angles are radians clockwise from twelve o'clock, as onCircle and addCentredArc use them. The
// highlight therefore sits across the top of the body and the shade across the bottom.
constexpr float kHighlightFrom = -1.22173f, kHighlightTo = 1.22173f; // -70 to +70 degrees
constexpr float kShadeFrom = 2.18166f, kShadeTo = 4.10152f;          // 125 to 235 degrees

// Halves away from zero (the small form's geometry).
float roundAway (float v)
{
    // For example, 2.5 becomes 3 and -2.5 becomes -3.
    return std::round (v);
}

// Halves to even (the shadow radii and offsets).
int roundEven (float v)
{
    // Under the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4.
    return (int) std::nearbyint (v);
}

juce::Point<float> onCircle (float cx, float cy, float r, float a)
{
    // Angle 0 points straight up and angles grow clockwise because screen y points down. For
    // example, a quarter turn gives (cx + r, cy).
    return { cx + r * std::sin (a), cy - r * std::cos (a) };
}

juce::Path arc (float cx, float cy, float r, float from, float to)
{
    juce::Path p;
    p.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
    return p;
}

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

juce::ColourGradient bodyGradient (float cx, float cy, float rb, bool hovered)
{
    juce::ColourGradient grad (KnobLookAndFeel::hoverTint (kBodyTop, hovered), cx, cy - rb,
                               KnobLookAndFeel::hoverTint (kBodyBottom, hovered), cx, cy + rb, false);
    // The middle stop sits 45% of the way from the body's top edge to its bottom edge.
    grad.addColour (0.45, KnobLookAndFeel::hoverTint (kBodyMiddle, hovered));
    return grad;
}
} // namespace

KnobLookAndFeel::KnobLookAndFeel (const Theme* themeToUse) : theme (themeToUse) {}

juce::Colour KnobLookAndFeel::hoverTint (juce::Colour c, bool hovered)
{
    if (! hovered)
        return c;
    // Lightens each channel by 8%, rounds, and caps at 255; alpha is kept. For example, 49 becomes
    // 53, and 255 stays 255.
    const auto tint = [] (juce::uint8 v) { return (juce::uint8) std::min (255L, std::lround (v * 1.08)); };
    return juce::Colour (tint (c.getRed()), tint (c.getGreen()), tint (c.getBlue()), c.getAlpha());
}

juce::Font KnobLookAndFeel::getLabelFont (juce::Label&)
{
    return uiFont (11.5f);
}

void KnobLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    // Text and outline of a disabled label are drawn at 72% alpha.
    const float alpha = label.isEnabled() ? 1.0f : 0.72f;
    // While the label is being edited, its text editor shows the text, so none is painted here.
    if (! label.isBeingEdited())
    {
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        // Allows as many lines as whole font heights fit, at least one: a 20-pixel area with an
        // 11.5 font gives 1.
        g.drawFittedText (label.getText(), area, label.getJustificationType(),
                          std::max (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    }
    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (label.getLocalBounds());
}

void KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float start, float end, juce::Slider& slider)
{
    const float s = (float) std::min (width, height);
    const float cx = (float) x + (float) width / 2.0f, cy = (float) y + (float) height / 2.0f;
    // Interpolates between the start and end angles: sliderPos 0.5 lands halfway.
    const float angle = start + (end - start) * sliderPos;
    const bool active = slider.isEnabled();
    const bool hovered = slider.isMouseOverOrDragging (false);

    if (s < kSmallFormBelow)
        drawSmall (g, cx, cy, s, start, end, sliderPos, angle, active);
    else
        drawLarge (g, cx, cy, s, start, end, sliderPos, angle, active, hovered);
}

void KnobLookAndFeel::drawLarge (juce::Graphics& g, float cx, float cy, float s, float start, float end, float fill,
                                 float angle, bool active, bool hovered)
{
    const auto arcColour = active ? theme->accent : theme->textMuted;
    const auto ink = active ? theme->text : theme->textMuted.withAlpha (0.5f);
    const float k = active ? 1.0f : 0.55f;
    const float hb = hovered ? 0.1f : 0.0f;
    // Body, rim and arc radii scale with the smaller side: at s = 100 they are 30, 34.5 and 42.
    const float rb = 0.3f * s, rr = 0.345f * s, ra = 0.42f * s;
    const float span = end - start;
    // At s = 100, 2.8 rounds to 3; at s = 50, 1.4 rounds to 1, which is also the floor.
    const int shadowRadius = std::max (roundEven (0.028f * s), 1);

    // Track.
    g.setColour (arcColour.withAlpha (juce::jlimit (0.0f, 1.0f, 0.1f * k + hb)));
    // Track alpha is 0.1 scaled by k, plus 0.1 when hovered, clamped to 0..1. An enabled, hovered
    // knob gives 0.2; a disabled one without hover gives 0.055.
    g.strokePath (arc (cx, cy, ra, start, end), roundStroke (0.055f * s));

    // Value arc with its glow.
    if (fill > 0.001f)
    {
        // Skipped for fills at or below 0.001 so nothing shows at the minimum. The glow is a 0.06
        // s outline of the arc drawn only as a shadow, under a thinner 0.027 s stroke.
        const auto value = arc (cx, cy, ra, start, start + span * fill);
        juce::Path glow;
        roundStroke (0.06f * s).createStrokedPath (glow, value);
        drawSoftShadow (g, glow, arcColour.withAlpha (0.16f * k), shadowRadius, {});
        g.setColour (arcColour.withAlpha (k));
        g.strokePath (value, roundStroke (0.027f * s));
    }

    // Ticks.
    const float tickWidth = std::max (0.011f * s, 1.0f);
    // Draws eleven ticks at tenths of the sweep, between radii 0.355 s and 0.4 s, inside the arc.
    // The two end ticks are brighter.
    for (int i = 0; i <= 10; ++i)
    {
        const float a = start + span * (float) i / 10.0f;
        g.setColour (juce::Colours::white.withAlpha (i == 0 || i == 10 ? 0.5f : 0.24f));
        g.drawLine (juce::Line<float> (onCircle (cx, cy, 0.355f * s, a), onCircle (cx, cy, 0.4f * s, a)), tickWidth);
    }

    // Rim, with a shade at the top of the well.
    g.setColour (kRim);
    g.fillEllipse (cx - rr, cy - rr, 2.0f * rr, 2.0f * rr);
    // Darkens the rim from its top edge, fading to clear 0.7 of the rim radius lower down.
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.65f), cx, cy - rr,
                                             juce::Colours::black.withAlpha (0.0f), cx, cy - rr + 0.7f * rr, false));
    g.fillEllipse (cx - rr, cy - rr, 2.0f * rr, 2.0f * rr);

    // Body.
    juce::Path body;
    body.addEllipse (cx - rb, cy - rb, 2.0f * rb, 2.0f * rb);
    // The body shadow drops by the same rounded amount as its radius.
    drawSoftShadow (g, body, juce::Colours::black.withAlpha (0.55f), shadowRadius, { 0, roundEven (0.028f * s) });
    g.setGradientFill (bodyGradient (cx, cy, rb, hovered));
    g.fillPath (body);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.strokePath (arc (cx, cy, rb, kHighlightFrom, kHighlightTo), roundStroke (0.012f * s));
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.strokePath (arc (cx, cy, rb, kShadeFrom, kShadeTo), roundStroke (0.012f * s));

    // Pointer with its shadow.
    const float w = std::max (0.022f * s, 1.6f);
    // The pointer runs from 0.2 to 0.78 of the body radius: 6 to 23.4 at s = 100.
    const juce::Line<float> pointer (onCircle (cx, cy, 0.2f * rb, angle), onCircle (cx, cy, 0.78f * rb, angle));
    juce::Path segment, outline;
    segment.startNewSubPath (pointer.getStart());
    segment.lineTo (pointer.getEnd());
    roundStroke (w).createStrokedPath (outline, segment);
    // The shadow radius is max(0.009 s, 0.8), rounded half to even and at least 1, offset 1 pixel
    // down. At s = 100, 0.9 gives 1.
    drawSoftShadow (g, outline, juce::Colours::black.withAlpha (0.55f), std::max (roundEven (std::max (0.009f * s, 0.8f)), 1),
                    { 0, 1 });
    g.setColour (ink);
    g.drawLine (pointer, w);
}

void KnobLookAndFeel::drawSmall (juce::Graphics& g, float cxIn, float cyIn, float s, float start, float end, float fill,
                                 float angle, bool active)
{
    const auto arcColour = active ? theme->accent : theme->textMuted;
    const auto ink = active ? theme->text : theme->textMuted.withAlpha (0.5f);
    const float k = active ? 1.0f : 0.55f;
    // Snaps the centre and radii to whole pixels so the small knob stays crisp. At s = 30, rb is 9
    // and ra is 12.6, which rounds to 13.
    const float cx = roundAway (cxIn), cy = roundAway (cyIn);
    const float rb = roundAway (0.3f * s), ra = roundAway (0.42f * s);

    if (fill > 0.001f)
    {
        g.setColour (arcColour.withAlpha (k));
        // The stroke width is round(0.06 s), at least 1: 1.8 becomes 2 at s = 30.
        g.strokePath (arc (cx, cy, ra, start, start + (end - start) * fill),
                      roundStroke (std::max (roundAway (0.06f * s), 1.0f)));
    }

    // Always passes false for hovered, so the small form never lightens on hover.
    g.setGradientFill (bodyGradient (cx, cy, rb, false));
    g.fillEllipse (cx - rb, cy - rb, 2.0f * rb, 2.0f * rb);
    const float edge = std::max (roundAway (0.012f * s), 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.strokePath (arc (cx, cy, rb, kHighlightFrom, kHighlightTo), roundStroke (edge));
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.strokePath (arc (cx, cy, rb, kShadeFrom, kShadeTo), roundStroke (edge));

    g.setColour (ink);
    // Pointer ends are rounded too: with rb = 9 it runs from 2 to 7.
    g.drawLine (juce::Line<float> (onCircle (cx, cy, roundAway (0.2f * rb), angle), onCircle (cx, cy, roundAway (0.78f * rb), angle)),
                std::max (roundAway (0.022f * s), 1.0f));
}
} // namespace qv::ui
