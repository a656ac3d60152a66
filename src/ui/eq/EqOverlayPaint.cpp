// The EQ overlay's painting: grid and labels, the spectrum, the band and combined curves, the
// nodes, the readout card, the focus indicator, the usage hint and the transient message.

#include "ui/Clock.h"
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"
#include "ui/eq/EqOverlayImpl.h"
#include "ui/eq/EqPaths.h"
#include "ui/eq/EqRange.h"

#include <cmath>

namespace qv::room::ui
{
namespace
{
// The grid's vertical lines. drawGrid skips 10 Hz, since that is the plot's left edge, and skips
// anything above the plot's top frequency, so a lower sample rate drops the highest lines.
constexpr double kGridFrequencies[] = { 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000 };
// The hint is held as UTF-8 bytes, and drawHints converts it with juce::String::fromUTF8 before it
// measures or draws it.
const char* const kUsageHint = "Click to add a band \xc2\xb7 drag nodes \xc2\xb7 scroll over a node for Q \xc2\xb7 double-click a "
                               "node to bypass it";

// The decade lines get a brighter line and a bold label. The exact comparison holds because the
// values come unchanged from kGridFrequencies.
bool isMajorLine (double f)
{
    return f == 100.0 || f == 1000.0 || f == 10000.0 || f == 100000.0;
}

// Whole kilohertz drop the decimal, so 2000 gives "2 kHz"; a fractional value keeps one decimal,
// so 1500 would give "1.5 kHz". Values below 1000 print as whole hertz, so 50 gives "50 Hz".
juce::String frequencyLabel (double f)
{
    if (f >= 1000.0)
    {
        const double k = f / 1000.0;
        return (k == std::floor (k) ? juce::String ((int) k) : juce::String (k, 1)) + " kHz";
    }
    return juce::String ((int) f) + " Hz";
}
} // namespace

// The grid, curves and nodes share one transparency layer at 34 % when the EQ looks bypassed. The
// readout band and card alpha are updated before layoutReadout so the layout uses this frame's
// values. The card, focus indicator and hints come after the layer, so they are neither dimmed by
// it nor covered by the nodes.
void EqOverlay::Impl::paint (juce::Graphics& g)
{
    const auto& palette = getPalette (&owner);
    if (bypassedLook)
        g.beginTransparencyLayer (0.34f);

    drawGrid (g, palette);
    drawCurves (g, palette);
    updateReadoutBand();
    updateCardAlpha();
    const auto layout = layoutReadout();
    drawNodes (g, palette);

    if (bypassedLook)
        g.endTransparencyLayer();

    // A card that is partly faded is drawn in its own layer, so its overlapping fill, outline and
    // text fade as one image rather than stacking their alphas.
    if (layout.valid && cardAlpha > 0.0f)
    {
        const bool faded = cardAlpha < 1.0f;
        if (faded)
            g.beginTransparencyLayer (cardAlpha);
        drawReadout (g, palette, layout);
        if (faded)
            g.endTransparencyLayer();
    }

    // A selected band that is on gets a 24 px ring outside its 19 px selection ring. Otherwise the
    // whole plot is outlined 1 px inside its edges, with the size clamped at zero for a collapsed
    // plot.
    if (owner.hasKeyboardFocus (false) && keyFocusVisible)
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        if (selectedBand >= 0 && bands[(size_t) selectedBand].on)
            g.drawEllipse (juce::Rectangle<float> (24.0f, 24.0f).withCentre (nodePosition (selectedBand)), 2.0f);
        else
            g.drawRoundedRectangle ({ plotBounds.getX() + 1.0f, plotBounds.getY() + 1.0f, std::max (0.0f, plotBounds.getWidth() - 2.0f),
                                      std::max (0.0f, plotBounds.getHeight() - 2.0f) },
                                    5.0f, 2.0f);
    }

    drawHints (g, palette, layout);
}

// Each line is placed at a rounded pixel plus 0.5 and filled as a 1 px rect from its floor, which
// keeps it one crisp pixel wide. Labels sit in a 60 px box 9 px below the plot, with the centre
// kept 16 px inside the plot edges so the end labels stay under it.
void EqOverlay::Impl::drawGrid (juce::Graphics& g, const Palette& palette)
{
    const auto p = plotBounds;
    const double fMax = maxFrequency();
    for (double f : kGridFrequencies)
    {
        if (! (f > 10.0 && f <= fMax))
            continue;
        const bool major = isMajorLine (f);
        const float xr = std::round (frequencyToX (f)) + 0.5f;
        g.setColour (juce::Colours::white.withAlpha (major ? 0.1f : 0.05f));
        g.fillRect (std::floor (xr), p.getY(), 1.0f, p.getHeight());

        const float centre = std::clamp (xr, p.getX() + 16.0f, p.getRight() - 16.0f);
        g.setColour (major ? palette.text : palette.textMuted);
        g.setFont (qv::ui::makeUiFont (10.5f, major));
        g.drawText (frequencyLabel (f), juce::Rectangle<float> (centre - 30.0f, p.getBottom() + 9.0f, 60.0f, 14.0f),
                    juce::Justification::centredTop, false);
    }

    // Lines on multiples of half the target range (at least 1 dB) are brighter. With a 12 dB
    // range, half is 6, so ±6 and ±12 get 0.08 alpha, 0 dB gets 0.16, and 4 dB gets 0.05 because
    // std::remainder (4, 6) is -2. Labels go 10 px right of the plot, with y clamped into it.
    const float half = std::max (targetRangeDb, 1.0f) / 2.0f;
    g.setFont (qv::ui::makeUiFont (10.0f, false));
    for (const auto& [value, label] : eq::dbGridLines (topDb, bottomDb, targetRangeDb))
    {
        const float y = std::clamp (dbToY (value), p.getY(), p.getBottom());
        const float yr = std::round (y) + 0.5f;
        const float remainder = std::abs (std::remainder (value, half));
        const float alpha = value == 0.0f ? 0.16f : remainder <= 0.001f ? 0.08f : 0.05f;
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillRect (p.getX(), std::floor (yr), p.getWidth(), 1.0f);
        g.setColour (palette.textMuted);
        g.drawText (label, juce::Rectangle<float> (p.getRight() + 10.0f, yr - 7.0f, 34.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }
}

juce::Path EqOverlay::Impl::curvePath (const std::array<float, CurveCache::kPoints>& db) const
{
    // The cache's points, drawn against the plot's own axis (equal when the rates agree).
    std::array<float, CurveCache::kPoints> xs {}, ys {};
    // x is the log-frequency position between 10 Hz and maxFrequency. For example, 1 kHz at a 20
    // kHz top lands about 61 % across.
    const double lnLow = std::log (10.0);
    const double span = std::log (maxFrequency()) - lnLow;
    for (size_t j = 0; j < xs.size(); ++j)
    {
        xs[j] = plotBounds.getX() + plotBounds.getWidth() * (float) ((std::log (curve.frequencies[j]) - lnLow) / span);
        ys[j] = std::max (dbToY (db[j]), plotBounds.getY()); // below the plot the clip cuts it off
    }
    return simplifyPolyline (xs.data(), ys.data(), (int) xs.size());
}

// The clip reaches 3 px above and below the plot so thick strokes on its edges are not cut flush.
// Drawing order puts the spectrum at the back, then the thin grey band curves, then the selected
// band's fill, then the combined curve on top.
void EqOverlay::Impl::drawCurves (juce::Graphics& g, const Palette& palette)
{
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (plotBounds.withY (plotBounds.getY() - 3.0f).withHeight (plotBounds.getHeight() + 6.0f).getSmallestIntegerContainer());

    spectrum.paint (g, plotBounds, sampleRate, palette);

    for (int b = 0; b < kNumEqBands; ++b)
        if (bands[(size_t) b].on && b != selectedBand)
        {
            g.setColour (qv::ui::kEqGrey.withAlpha (0.45f));
            g.strokePath (curvePath (curve.bandDb[(size_t) b]),
                          juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }

    // The selected band's curve is closed down to the 0 dB line, clamped into the plot, to form a
    // filled area. This is skipped while the EQ is off.
    if (selectedBand >= 0 && bands[(size_t) selectedBand].on && eqOn)
    {
        const auto& db = curve.bandDb[(size_t) selectedBand];
        auto area = curvePath (db);
        const auto bounds = area.getBounds();
        const float y0 = std::clamp (dbToY (0.0), plotBounds.getY(), plotBounds.getBottom());
        area.lineTo (bounds.getRight(), y0);
        area.lineTo (bounds.getX(), y0);
        area.closeSubPath();

        // The point farthest from 0 dB starts the gradient, so the fill is strongest at the band's
        // peak or dip and fades to 0.0672 alpha at 0 dB. A curve flatter than half a pixel gets a
        // plain fill instead.
        float farthest = y0;
        for (float v : db)
        {
            const float y = std::max (dbToY (v), plotBounds.getY());
            if (std::abs (y - y0) > std::abs (farthest - y0))
                farthest = y;
        }
        farthest = std::clamp (farthest, plotBounds.getY(), plotBounds.getBottom());
        if (std::abs (farthest - y0) > 0.5f)
            g.setGradientFill (juce::ColourGradient (qv::ui::kEqGrey.withAlpha (0.24f), 0.0f, farthest,
                                                     qv::ui::kEqGrey.withAlpha (0.0672f), 0.0f, y0, false));
        else
            g.setColour (qv::ui::kEqGrey.withAlpha (0.24f));
        g.fillPath (area);
    }

    const auto combined = curvePath (curve.combinedDb);
    const auto white = palette.theme.white;
    // When the EQ is on, three strokes of 8, 5 and 2.4 px at rising alpha form a glow around the
    // line. When it is off, the curve becomes a 4 px on, 4 px off dash at 35 % white.
    if (eqOn)
    {
        const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
        const juce::PathStrokeType::EndCapStyle rounded = juce::PathStrokeType::rounded;
        g.setColour (white.withAlpha (0.1f));
        g.strokePath (combined, juce::PathStrokeType (8.0f, curved, rounded));
        g.setColour (white.withAlpha (0.18f));
        g.strokePath (combined, juce::PathStrokeType (5.0f, curved, rounded));
        g.setColour (white);
        g.strokePath (combined, juce::PathStrokeType (2.4f, curved, rounded));
    }
    else
    {
        juce::Path dashed;
        const float dashes[] = { 4.0f, 4.0f };
        juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, combined, dashes, 2);
        g.setColour (white.withAlpha (0.35f));
        g.fillPath (dashed);
    }
}

// Only bands that are on get a node. Bypassed or unrealisable bands are left hollow before the
// gradient is worked out.
void EqOverlay::Impl::drawNodes (juce::Graphics& g, const Palette& palette)
{
    for (int b = 0; b < kNumEqBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        if (! band.on)
            continue;
        const auto node = nodePosition (b);
        const auto colour = palette.theme.bandColour (b + 1);

        if (b == selectedBand)
        {
            g.setColour (palette.theme.accentBright);
            g.drawEllipse (juce::Rectangle<float> (19.0f, 19.0f).withCentre (node), 2.0f);
        }

        const auto disc = juce::Rectangle<float> (13.0f, 13.0f).withCentre (node);
        if (band.bypass || curve.isUnrealisable (b))
        {
            // Not heard: hollow; a band the equaliser cannot realise rings in the warning colour.
            g.setColour (band.bypass ? colour : palette.theme.warning);
            g.drawEllipse (disc, 1.6f);
            continue;
        }

        // Each channel moves 45 % of the way to white. For example, red 0.2 becomes 0.2 + 0.8 ×
        // 0.45 = 0.56.
        const auto highlight = juce::Colour::fromFloatRGBA (colour.getFloatRed() + (1.0f - colour.getFloatRed()) * 0.45f,
                                                            colour.getFloatGreen() + (1.0f - colour.getFloatGreen()) * 0.45f,
                                                            colour.getFloatBlue() + (1.0f - colour.getFloatBlue()) * 0.45f, 1.0f);
        // This is a radial fill centred 2 px up and left of the node with a 7.5 px radius, which
        // lights the disc from its upper left.
        g.setGradientFill (juce::ColourGradient (highlight, node.x - 2.0f, node.y - 2.0f, colour, node.x + 5.5f, node.y - 2.0f, true));
        g.fillEllipse (disc);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.drawEllipse (disc, 1.0f);
    }
}

// The usage hint sits 52 px above the bottom. It disappears for good once anything is edited, and
// it also hides while a visible card's outline overlaps its padded box.
void EqOverlay::Impl::drawHints (juce::Graphics& g, const Palette& palette, const ReadoutLayout& layout)
{
    const float width = (float) owner.getWidth();
    const float height = (float) owner.getHeight();

    const auto hintFont = qv::ui::makeUiFont (12.0f, false);
    const auto hint = juce::String::fromUTF8 (kUsageHint);
    const float w = hintFont.getStringWidthFloat (hint);
    const float y = height - 52.0f;
    const juce::Rectangle<float> hintBox (width / 2.0f - w / 2.0f - 4.0f, y - 4.0f, w + 8.0f, 24.0f);
    const bool cardInTheWay = layout.valid && cardAlpha > 0.0f && layout.outline.getBounds().intersects (hintBox);
    if (! edited && ! cardInTheWay)
    {
        g.setColour (palette.textMuted);
        g.setFont (hintFont);
        g.drawText (hint, juce::Rectangle<float> (0.0f, y, width, 16.0f), juce::Justification::centred, false);
    }

    // The message shows until messageExpiryMs. It is placed 14 px below and right of its point,
    // but pulled back to stay 8 px clear of the right edge and bottom.
    if (message.isNotEmpty() && nowMs() < messageExpiryMs)
    {
        const auto font = qv::ui::makeUiFont (11.5f, false);
        const float boxWidth = font.getStringWidthFloat (message) + 16.0f;
        const float x = std::min (width - boxWidth - 8.0f, messagePoint.x + 14.0f);
        const float top = std::min (height - 32.0f, messagePoint.y + 14.0f);
        g.setColour (palette.surface);
        g.fillRoundedRectangle ({ x, top, boxWidth, 24.0f }, 4.0f);
        g.setColour (palette.hairlineStrong);
        g.drawRoundedRectangle ({ x + 0.5f, top + 0.5f, std::max (0.0f, boxWidth - 1.0f), 23.0f }, 4.0f, 1.0f);
        g.setColour (palette.text);
        g.setFont (font);
        g.drawText (message, juce::Rectangle<float> (x, top, boxWidth, 24.0f), juce::Justification::centred, false);
    }
}
} // namespace qv::room::ui
