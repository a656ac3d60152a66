/*
 * Draws each glyph kind on a 16-unit grid scaled from the box width. Most kinds build one path
 * that is stroked once at the end with the same rounded stroke. The padlock body, the note head
 * and the question mark are drawn directly instead. The question mark returns early, so it gets no
 * stroke.
 */
#include "ui/Glyphs.h"

#include "ui/Fonts.h"

#include <cmath>

namespace qv::ui
{
namespace
{
// The stroke width is in pixels and does not scale with the box.
constexpr float kStrokeWidth = 1.6f;

void strokeGlyph (juce::Graphics& g, const juce::Path& p)
{
    g.strokePath (p, juce::PathStrokeType (kStrokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void padlockBody (juce::Graphics& g, juce::Rectangle<float> box, float u)
{
    // The body is an 8 × 6 unit rectangle at (4, 7.5) with a 1.2 unit corner, drawn with its own
    // 1.5 px line.
    g.drawRoundedRectangle (box.getX() + 4.0f * u, box.getY() + 7.5f * u, 8.0f * u, 6.0f * u, 1.2f * u, 1.5f);
}
} // namespace

void drawGlyph (juce::Graphics& g, int kind, juce::Rectangle<float> box, juce::Colour colour)
{
    g.setColour (colour);
    // Only the width sets the scale, so the box is taken to be square; for a 20 px box u = 1.25
    // and grid point (10, 4) lands at (x + 12.5, y + 5).
    const float u = box.getWidth() / 16.0f;
    const auto at = [box, u] (float a, float b) { return juce::Point<float> (box.getX() + a * u, box.getY() + b * u); };
    // The first point starts the sub-path and each later point adds a straight segment; the line
    // is left open.
    const auto polyline = [&at] (std::initializer_list<std::pair<float, float>> points) {
        juce::Path p;
        bool first = true;
        for (const auto& [a, b] : points)
        {
            if (first)
                p.startNewSubPath (at (a, b));
            else
                p.lineTo (at (a, b));
            first = false;
        }
        return p;
    };

    juce::Path p;
    switch (kind)
    {
        // The chevrons span 4 to 12 units in both directions, with their tips on the centre line
        // at 6 or 10.
        case glyph::chevronLeft:  p = polyline ({ { 10, 4 }, { 6, 8 }, { 10, 12 } }); break;
        case glyph::chevronRight: p = polyline ({ { 6, 4 }, { 10, 8 }, { 6, 12 } }); break;
        case glyph::chevronDown:  p = polyline ({ { 4, 6 }, { 8, 10 }, { 12, 6 } }); break;
        case glyph::chevronUp:    p = polyline ({ { 4, 10 }, { 8, 6 }, { 12, 10 } }); break;
        case glyph::undoArrow:
        case glyph::redoArrow:
        {
            // The redo arrow is the undo arrow mirrored about the grid's centre line (x -> 16 - x).
            const bool mirror = kind == glyph::redoArrow;
            // For the redo arrow, m (5, 4) becomes grid point (11, 4).
            const auto m = [&at, mirror] (float a, float b) { return at (mirror ? 16.0f - a : a, b); };
            // Two strokes meet at the tip (2.5, 6.5) to form the arrowhead. A second sub-path runs
            // the shaft right from that tip, bends through two quadratic curves down to (9.5, 13),
            // and ends in a tail at (6, 13).
            p.startNewSubPath (m (5, 4));
            p.lineTo (m (2.5f, 6.5f));
            p.lineTo (m (5, 9));
            p.startNewSubPath (m (2.5f, 6.5f));
            p.lineTo (m (9.5f, 6.5f));
            p.quadraticTo (m (13.5f, 6.5f), m (13.5f, 10));
            p.quadraticTo (m (13.5f, 13), m (9.5f, 13));
            p.lineTo (m (6, 13));
            break;
        }
        case glyph::padlockOpen:
        case glyph::padlockClosed:
        {
            padlockBody (g, box, u);
            const bool closed = kind == glyph::padlockClosed;
            // The shackle rises from the body's top at (6, 7.5). The arc goes from the left point
            // (6, top) over the top to (10, top) and joins the line drawn before it. Only the
            // closed lock brings the right leg back down into the body.
            const float top = closed ? 5.5f : 5.0f;
            p.startNewSubPath (at (6, 7.5f));
            p.lineTo (at (6, top));
            const auto centre = at (8, top);
            p.addCentredArc (centre.x, centre.y, 2.0f * u, 2.0f * u, 0.0f, -juce::MathConstants<float>::halfPi,
                             juce::MathConstants<float>::halfPi, false);
            if (closed)
                p.lineTo (at (10, 7.5f));
            break;
        }
        case glyph::questionMark:
        {
            // The glyph is a 13 px heavy character whatever the box size. The box is grown by 4 px
            // on every side so the character has room.
            g.setFont (makeUiFont (13.0f, true));
            g.drawText ("?", juce::Rectangle<float> (box.getX() - 4.0f, box.getY() - 4.0f, std::max (0.0f, box.getWidth() + 8.0f),
                                                     std::max (0.0f, box.getHeight() + 8.0f)),
                        juce::Justification::centred, true);
            return;
        }
        case glyph::eighthNote:
        {
            juce::Path head;
            // The ellipse is made around the origin, tilted by −0.4 rad, moved to grid point (5.6,
            // 12), and filled rather than stroked.
            head.addEllipse (-2.7f * u, -1.9f * u, 5.4f * u, 3.8f * u);
            const auto headCentre = at (5.6f, 12);
            head.applyTransform (juce::AffineTransform::rotation (-0.4f).translated (headCentre));
            g.fillPath (head);
            // A stem runs from (8, 11.2) up to (8, 2.5), then a flag curves down to (11.6, 9.2).
            p.startNewSubPath (at (8, 11.2f));
            p.lineTo (at (8, 2.5f));
            p.cubicTo (at (8.6f, 5), at (12.6f, 5.2f), at (11.6f, 9.2f));
            break;
        }
        default:
            // glyph::none and unknown kinds draw nothing.
            return;
    }
    strokeGlyph (g, p);
}
} // namespace qv::ui
