// The knob strip's painting: one 58-pixel knob's artwork at scale 1 and 1.5 (target under 1 ms at
// 1.5), and a drag on the Decay knob, each mouse move followed by the repaint of that knob and its
// readout (target under 2 ms per move) or of all five knobs with their readouts.

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/KnobLookAndFeel.h"
#include "ui/KnobStrip.h"
#include "ui/PaletteProvider.h"
#include "ui/RoomBridge.h"
#include "ui/RoomKnob.h"
#include "ui/ValueReadout.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using qv::room::ui::KnobStrip;

void ensureJuce()
{
    // This thread becomes the message thread. Never shut down: JUCE's shutdown from a static
    // destructor at exit would run after statics it needs.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}

juce::MouseEvent dragEvent (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, at, now, 1, false);
}

// Paints a component with its children (through their cached images) into `image` at `scale`.
void paintAt (juce::Component& c, juce::Image& image, float scale, juce::Rectangle<int> area)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (area);
    c.paintEntireComponent (g, false);
}

void BM_KnobPaint (benchmark::State& state)
{
    ensureJuce();
    const float scale = (float) state.range (0) / 100.0f;
    const auto theme = qv::room::ui::getPalette (nullptr).theme;
    qv::ui::KnobLookAndFeel look (&theme);
    qv::room::ui::RoomKnob knob;
    knob.setLookAndFeel (&look);
    knob.setBufferedToImage (false); // the artwork itself, as a repaint redraws it
    knob.setRange (0.0, 1.0);
    knob.setValue (0.62, juce::dontSendNotification);
    knob.naturalMark = 0.4f;
    knob.setSize (58, 58);
    juce::Image image (juce::Image::ARGB, (int) std::ceil (58 * scale), (int) std::ceil (58 * scale), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        knob.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    knob.setLookAndFeel (nullptr);
    state.SetLabel ("58 px knob at scale " + juce::String (scale).toStdString());
}
BENCHMARK (BM_KnobPaint)->Arg (100)->Arg (150)->Unit (benchmark::kMicrosecond);

struct StripRig
{
    StripRig()
    {
        ensureJuce();
        strip.setBounds (0, 0, KnobStrip::kWidth, KnobStrip::kHeight);
        image = juce::Image (juce::Image::ARGB, (int) std::ceil (KnobStrip::kWidth * 1.5f),
                             (int) std::ceil (KnobStrip::kHeight * 1.5f), true);
        paintAt (strip, image, 1.5f, strip.getLocalBounds()); // fill the knobs' caches once
        auto& knob = strip.getKnob (0);
        knob.mouseDown (dragEvent (knob, { 29.0f, 29.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    }
    ~StripRig()
    {
        auto& knob = strip.getKnob (0);
        knob.mouseUp (dragEvent (knob, { 29.0f, 29.0f }, {}));
    }

    // One mouse move of the drag: up and down over 80 pixels.
    void move()
    {
        auto& knob = strip.getKnob (0);
        step = (step + 1) % 160;
        const float dy = (float) (step < 80 ? step : 160 - step);
        knob.mouseDrag (dragEvent (knob, { 29.0f, 29.0f - dy }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
        strip.getReadout (0).refresh();
    }

    qv::room::RoomProcessor processor;
    qv::room::ui::RoomBridge bridge { processor };
    KnobStrip strip { bridge };
    juce::Image image;
    int step = 0;
};

void BM_DragRepaintsOneKnobAndItsReadout (benchmark::State& state)
{
    StripRig rig;
    auto& knob = rig.strip.getKnob (0);
    const auto area = knob.getBounds().getUnion (rig.strip.getReadout (0).getBounds());
    for (auto _ : state)
    {
        rig.move();
        knob.repaint();
        paintAt (rig.strip, rig.image, 1.5f, area);
    }
    state.SetLabel ("per mouse move, scale 1.5");
}
BENCHMARK (BM_DragRepaintsOneKnobAndItsReadout)->Unit (benchmark::kMicrosecond);

void BM_DragRepaintsFiveKnobs (benchmark::State& state)
{
    StripRig rig;
    for (auto _ : state)
    {
        rig.move();
        for (int i = 0; i < KnobStrip::kNumColumns; ++i)
            rig.strip.getKnob (i).repaint();
        paintAt (rig.strip, rig.image, 1.5f, rig.strip.getLocalBounds());
    }
    state.SetLabel ("whole strip per mouse move, scale 1.5");
}
BENCHMARK (BM_DragRepaintsFiveKnobs)->Unit (benchmark::kMicrosecond);
} // namespace
