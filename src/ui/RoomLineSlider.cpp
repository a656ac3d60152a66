/*
 * Sets up the horizontal line slider and draws it. matchDragToTrack sets the drag sensitivity to
 * the track width from the look-and-feel's layout, so a drag across the whole track covers the
 * whole range. RoomSliderLook draws the track, the accent fill up to the thumb, a thumb that
 * widens on hover, and a keyboard-focus outline.
 */
#include "ui/RoomLineSlider.h"

#include "ui/PaletteProvider.h"

namespace qv::room::ui
{
RoomLineSlider::RoomLineSlider() : RoomSlider (juce::Slider::LinearHorizontal)
{
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setSliderSnapsToMousePosition (false);
}

void RoomLineSlider::matchDragToTrack()
{
    const int track = getLookAndFeel().getSliderLayout (*this).sliderBounds.getWidth();
    // At least 1, so a zero-width layout before the first sizing still gives a usable sensitivity.
    setMouseDragSensitivity (std::max (1, track));
}

void RoomSliderLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                       float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto& pal = getPalette (&slider);
    const bool hovered = slider.isEnabled() && slider.isMouseOverOrDragging (false);
    const float cy = (float) y + (float) height / 2.0f;

    // On hover the track is mixed 12% toward the text colour.
    g.setColour (hovered ? qv::ui::mixColour (pal.track, pal.text, 0.12f) : pal.track);
    g.fillRect ((float) x, cy - 1.0f, (float) width, 2.0f);
    g.setColour (pal.accentMid);
    // The fill runs from the track start to the thumb, clamped at zero width.
    g.fillRect ((float) x, cy - 1.0f, std::max (0.0f, sliderPos - (float) x), 2.0f);

    const float tw = hovered ? 5.0f : 4.0f;
    g.setColour (pal.text);
    g.fillRoundedRectangle (sliderPos - tw / 2.0f, cy - 7.0f, tw, 14.0f, 1.0f);

    // Only a RoomSlider reporting keyboard focus gets the outline; other sliders drawn with this
    // look never get one.
    auto* room = dynamic_cast<RoomSlider*> (&slider);
    if (room != nullptr && room->isKeyboardFocused() && slider.hasKeyboardFocus (false))
    {
        const auto b = slider.getLocalBounds().toFloat();
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawRoundedRectangle (b.getX() + 1.0f, b.getY() + 1.0f, std::max (0.0f, b.getWidth() - 2.0f),
                                std::max (0.0f, b.getHeight() - 2.0f), 4.0f, 2.0f);
    }
}
} // namespace qv::room::ui
