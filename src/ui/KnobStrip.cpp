/*
 * Builds the strip of five parameter knobs with their readouts, the Predelay sync, Mix lock and
 * More buttons and the meters, with all mutable state in a private Impl. The constructor binds
 * each knob and readout to its parameter by id and wires the drag callbacks that highlight the
 * readout. It also forces a first sync of Predelay mode and Mix lock. setNaturalDecay is the
 * repeated update: it rebinds Predelay if the sync mode flipped, refreshes every readout, rewrites
 * the note texts and re-reads the Mix lock. After that it moves the natural-decay dot and the
 * Decay tooltip only when the natural or set decay changed. String caches keep unchanged text from
 * being pushed into readouts and tooltips again.
 */
#include "ui/KnobStrip.h"

#include "design/RoomAcoustics.h"
#include "settings/EngineParams.h"
#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "plugin/Units.h"
#include "ui/Fonts.h"
#include "ui/Glyphs.h"
#include "ui/KnobLookAndFeel.h"
#include "ui/MeterPair.h"
#include "ui/PaletteProvider.h"
#include "ui/PillButton.h"
#include "ui/RoomBridge.h"
#include "ui/RoomKnob.h"
#include "ui/ValueReadout.h"

#include <array>
#include <cmath>

namespace qv::room::ui
{
namespace
{
// One column's fixed data: parameter id, caption title, tooltip lead phrase and keyboard focus
// order. Order 3 is skipped because the sync button takes it, and 7 and 8 go to Mix lock and More.
struct KnobColumn
{
    const char* id;
    const char* title;
    const char* lead;
    int focusOrder;
};

// Array order fixes the column index. syncPredelay and setNaturalDecay reach Predelay and Decay as
// indices 1 and 0, so reordering these rows breaks them.
const std::array<KnobColumn, KnobStrip::kNumColumns> kKnobColumns { {
    { ids::kDecayS, "Decay", "Decay, how long the room rings", 1 },
    { ids::kPredelayMs, "Predelay", "Predelay, the gap before the room answers", 2 },
    { ids::kEarlyLateDb, "Early / Late", "Early / Late, the balance of first reflections and tail", 4 },
    { ids::kStereoPct, "Stereo", "Stereo, the width of the reverb", 5 },
    { ids::kMixPct, "Mix", "Mix of dry and room sound", 6 },
} };

constexpr const char* kNoteLead = "Predelay as a note at the host tempo";
constexpr const char* kEntryTooltip = "Double-click to type a value.";
// Ceiling that a note's length is compared against. The tooltip in updatePredelayNote writes "250"
// as literal text, so the two must change together.
constexpr double kMaxPredelayMs = 250.0;
// Smallest move of the normalised dot position that triggers a knob repaint. It is also the
// tolerance for deciding that the dot already sits at the hidden value -1.
constexpr float kMarkStep = 5.0e-4f;

juce::String knobTooltip (const juce::String& lead)
{
    // For example, "Mix of dry and room sound: drag vertically, or Ctrl + click to reset to
    // default."
    return lead + ": drag vertically, or " + "Ctrl + click" + " to reset to default" + ".";
}

// Whole number nearest to v, halves to even.
juce::String nearestWhole (double v)
{
    return juce::String ((juce::int64) std::nearbyint (v));
}

// One decimal, then trailing zeros and a trailing point removed: 120 -> "120", 97.5 -> "97.5".
juce::String tempoText (double bpm)
{
    // Trace for 120: "120.0" drops the '0' to give "120.", then drops the '.' and breaks, so the
    // zero in "120" survives. If the text has no '.', the loop never runs and the text stays as
    // given.
    auto t = locale::formatFixed (bpm, 1);
    while (t.containsChar ('.') && (t.endsWithChar ('0') || t.endsWithChar ('.')))
    {
        const bool point = t.endsWithChar ('.');
        t = t.dropLastCharacters (1);
        if (point)
            break;
    }
    return t;
}
} // namespace

// Declaration order matters: theme precedes knobLook, which stores its address, and knobLook
// precedes the knobs that use it.
struct KnobStrip::Impl
{
    explicit Impl (RoomBridge& b) : bridge (b) {}

    // Detaches every knob from knobLook before any member is destroyed.
    ~Impl()
    {
        for (auto& knob : knobs)
            knob.setLookAndFeel (nullptr);
    }

    RoomProcessor& processor() const { return bridge.getProcessor(); }

    void syncPredelay (bool force);
    void updatePredelayNote();
    void syncMixLock (bool force);

    RoomBridge& bridge;
    // Starts as the default theme. syncThemeFromPalette overwrites it from the palette in the
    // constructor and in lookAndFeelChanged.
    qv::ui::Theme theme = qv::ui::makeTheme (qv::ui::kDefaultThemeIndex);
    qv::ui::KnobLookAndFeel knobLook { &theme };
    std::array<RoomKnob, kNumColumns> knobs;
    std::array<ValueReadout, kNumColumns> readouts;
    PillButton mixLockButton { "", qv::ui::glyph::padlockOpen };
    PillButton moreButton { "More", qv::ui::glyph::none };
    PillButton syncButton { "ms", qv::ui::glyph::none };
    MeterPair meters;
    bool moreExpanded = false;
    bool mixLocked = false;
    bool predelaySynced = false;
    // Last text sent to the Predelay readout. syncPredelay clears both caches so the next
    // updatePredelayNote pushes its text again.
    juce::String predelayDetailCache;
    juce::String predelayTooltipCache;
    // Both start at -1, so the constructor's first call with 0.0 never matches and always runs the
    // dot and tooltip logic.
    double lastNaturalDecay = -1.0;
    double lastDecay = -1.0;
    juce::String decayTooltipCache;
};

// Rebinds column 1 to the note parameter or the millisecond parameter, depending on whether the
// sync parameter is at least 0.5. Without force it does nothing unless the mode changed. The mode
// is stored before the lookup, so a missing parameter still counts as switched.
void KnobStrip::Impl::syncPredelay (bool force)
{
    const bool synced = bridge.getParameterValue (ids::kPredelaySync) >= 0.5f;
    if (! force && synced == predelaySynced)
        return;

    predelaySynced = synced;
    auto* p = bridge.getParameter (synced ? ids::kPredelayNote : ids::kPredelayMs);
    if (p == nullptr)
        return;

    auto& knob = knobs[1];
    auto& readout = readouts[1];
    knob.bind (*p);
    readout.bind (*p);

    if (synced)
    {
        // Compares the typed text with each step's display text, ignoring spaces and case, so "1
        // /8" matches a step shown as "1/8". It returns the step index k, not its 0..1 position,
        // or nullopt when nothing matches.
        readout.parser = [p] (const juce::String& typed) -> std::optional<float> {
            const auto wanted = typed.removeCharacters (" ");
            for (int k = 0; k < p->getNumSteps(); ++k)
                if (p->getText (p->convertTo0to1 ((float) k), 64).removeCharacters (" ").equalsIgnoreCase (wanted))
                    return (float) k;
            return std::nullopt;
        };
    }
    else
    {
        // In millisecond mode the readout has no custom parser.
        readout.parser = nullptr;
    }

    // Resets the detail and tooltip to plain entry text. updatePredelayNote then writes the
    // note-specific versions when synced.
    readout.setDetail ({});
    readout.setTooltip (kEntryTooltip);
    readout.clearText();
    readout.refresh();

    // The knob tooltip follows the mode; the loop in the constructor leaves this column out.
    knob.setTooltip (knobTooltip (synced ? kNoteLead : kKnobColumns[1].lead));

    const juce::String label = synced ? "" : "ms";
    if (label != syncButton.label)
    {
        syncButton.label = label;
        syncButton.repaint();
    }
    syncButton.glyph = synced ? qv::ui::glyph::eighthNote : qv::ui::glyph::none;
    syncButton.repaint();
    syncButton.setDescription (synced ? "On: Predelay follows the host tempo" : "Off: Predelay in milliseconds");

    predelayDetailCache.clear();
    predelayTooltipCache.clear();
}

// Note mode only. The note index is the rounded parameter value clamped into kNoteBeats. Its
// length in ms is entries times 60000 / bpm: an entry of 0.5 at 120 BPM gives 250 ms, which is not
// over, while at 100 BPM it gives 300 ms, which is.
void KnobStrip::Impl::updatePredelayNote()
{
    if (! predelaySynced)
        return;

    const double ms = processor().getPredelayMs();
    const double bpm = processor().getBlockTempoBpm();
    const bool fromHost = processor().isBlockTempoFromHost();

    const int k = juce::jlimit (0, (int) kNoteBeats.size() - 1,
                                (int) std::lround (bridge.getParameterValue (ids::kPredelayNote)));
    const bool over = kNoteBeats[(size_t) k] * 60000.0 / bpm > kMaxPredelayMs;

    // For example "250 ms max at 90 BPM" when the note is too long and the tempo did not come from
    // the host.
    auto detail = nearestWhole (ms) + " ms";
    if (over)
        detail << " max";
    if (! fromHost)
        detail << " at " << nearestWhole (bpm) << " BPM";
    if (detail != predelayDetailCache)
    {
        predelayDetailCache = detail;
        readouts[1].setDetail (detail);
    }

    juce::String tip = "Double-click to type a note.";
    if (over)
        tip << " Predelay stops at " << "250" << " ms; this note is longer at " << tempoText (bpm) << " BPM.";
    if (! fromHost)
    {
        // A tempo of exactly 120 gets the "yet" wording and any other value the "keeps its last
        // tempo" wording, whatever the actual history.
        tip << (bpm == 120.0 ? " No tempo from the host yet: the note is timed at "
                             : " No tempo from the host now: the note keeps its last tempo, ")
            << nearestWhole (bpm) << " BPM.";
    }
    if (tip != predelayTooltipCache)
    {
        predelayTooltipCache = tip;
        readouts[1].setTooltip (tip);
    }
}

// Mirrors the bridge's stored lock into the button's glyph, on state and accessible description.
// Without force it only acts on a change.
void KnobStrip::Impl::syncMixLock (bool force)
{
    const bool locked = bridge.isMixLocked();
    if (! force && locked == mixLocked)
        return;

    mixLocked = locked;
    mixLockButton.glyph = locked ? qv::ui::glyph::padlockClosed : qv::ui::glyph::padlockOpen;
    mixLockButton.on = locked;
    mixLockButton.repaint();
    mixLockButton.setDescription (locked ? "On: presets keep the current Mix" : "Off");
}

KnobStrip::KnobStrip (RoomBridge& bridge) : impl (std::make_unique<Impl> (bridge))
{
    auto& m = *impl;
    m.meters.setTooltip ("Input and output peak levels.");
    // Pulls the palette's theme into Impl before any knob can paint with it.
    syncThemeFromPalette (m.theme, this);

    for (int i = 0; i < kNumColumns; ++i)
    {
        const auto& column = kKnobColumns[(size_t) i];
        auto& knob = m.knobs[(size_t) i];
        auto& readout = m.readouts[(size_t) i];

        knob.setLookAndFeel (&m.knobLook);
        if (auto* p = bridge.getParameter (column.id))
            knob.bind (*p);
        knob.setTitle (column.title);
        knob.setExplicitFocusOrder (column.focusOrder);

        // Every knob step first opens a coalesced edit on the bridge.
        knob.onBeforeStep = [&bridge] { bridge.beginCoalescedEdit(); };
        knob.onAfterStep = [] {};
        // The captured readout reference points into the same Impl that owns the knob, so it lives
        // as long as these callbacks.
        knob.onRequestEntry = [&readout] { readout.open(); };
        // Lights the readout while dragging; the flag check avoids a repaint when nothing changes.
        knob.onDragStart = [&readout] {
            if (! readout.highlighted)
            {
                readout.highlighted = true;
                readout.repaint();
            }
        };
        knob.onDragEnd = [&readout] {
            if (readout.highlighted)
            {
                readout.highlighted = false;
                readout.repaint();
            }
        };

        if (auto* p = bridge.getParameter (column.id))
            readout.bind (*p);
        addAndMakeVisible (knob);
        addAndMakeVisible (readout);
    }
    // Columns 0 and 1 take their tooltips from setNaturalDecay and syncPredelay.
    for (int i = 2; i < kNumColumns; ++i)
        m.knobs[(size_t) i].setTooltip (knobTooltip (kKnobColumns[(size_t) i].lead));

    auto& lock = m.mixLockButton;
    lock.gradientStyle = true;
    lock.setTitle ("Mix lock");
    lock.setTooltip ("Mix lock: keep Mix when changing presets.");
    lock.setExplicitFocusOrder (7);
    // Writes the toggled lock to the bridge and force-syncs, so the button changes at once rather
    // than on the next setNaturalDecay.
    lock.onClick = [this] {
        impl->bridge.setMixLock (! impl->bridge.isMixLocked());
        impl->syncMixLock (true);
    };
    m.syncMixLock (true);
    addAndMakeVisible (lock);

    auto& more = m.moreButton;
    more.fontHeight = 12.5f;
    more.gradientStyle = true;
    more.trailingGlyph = qv::ui::glyph::chevronDown;
    more.setTitle ("More");
    more.setDescription ("Collapsed");
    more.setTooltip ("Show or hide the More settings.");
    more.setExplicitFocusOrder (8);
    // When onMoreToggled is set, the strip's own expanded state is left alone; only
    // setMoreExpanded changes it.
    more.onClick = [this] {
        const bool requested = ! impl->moreExpanded;
        if (onMoreToggled)
            onMoreToggled (requested);
        else
            setMoreExpanded (requested);
    };
    addAndMakeVisible (more);
    addAndMakeVisible (m.meters);

    auto& sync = m.syncButton;
    sync.fontHeight = 11.0f;
    sync.gradientStyle = true;
    sync.setTooltip ("Predelay sync: set Predelay as a note at the host tempo, or in ms.");
    sync.setExplicitFocusOrder (3);
    if (auto* p = bridge.getParameter (ids::kPredelaySync))
        sync.bindToggle (*p);
    sync.setTitle ("Predelay sync");
    // An unforced sync rebinds only if the parameter actually flipped, then refreshes the note
    // texts for the current mode.
    sync.onStateChange = [this] {
        impl->syncPredelay (false);
        impl->updatePredelayNote();
    };

    // Forced because predelaySynced starts false, so an unforced call in millisecond mode would
    // return early and leave Predelay unbound.
    m.syncPredelay (true);
    addAndMakeVisible (sync);
    setSize (kWidth, kHeight);
    // Runs the first full update: 0.0 is not positive, so the dot stays hidden and Decay gets its
    // plain tooltip.
    setNaturalDecay (0.0);
}

KnobStrip::~KnobStrip() = default;

RoomKnob& KnobStrip::getKnob (int column) { return impl->knobs[(size_t) column]; }
ValueReadout& KnobStrip::getReadout (int column) { return impl->readouts[(size_t) column]; }
PillButton& KnobStrip::getSyncButton() { return impl->syncButton; }
PillButton& KnobStrip::getMixLockButton() { return impl->mixLockButton; }
PillButton& KnobStrip::getMoreButton() { return impl->moreButton; }
MeterPair& KnobStrip::getMeters() { return impl->meters; }

// Changes only the button's look, its description and moreExpanded; it does not show or hide any
// panel.
void KnobStrip::setMoreExpanded (bool expanded)
{
    impl->moreExpanded = expanded;
    auto& more = impl->moreButton;
    more.trailingGlyph = expanded ? qv::ui::glyph::chevronUp : qv::ui::glyph::chevronDown;
    more.on = expanded;
    more.repaint();
    more.setDescription (expanded ? "Expanded" : "Collapsed");
}

// The first half runs on every call; the early return further down skips only the dot and Decay
// tooltip.
void KnobStrip::setNaturalDecay (double n)
{
    auto& m = *impl;
    m.syncPredelay (false);
    for (auto& readout : m.readouts)
        readout.refresh();
    m.updatePredelayNote();
    m.syncMixLock (false);

    const double d = m.bridge.getParameterValue (ids::kDecayS);
    if (n == m.lastNaturalDecay && d == m.lastDecay)
        return;
    m.lastNaturalDecay = n;
    m.lastDecay = d;

    auto& knob = m.knobs[0];
    juce::String tip;
    if (std::isfinite (n) && n > 0.0)
    {
        if (auto* p = m.bridge.getParameter (ids::kDecayS))
        {
            const auto& range = p->getNormalisableRange();
            // Clamps the natural decay into the parameter's range and converts it to the 0..1 arc
            // position used for the dot.
            const float mark = p->convertTo0to1 (juce::jlimit (range.start, range.end, (float) n));
            if (std::abs (mark - knob.naturalMark) >= kMarkStep)
            {
                knob.naturalMark = mark;
                knob.repaint();
            }
        }

        const auto room = m.bridge.getRoomParams();
        const auto box = qv::rvb::room::design::makeRoomBox (room.widthM, room.depthM, room.heightM);
        // Average absorption implied by the set decay through Eyring's formula, clamped to
        // 0.005..0.99. For volume 100 and surface 130 at d = 2 s: 0.161·100/(130·2) ≈ 0.062, so a
        // ≈ 0.060.
        double a = 0.99;
        if (box.surfaceArea > 0.0 && d > 0.0)
            a = juce::jlimit (0.005, 0.99, 1.0 - std::exp (-0.161 * box.volume / (box.surfaceArea * d)));
        // Beyond natural when the set decay exceeds 2.5 times the natural one, or the implied
        // absorption falls under 0.02.
        const bool beyond = d > 2.5 * n || a < 0.02;

        // Two decimals under one second and one above, so 0.85 shows "0.85" and 2.34 shows "2.3".
        tip << "Dot on the arc: natural decay for this room and surface (" << locale::formatFixed (n, n < 1.0 ? 2 : 1)
            << " s" << ")";
        if (beyond)
            tip << " " << juce::String::charToString ((juce::juce_wchar) 0x00B7) << " this setting is beyond natural";
    }
    else
    {
        // -1 marks a hidden dot; repaints only if it was not already hidden.
        if (std::abs (knob.naturalMark + 1.0f) >= kMarkStep)
        {
            knob.naturalMark = -1.0f;
            knob.repaint();
        }
        tip = knobTooltip (kKnobColumns[0].lead);
    }

    if (tip != m.decayTooltipCache)
    {
        m.decayTooltipCache = tip;
        knob.setTooltip (tip);
    }
}

void KnobStrip::setMeterLevels (float inputPeak, float outputPeak, bool reducedMotion)
{
    impl->meters.setLevels (inputPeak, outputPeak, reducedMotion);
}

void KnobStrip::parentHierarchyChanged()
{
    // Re-runs the palette sync so a move under a new parent picks up that parent's theme.
    lookAndFeelChanged();
}

void KnobStrip::lookAndFeelChanged()
{
    // Knobs repaint only when syncThemeFromPalette returns true.
    if (impl != nullptr && syncThemeFromPalette (impl->theme, this))
        for (auto& knob : impl->knobs)
            knob.repaint();
}

// Fixed pixel layout. Knobs are 58 px squares on columnCentre, so column 1, centred at 282, spans
// 253 to 311. Readouts overlap the knob bottom and are 164 px wide for Predelay, leaving room for
// the note detail.
void KnobStrip::resized()
{
    auto& m = *impl;
    for (int i = 0; i < kNumColumns; ++i)
    {
        const int cx = columnCentre (i);
        m.knobs[(size_t) i].setBounds (cx - 29, 26, 58, 58);
        const int w = i == 1 ? 164 : 120;
        m.readouts[(size_t) i].setBounds (cx - w / 2, 74, w, 20);
    }
    m.syncButton.setBounds (324, 6, 30, 20);
    m.mixLockButton.setBounds (842, 7, 22, 20);
    m.meters.setBounds (941, 12, 44, 78);
    // More is anchored to the right edge; the other parts use absolute x.
    m.moreButton.setBounds (getWidth() - 86, 40, 72, 20);
}

void KnobStrip::paint (juce::Graphics& g)
{
    const auto& pal = getPalette (this);
    const auto b = getLocalBounds().toFloat();
    g.setColour (pal.panelFill);
    g.fillRoundedRectangle (b, 6.0f);
    g.setColour (pal.hairline);
    // The half-pixel inset puts the 1 px outline on whole pixels, and std::max keeps the size
    // non-negative for tiny bounds.
    g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, std::max (b.getWidth() - 1.0f, 0.0f),
                            std::max (b.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);

    g.setFont (qv::ui::uiFont (10.5f).withExtraKerningFactor (0.06f));
    g.setColour (pal.textMuted.withAlpha (0.78f));
    for (int i = 0; i < kNumColumns; ++i)
        g.drawText (juce::String (kKnobColumns[(size_t) i].title).toUpperCase(), 50 + 172 * i, 10, 120, 13,
                    juce::Justification::centred, false);
}
} // namespace qv::room::ui
