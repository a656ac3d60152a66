/*
 * Holds the five help paragraphs and lays each out as a bold lead followed by muted body text,
 * wrapped at a fixed width and stacked downward. The overlay runs the same layout in both resized
 * and paint, recomputing contentHeight from the current palette and clamping it to the component's
 * height. hitTest uses that height, so clicks below the drawn card pass through. The accessibility
 * description joins each paragraph's lead and body with newlines, and any mouse-up on the card
 * calls onDismiss when it is set.
 */
#include "ui/HelpOverlay.h"

#include "ui/FloatingCard.h"
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"

#include <cmath>

namespace qv::room::ui
{
// Right single quotation marks in the fourth and fifth bodies; a no-break space before the per-cent sign.
const std::array<HelpParagraph, 5> kHelpParagraphs { {
    { "The room is the model room.",
      " Its walls, ceiling and floor are the exact dimensions the reverb computes with. Drag them to change Width, "
      "Height and Depth." },
    { "Materials show the Surfaces setting.",
      " The lighting is decoration only. The room is empty on purpose: furniture is not modeled, so none is drawn." },
    { "The listener is a stereo microphone pair on a stand,",
      " at the height you set. It always faces the source wall. It is a mic-pair model, not a head." },
    { "The glow is the sound source.",
      " It is a point, or two points (L and R) for a stereo input. Moving it changes where the room\xe2\x80\x99s "
      "reflections come from, not your track\xe2\x80\x99s own pan; for full placement, use Mix 100\xc2\xa0% and turn up "
      "Direct." },
    { "EQ:", " one wet EQ shapes what the room returns. The dry signal is never delayed, filtered or EQ\xe2\x80\x99" "d." },
} };

namespace
{
constexpr float kTextWidth = 550.0f;
constexpr float kFirstY = 35.0f;
constexpr float kGap = 4.0f;
constexpr float kBottomPad = 14.0f;
constexpr float kTextX = 34.0f;

// The paragraph strings contain multi-byte UTF-8 sequences, so they are read through
// CharPointer_UTF8 to decode them as UTF-8.
juce::String utf8 (const char* s)
{
    return juce::String (juce::CharPointer_UTF8 (s));
}
} // namespace

std::vector<HelpParagraphLayout> layoutHelpParagraphs (const qv::ui::Palette& pal, float& totalHeight)
{
    std::vector<HelpParagraphLayout> out;
    float y = kFirstY;
    for (const auto& p : kHelpParagraphs)
    {
        juce::AttributedString text;
        text.setLineSpacing (4.5f);
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (utf8 (p.lead), qv::ui::makeUiFont (12.5f, true), pal.text);
        text.append (utf8 (p.body), qv::ui::makeUiFont (12.5f, false), pal.textMuted);

        HelpParagraphLayout item;
        item.layout.createLayout (text, kTextWidth);
        item.y = y;
        // Each paragraph starts 4 pixels below the previous one's bottom: a first paragraph at 35
        // that is 36 high puts the second at 75.
        y += item.layout.getHeight() + kGap;
        out.push_back (std::move (item));
    }
    // Uses the last paragraph's bottom rather than y, so the trailing gap is not counted. With an
    // empty list the height is 35 + 14 = 49; a last paragraph at 200 that is 30 high gives 244.
    totalHeight = out.empty() ? kFirstY + kBottomPad : out.back().y + out.back().layout.getHeight() + kBottomPad;
    return out;
}

HelpOverlay::HelpOverlay()
{
    setTitle ("What you are looking at");
    juce::StringArray paragraphs;
    for (const auto& p : kHelpParagraphs)
        paragraphs.add (utf8 (p.lead) + utf8 (p.body));
    setDescription (paragraphs.joinIntoString ("\n"));
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setSize (kWidth, kHeight);
}

void HelpOverlay::resized()
{
    float total = 0.0f;
    layoutHelpParagraphs (getPalette (this), total);
    // Rounds up, then clamps to the component: 243.2 becomes 244, then 240.
    contentHeight = std::min ((int) std::ceil (total), getHeight());
}

bool HelpOverlay::hitTest (int, int y)
{
    // Returning false below the painted card lets clicks reach whatever lies underneath; x is
    // ignored.
    return y < contentHeight;
}

void HelpOverlay::mouseUp (const juce::MouseEvent&)
{
    if (onDismiss)
        onDismiss();
}

void HelpOverlay::paint (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    float total = 0.0f;
    const auto paragraphs = layoutHelpParagraphs (pal, total);
    // Recomputed here as well, so hitTest follows the palette in effect when the card was last
    // painted.
    contentHeight = std::min ((int) std::ceil (total), getHeight());

    paintFloatingCard (g, pal, getWidth(), contentHeight);
    drawCardCaption (g, pal, "What you are looking at", { 16, 14, 300, 13 });

    for (const auto& p : paragraphs)
    {
        // Centres the 4-pixel bullet at 0.6 of the first line's ascent: an ascent of 12 puts its
        // centre 7.2 below the paragraph top. An empty layout falls back to an ascent of 10.
        const float ascent = p.layout.getNumLines() > 0 ? p.layout.getLine (0).ascent : 10.0f;
        g.setColour (pal.textMuted);
        g.fillEllipse (22.0f, p.y + 0.6f * ascent - 2.0f, 4.0f, 4.0f);
        p.layout.draw (g, { kTextX, p.y, p.layout.getWidth(), p.layout.getHeight() });
    }
}
} // namespace qv::room::ui
