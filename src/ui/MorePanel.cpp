/*
 * Builds the More settings panel: five horizontal sliders with readouts, two segmented choosers
 * and the Lock source toggle. The constructor binds each control to its parameter by id when the
 * bridge has it. refresh re-reads the readouts and the stored source lock. setUnits swaps the
 * Source width readout's formatting and parsing for the chosen units. resized computes the chooser
 * row and stores caption positions in Impl, which paint reads later.
 */
#include "ui/MorePanel.h"

#include "plugin/ParameterIds.h"
#include "ui/Fonts.h"
#include "ui/PaletteProvider.h"
#include "ui/RoomBridge.h"
#include "ui/RoomLineSlider.h"
#include "ui/Segmented.h"
#include "ui/ToggleRow.h"
#include "ui/ValueReadout.h"

#include <array>
#include <cmath>

namespace qv::room::ui
{
namespace
{
struct MoreColumn
{
    const char* id;
    const char* title;
    const char* description;
};

// Order sets the focus order 1 to 5 and must keep Source width at kSourceWidthColumn.
const std::array<MoreColumn, MorePanel::kNumColumns> kMoreColumns { {
    { ids::kDiffusionPct, "Diffusion", "Diffusion, how quickly the echoes thicken into a smooth tail" },
    { ids::kLowDecayX, "Low decay", "Low decay, how much longer or shorter the lows ring than Decay" },
    { ids::kSourceWidthM, "Source width", "Source width, the spacing of the source's two points (Point is one)" },
    { ids::kDirectDb, "Direct (modeled)",
      "Direct (modeled), the room's own direct sound from the source (Off at the bottom)" },
    { ids::kOutputDb, "Output", "Output, the final level" },
} };

constexpr int kSourceWidthColumn = 2;
constexpr int kRowY = 98;
constexpr int kRowHeight = 24;
constexpr float kChooserTextHeight = 11.5f;

juce::Font captionFont()
{
    return qv::ui::uiFont (10.5f).withExtraKerningFactor (0.06f);
}

int captionWidth (const juce::String& text)
{
    return (int) std::ceil (qv::ui::textWidth (captionFont(), text));
}
} // namespace

std::vector<int> segmentWidths (const juce::StringArray& items)
{
    const auto font = qv::ui::makeUiFont (kChooserTextHeight, false);
    std::vector<int> widths;
    for (const auto& item : items)
        widths.push_back ((int) std::ceil (qv::ui::textWidth (font, item)) + 18);
    return widths;
}

juce::String formatSourceWidth (locale::Units units, float metres)
{
    // Below 1 cm shows "Point", matching the parser's "point" in setUnits.
    if (metres < 0.01f)
        return "Point";
    if (units == locale::Units::imperial)
    {
        // Rounds to whole inches of 0.0254 m, then splits into feet and inches: 1.0 m is 39
        // inches, so 3 feet 3 inches. The sign is kept apart because the split uses the absolute
        // value.
        const long n = std::lround ((double) metres / 0.0254);
        const long whole = std::abs (n);
        return juce::String (n < 0 ? "-" : "") + juce::String (whole / 12) + locale::feetMark() + " "
               + juce::String (whole % 12) + locale::inchMark();
    }
    return locale::formatFixed (metres, 2) + " m";
}

struct MorePanel::Impl
{
    explicit Impl (RoomBridge& b) : bridge (b) {}

    ~Impl()
    {
        for (auto& slider : sliders)
            slider.setLookAndFeel (nullptr);
    }

    RoomBridge& bridge;
    RoomSliderLook look;
    std::array<RoomLineSlider, kNumColumns> sliders;
    std::array<ValueReadout, kNumColumns> readouts { ValueReadout (1), ValueReadout (1), ValueReadout (1),
                                                     ValueReadout (1), ValueReadout (1) };
    juce::StringArray micItems { "Near-spaced", "Coincident" };
    juce::StringArray lawItems { "Physical", "Gentle", "Constant" };
    // Computed before listenerMic and distanceLaw, which are declared later and take these widths.
    std::vector<int> micWidths = segmentWidths (micItems);
    std::vector<int> lawWidths = segmentWidths (lawItems);
    Segmented listenerMic { micItems, micWidths, kChooserTextHeight };
    Segmented distanceLaw { lawItems, lawWidths, kChooserTextHeight };
    ToggleRow lockSource { "Lock source", true };
    // Caption x positions, set in resized and read by paint.
    int micLabelX = 0;
    int lawLabelX = 0;
};

MorePanel::MorePanel (RoomBridge& bridge) : impl (std::make_unique<Impl> (bridge))
{
    auto& m = *impl;
    for (int i = 0; i < kNumColumns; ++i)
    {
        const auto& column = kMoreColumns[(size_t) i];
        auto& slider = m.sliders[(size_t) i];
        auto& readout = m.readouts[(size_t) i];
        auto* p = bridge.getParameter (column.id);

        slider.setLookAndFeel (&m.look);
        if (p != nullptr)
            slider.bind (*p);
        slider.setTitle (column.title);
        juce::String tip = juce::String (column.description) + ": drag, or " + "Ctrl + click" + " to reset to default" + ".";
        if (juce::String (column.id) == ids::kDirectDb)
            tip << " Use it with Mix at 100" << juce::String::charToString ((juce::juce_wchar) 0x00A0)
                << "% to place the sound in the room.";
        slider.setTooltip (tip);
        // Sliders take focus 1 to 5, followed by the choosers at 6 and 7 and the toggle at 8.
        slider.setExplicitFocusOrder (i + 1);

        slider.onBeforeStep = [&bridge] { bridge.beginCoalescedEdit(); };
        slider.onAfterStep = [] {};
        slider.onRequestEntry = [&readout] { readout.open(); };

        if (p != nullptr)
            readout.bind (*p);
        addAndMakeVisible (slider);
        addAndMakeVisible (readout);
    }

    if (auto* p = bridge.getParameter (ids::kListenerMic))
        m.listenerMic.bind (*p);
    m.listenerMic.setTitle ("Listener mic");
    m.listenerMic.setTooltip ("Listener mic: a near-spaced pair or a coincident pair.");
    m.listenerMic.setExplicitFocusOrder (6);

    if (auto* p = bridge.getParameter (ids::kDistanceLaw))
        m.distanceLaw.bind (*p);
    m.distanceLaw.setTitle ("Distance law");
    m.distanceLaw.setTooltip ("Distance law: how the level falls with distance, Physical, Gentle or Constant.");
    m.distanceLaw.setExplicitFocusOrder (7);

    m.lockSource.setTooltip ("Stops accidental source drags. Presets and automation can still move it.");
    m.lockSource.setExplicitFocusOrder (8);
    // The toggle writes straight to the bridge; refresh reads the stored sourceLock back.
    m.lockSource.onChange = [&bridge] (bool on) { bridge.setSourceLock (on); };

    addAndMakeVisible (m.listenerMic);
    addAndMakeVisible (m.distanceLaw);
    addAndMakeVisible (m.lockSource);
    setSize (kWidth, kHeight);
    // Brings the toggle and readouts into line with the stored state before first paint.
    refresh();
}

MorePanel::~MorePanel() = default;

RoomLineSlider& MorePanel::getSlider (int column) { return impl->sliders[(size_t) column]; }
ValueReadout& MorePanel::getReadout (int column) { return impl->readouts[(size_t) column]; }
Segmented& MorePanel::getListenerMic() { return impl->listenerMic; }
Segmented& MorePanel::getDistanceLaw() { return impl->distanceLaw; }
ToggleRow& MorePanel::getLockSource() { return impl->lockSource; }

void MorePanel::refresh()
{
    auto& m = *impl;
    for (auto& readout : m.readouts)
        readout.refresh();

    const bool locked = m.bridge.getUiState().sourceLock;
    // Repaints only when the stored lock differs from the toggle.
    if (locked != m.lockSource.on)
    {
        m.lockSource.on = locked;
        m.lockSource.repaint();
    }
}

void MorePanel::setUnits (locale::Units units)
{
    auto& readout = impl->readouts[kSourceWidthColumn];
    readout.formatter = [units] (float metres) { return formatSourceWidth (units, metres); };
    readout.parser = [units] (const juce::String& typed) -> std::optional<float> {
        const auto t = typed.trim();
        // Any case of "point" means zero; otherwise the text is parsed as a length in the given
        // units.
        if (t.equalsIgnoreCase ("point"))
            return 0.0f;
        if (const auto metres = locale::parseLength (t, units))
            return (float) *metres;
        return std::nullopt;
    };
    // Clears and refreshes so the current value is shown in the new units at once.
    readout.clearText();
    readout.refresh();
}

void MorePanel::resized()
{
    auto& m = *impl;
    for (int i = 0; i < kNumColumns; ++i)
    {
        // Both ends are rounded, so widths vary by a pixel but gaps stay even: column 1 spans 235
        // to 426 (191 px) and column 2 spans 454 to 646 (192 px).
        const float a = 16.0f + 219.2f * (float) i;
        const float b = a + 191.2f;
        const int x0 = (int) std::lround (a), x1 = (int) std::lround (b);
        m.sliders[(size_t) i].setBounds (x0, 64, x1 - x0, 24);
        m.sliders[(size_t) i].matchDragToTrack();
        // The 76 px readout sits above the slider's right end.
        m.readouts[(size_t) i].setBounds (x1 - 76, 32, 76, 24);
    }

    const auto sum = [] (const std::vector<int>& v) {
        int s = 0;
        for (int w : v)
            s += w;
        return s;
    };
    m.micLabelX = 16;
    // The listener mic chooser starts after its caption, which begins at 16, plus a 12 px gap. The
    // distance law caption follows 22 px later, and the toggle 22 px after that chooser.
    m.listenerMic.setBounds (captionWidth ("Listener mic") + 28, kRowY, sum (m.micWidths), kRowHeight);
    m.lawLabelX = m.listenerMic.getRight() + 22;
    m.distanceLaw.setBounds (m.lawLabelX + captionWidth ("Distance law") + 12, kRowY, sum (m.lawWidths), kRowHeight);
    m.lockSource.setBounds (m.distanceLaw.getRight() + 22, kRowY, captionWidth ("Lock source") + 42, kRowHeight);
}

void MorePanel::paint (juce::Graphics& g)
{
    const auto& m = *impl;
    const auto& pal = getPalette (this);
    g.fillAll (pal.panelFill);
    g.setColour (pal.hairline);
    g.fillRect (0, 0, getWidth(), 1);

    g.setFont (captionFont());
    g.setColour (pal.textMuted);
    const auto caption = [&g] (const juce::String& text, int x, int y, int w, int h) {
        g.drawText (text, x, y, w, h, juce::Justification::centredLeft, false);
    };
    caption ("More", 16, 12, 200, 13);
    for (int i = 0; i < kNumColumns; ++i)
    {
        const auto& s = m.sliders[(size_t) i];
        // Each title stops 76 px before the slider's end, so it never runs under that column's
        // readout.
        caption (kMoreColumns[(size_t) i].title, s.getX(), 32, s.getWidth() - 76, 24);
    }
    caption ("Listener mic", m.micLabelX, kRowY, 200, kRowHeight);
    caption ("Distance law", m.lawLabelX, kRowY, 200, kRowHeight);
}
} // namespace qv::room::ui
