// The texts the room view draws over the picture: the labels of the dimensions while a wall, the
// ceiling or the back wall is hovered or dragged, the captions at the bottom right, the dimension
// line at the top right, the first-use hint and the readout bubble that follows a drag. The numbers
// come from the final room, also while a transition's in-between frame is painted.

#include "plugin/ParameterIds.h"
#include "ui/Fonts.h"
#include "ui/room/RoomTexts.h"
#include "ui/room/RoomViewImpl.h"

namespace qv::room::ui
{
namespace
{
const juce::Colour kLabelFill { 0xD1060708 };
const juce::Colour kCaptionFill { 0x9E060708 };

// A text's width for the pills and bands around it: the advance width, so that the text drawn into
// exactly that width is never shortened.
float measure (const juce::Font& font, const juce::String& text)
{
    return std::ceil (font.getStringWidthFloat (text));
}
} // namespace

juce::String RoomView::Impl::makeDimensionsText() const
{
    return formatDimensions (finalRecord().size(), units);
}

juce::String RoomView::Impl::describeKind (int kind, bool readout) const
{
    return ui::describeKind (kind, readout, finalRecord(), units);
}

void RoomView::Impl::drawTexts (juce::Graphics& g, const Palette& pal)
{
    const float width = (float) view.getWidth(), height = (float) view.getHeight();
    drawDimensionLabels (g, pal);
    drawCaptions (g, pal, width, height);

    dimensionsText = makeDimensionsText();
    const auto bodyFont = qv::ui::uiFont (13.0f);
    g.setFont (bodyFont);
    g.setColour (pal.text.withAlpha (0.92f));
    g.drawText (dimensionsText, juce::Rectangle<float> (width - 214.0f, 12.0f, 200.0f, 26.0f), juce::Justification::centredRight, true);

    if (hintAlpha > 0.01f)
    {
        g.setColour (pal.textMuted.withMultipliedAlpha (hintAlpha));
        g.drawText (hintText(), juce::Rectangle<float> (0.0f, height - 78.0f, width, 16.0f), juce::Justification::centred, true);
    }

    if (! dragging())
        return;
    const auto readout = describeKind (dragKind, true);
    if (readout.isEmpty())
        return;
    const auto font = qv::ui::makeUiFont (11.5f, false);
    const float w = measure (font, readout) + 16.0f;
    const auto bubble = juce::Rectangle<float> (std::min (width - w - 8.0f, lastMouse.x + 14.0f),
                                                std::min (height - 40.0f, lastMouse.y + 16.0f), w, 24.0f);
    g.setColour (pal.surface);
    g.fillRoundedRectangle (bubble, 4.0f);
    g.setColour (pal.hairlineStrong);
    g.drawRoundedRectangle (bubble, 4.0f, 1.0f);
    g.setFont (font);
    g.setColour (pal.text);
    g.drawText (readout, bubble, juce::Justification::centred, true);
}

void RoomView::Impl::drawDimensionLabels (juce::Graphics& g, const Palette& pal)
{
    const int kind = dragging() ? dragKind : hoverKind;
    if (kind < kLeftWall || kind > kBackWall)
        return;

    // Anchors on the room drawn, numbers of the final room.
    const auto drawn = recordA.size();
    const auto shown = finalRecord().size();
    const float viewHeight = (float) view.getHeight();

    struct Label
    {
        bool active;
        juce::String text;
        juce::Point<float> centre;
    };
    const auto w = projectToScreen (projection, { 0.0, 0.0, 0.5 });
    const auto h = projectToScreen (projection, { 0.0, drawn.height, 0.6 });
    const auto d = projectToScreen (projection, { 0.5 - drawn.width * 0.5, 0.0, drawn.depth * 0.5 });
    const Label labels[] = {
        { kind == kLeftWall || kind == kRightWall, widthLabelText (shown, units), { w.x, std::min (w.y - 16.0f, viewHeight - 26.0f) } },
        { kind == kCeiling, heightLabelText (shown, units), { h.x, std::max (h.y + 18.0f, 26.0f) } },
        { kind == kBackWall, depthLabelText (shown, units), { d.x + 40.0f, d.y - 10.0f } },
    };
    for (const auto& label : labels)
        if (label.active || ! dragging())
            drawDimensionLabel (g, pal, label.active, label.text, label.centre.x, label.centre.y);
}

void RoomView::Impl::drawDimensionLabel (juce::Graphics& g, const Palette& pal, bool active, const juce::String& text, float x, float y)
{
    const auto font = qv::ui::makeUiFont (12.0f, true);
    const float w = measure (font, text) + 14.0f;
    const auto pill = juce::Rectangle<float> (x - w * 0.5f, y - 11.0f, w, 22.0f);
    g.setColour (kLabelFill);
    g.fillRoundedRectangle (pill, 5.0f);
    g.setColour (active ? pal.accent : juce::Colours::white.withAlpha (0.18f));
    g.drawRoundedRectangle (pill, 5.0f, 1.0f);
    g.setFont (font);
    g.setColour (pal.text);
    g.drawText (text, pill, juce::Justification::centred, true);
}

void RoomView::Impl::drawCaptions (juce::Graphics& g, const Palette& pal, float width, float height)
{
    const int surface = (int) std::lround (bridge.getParameterValue (ids::kSurfaces));
    const auto lines = captionLines (showReflections, surface);
    const auto font = qv::ui::makeUiFont (10.5f, false);
    g.setFont (font);
    for (int i = 0; i < lines.size(); ++i)
    {
        const float top = height - 25.0f - 15.0f * (float) i;
        const float tw = measure (font, lines[i]);
        g.setColour (kCaptionFill);
        g.fillRect (juce::Rectangle<float> (width - 18.0f - tw, top, tw + 8.0f, 15.0f));
        g.setColour (pal.textMuted);
        g.drawText (lines[i], juce::Rectangle<float> (width - 14.0f - tw, top, tw, 15.0f), juce::Justification::centredRight, true);
    }
}
} // namespace qv::room::ui
