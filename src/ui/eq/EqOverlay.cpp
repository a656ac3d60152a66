/*
 * Implements the EQ overlay. It maps the eight bands' parameters onto a plot with log frequency
 * across and a symmetric dB scale up and down, and it lets the mouse and keyboard add, drag,
 * retune, bypass and remove bands. Edits are written to parameters through the bridge, then
 * afterEdit reads them back with syncFromParameters, which refreshes the band cache, the power
 * state, the sample rate and the curves. fitRange then works out the vertical range again, and
 * refresh() repeats this read for changes made elsewhere. All state lives in Impl; EqOverlay's
 * handlers pass to it. mouseDown sets a drag state that mouseDrag and mouseUp consume: pendingAdd
 * adds a band on release, and nodeDrag keeps one GestureScope open across the drag.
 */
#include "ui/eq/EqOverlay.h"

#include "plugin/ParameterIds.h"
#include "plugin/RoomProcessor.h"
#include "ui/Clock.h"
#include "ui/eq/EqOverlayImpl.h"
#include "ui/eq/EqRange.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv::room::ui
{
namespace
{
// Given to the component as its accessible description.
const char* const kOverlayDescription = "EQ curve. Click a node to select it; arrows change frequency and gain, Page Up and "
                                        "Page Down change Q, Delete removes the band, Escape deselects. Keys 1 to 8 select "
                                        "a band, N adds one, T changes its type, S its slope and B bypasses it.";

// The overlay's accessible value: a description of the selected band, read only.
class SelectedBandValue final : public juce::AccessibilityTextValueInterface
{
public:
    // Reads impl.selectedBand at each query, so the announced value always follows the current
    // selection.
    explicit SelectedBandValue (EqOverlay::Impl& i) : impl (i) {}
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return impl.describeBand (impl.selectedBand); }
    void setValueAsString (const juce::String&) override {}

private:
    EqOverlay::Impl& impl;
};
} // namespace

EqOverlay::Impl::Impl (EqOverlay& o, RoomBridge& b)
    : owner (o),
      bridge (b),
      spectrum ([&b] (bool on) { b.setAnalyserActive (on); },
                [&b] (qv::analysis::DisplayFrame& frame) { return b.pullDisplayFrame (frame); })
{
    // Builds each band's parameter ids and looks up the parameter pointers once. A pointer may be
    // null; syncFromParameters reads a null parameter as 0.
    for (int band = 0; band < kNumEqBands; ++band)
        for (int field = 0; field < kNumBandFields; ++field)
        {
            auto& id = bandIds[(size_t) band][(size_t) field];
            id = bandParamId (band + 1, kBandFields[(size_t) field]);
            bandParams[(size_t) band][(size_t) field] = bridge.getParameter (id);
        }
    powerParam = bridge.getParameter (ids::kPostEqOn);
    // The timer hands the spectrum the time in seconds.
    spectrumTimer.callback = [this] { spectrumTick (nowMs() * 0.001); };
    lastInteractionMs = nowMs();
}

EqOverlay::EqOverlay (RoomBridge& bridge) : impl (std::make_unique<Impl> (*this, bridge))
{
    setWantsKeyboardFocus (true);
    setTitle ("Selected EQ band");
    setDescription (kOverlayDescription);

    addAndMakeVisible (impl->powerChip);
    addAndMakeVisible (impl->rangeChip);
    impl->powerChip.onClick = [this] { impl->togglePower(); };
    impl->rangeChip.onClick = [this] { impl->stepRange(); };

    // Order matters here. The sync fills the bands and curves that fitRange measures, and force
    // makes the first range exact instead of eased.
    impl->syncFromParameters();
    impl->fitRange (true);
    impl->powerChip.setOn (impl->eqOn);

    // Selects the lowest-numbered band that is on, because the loop stops once selectedBand is 0
    // or more.
    for (int band = 0; band < kNumEqBands && impl->selectedBand < 0; ++band)
        if (impl->bands[(size_t) band].on)
            impl->selectedBand = band;

    impl->accessibleDescription = impl->describeBand (impl->selectedBand);
    impl->updateSpectrumTimer();
}

EqOverlay::~EqOverlay()
{
    // Stops the spectrum ticks and ends any open drag gesture before Impl is destroyed.
    impl->spectrumTimer.stopTimer();
    impl->dragScope.reset();
}

// ---- Parameters ----------------------------------------------------------------------------

bool EqOverlay::Impl::syncFromParameters()
{
    // Returns whether anything the plot shows has changed since the last call.
    bool changed = false;
    const auto plain = [] (juce::RangedAudioParameter* p) -> double {
        // Converts the normalised value back into the parameter's own units. A missing parameter
        // reads as 0, so a missing on or bypass flag counts as off.
        return p != nullptr ? (double) p->convertFrom0to1 (p->getValue()) : 0.0;
    };

    for (size_t b = 0; b < (size_t) kNumEqBands; ++b)
    {
        const auto& p = bandParams[b];
        BandState s;
        s.on = plain (p[fieldOn]) > 0.5;
        // The type is rounded, then clamped to 0..5. For example, 5.6 rounds to 6 and is clamped
        // to 5.
        s.type = (int) std::clamp (std::lround (plain (p[fieldType])), 0L, 5L);
        s.frequency = plain (p[fieldFrequency]);
        s.gain = plain (p[fieldGain]);
        s.q = plain (p[fieldQ]);
        s.slope = plain (p[fieldSlope]);
        s.bypass = plain (p[fieldBypass]) > 0.5;
        if (! (s == bands[b]))
        {
            bands[b] = s;
            changed = true;
        }
    }

    // A missing power parameter counts as on.
    const bool on = powerParam == nullptr || plain (powerParam) > 0.5;
    changed = changed || on != eqOn;
    eqOn = on;

    const double rate = bridge.getSampleRate();
    changed = changed || rate != sampleRate;
    sampleRate = rate;

    if (curve.update (bands, eqOn, sampleRate))
        changed = true;

    // The chosen range follows the stored UI state whenever that changes (a restored state).
    const float chosen = eq::nearestRangeStep (bridge.getUiState().levelRangeDb);
    // syncedRangeDb holds the last stored value that was seen. Because of that, the chosen range
    // resets only when the stored UI state changes, not on every sync. If the current curve peak
    // is more than 0.05 dB above the stored step, the target range widens straight away.
    if (chosen != syncedRangeDb)
    {
        chosenRangeDb = syncedRangeDb = chosen;
        const float peak = curvePeakDb();
        targetRangeDb = peak > chosen + 0.05f ? eq::rangeFor (peak, chosen, 1.0f) : chosen;
        changed = true;
    }

    // A band turned off from elsewhere loses the selection.
    if (selectedBand >= 0 && ! bands[(size_t) selectedBand].on)
    {
        selectedBand = -1;
        changed = true;
    }
    return changed;
}

void EqOverlay::Impl::setBandValue (int band, int field, double value)
{
    // Writes one field inside its own gesture scope. Keys and the wheel use this path.
    const auto& id = bandIds[(size_t) band][(size_t) field];
    bridge.beginCoalescedEdit();
    const GestureScope scope (bridge, std::vector<juce::String> { id });
    bridge.setParameterValue (id, (float) value);
}

void EqOverlay::Impl::setBandFields (int band, std::initializer_list<std::pair<int, double>> fields)
{
    // All the ids are collected first, so a single scope covers every field of the edit. Values
    // are then written in the order listed; addBand lists fieldOn last.
    std::vector<juce::String> ids;
    for (const auto& [field, value] : fields)
        ids.push_back (bandIds[(size_t) band][(size_t) field]);
    const GestureScope scope (bridge, ids);
    for (const auto& [field, value] : fields)
        bridge.setParameterValue (bandIds[(size_t) band][(size_t) field], (float) value);
}

// ---- Axis mapping --------------------------------------------------------------------------

float EqOverlay::Impl::frequencyToX (double hz) const noexcept
{
    // Log frequency is spread linearly across the width, from 10 Hz at the left edge to
    // maxFrequency() at the right. For example, with a top of 22,800 Hz, 1 kHz lands (ln 1000 - ln
    // 10) / (ln 22800 - ln 10) ≈ 0.596 of the way across.
    const double lnLow = std::log (10.0);
    return plotBounds.getX()
         + plotBounds.getWidth() * (float) ((std::log (hz) - lnLow) / (std::log (maxFrequency()) - lnLow));
}

double EqOverlay::Impl::xToFrequency (float x) const noexcept
{
    const double lnLow = std::log (10.0);
    return std::exp (lnLow + (std::log (maxFrequency()) - lnLow) * (x - plotBounds.getX()) / plotBounds.getWidth());
}

float EqOverlay::Impl::dbToY (double db) const noexcept
{
    // Linear in dB, with bottomDb at the bottom edge and topDb at the top. For example, at ±12 dB,
    // +6 dB sits three quarters of the way up.
    return plotBounds.getBottom() - plotBounds.getHeight() * (float) ((db - bottomDb) / (topDb - bottomDb));
}

double EqOverlay::Impl::yToDb (float y) const noexcept
{
    return bottomDb + (plotBounds.getBottom() - y) / plotBounds.getHeight() * (topDb - bottomDb);
}

juce::Point<float> EqOverlay::Impl::nodePosition (int band) const noexcept
{
    const auto& b = bands[(size_t) band];
    // Gain types sit at their gain; cuts and notches sit on 0 dB. Only y is clamped, so a gain
    // beyond the current range keeps its node on the plot's edge.
    const float y = dbToY (isGainType (b.type) ? b.gain : 0.0);
    return { frequencyToX (b.frequency), std::clamp (y, plotBounds.getY(), plotBounds.getBottom()) };
}

// ---- Hit testing and hover -----------------------------------------------------------------

int EqOverlay::Impl::nearestNode (juce::Point<float> p) const noexcept
{
    int best = -1;
    // Starting at the hit radius means only nodes strictly closer than kNodeHitRadius count. On an
    // equal distance the lower band wins, because the comparison is strict.
    float bestDistance = kNodeHitRadius;
    for (int b = 0; b < kNumEqBands; ++b)
        if (bands[(size_t) b].on)
        {
            const float d = nodePosition (b).getDistanceFrom (p);
            if (d < bestDistance)
            {
                best = b;
                bestDistance = d;
            }
        }
    return best;
}

std::pair<EqHitKind, int> EqOverlay::Impl::hitTest (juce::Point<float> p)
{
    // Order of priority: nodes, then the card's controls, then the card itself, then the empty
    // plot. The card counts only while it is visible, that is while cardAlpha > 0.
    if (const int node = nearestNode (p); node >= 0)
        return { EqHitKind::node, node };

    const auto layout = layoutReadout();
    if (layout.valid && cardAlpha > 0.0f)
    {
        // Each card button is hit within a 10 px radius of its centre. Layout rows 4 and 3 map to
        // the type chip and the slope chip.
        if (p.getDistanceFrom ({ layout.buttonX, layout.bypassButtonY }) < 10.0f)
            return { EqHitKind::bypassButton, readoutBand };
        if (p.getDistanceFrom ({ layout.buttonX, layout.removeButtonY }) < 10.0f)
            return { EqHitKind::removeButton, readoutBand };
        if (const auto* row = layout.findRow (4); row != nullptr && row->bounds.contains (p))
            return { EqHitKind::typeChip, readoutBand };
        if (const auto* row = layout.findRow (3); row != nullptr && row->bounds.contains (p))
            return { EqHitKind::slopeChip, readoutBand };
        if (layout.outline.contains (p, 1.0f))
            return { EqHitKind::card, readoutBand };
    }

    // The plot rectangle is half-open, so the right and bottom edges are outside it.
    if (p.x >= plotBounds.getX() && p.x < plotBounds.getRight() && p.y >= plotBounds.getY() && p.y < plotBounds.getBottom())
        return { EqHitKind::emptyPlot, -1 };
    return { EqHitKind::none, -1 };
}

void EqOverlay::Impl::setHover (EqHitKind kind, int band)
{
    // Without this early return, every mouse move would repaint and reset the cursor.
    if (kind == hoverKind && band == hoverBand)
        return;
    hoverKind = kind;
    hoverBand = band;
    editedBand = -1; // the pointer moved on: the card follows it again
    updateReadoutBand();

    switch (kind)
    {
        case EqHitKind::emptyPlot: owner.setMouseCursor (juce::MouseCursor::CrosshairCursor); break;
        case EqHitKind::node: owner.setMouseCursor (juce::MouseCursor::DraggingHandCursor); break;
        case EqHitKind::bypassButton:
        case EqHitKind::removeButton:
        case EqHitKind::typeChip:
        case EqHitKind::slopeChip: owner.setMouseCursor (juce::MouseCursor::PointingHandCursor); break;
        default: owner.setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
    owner.repaint();
}

// ---- Edits ---------------------------------------------------------------------------------

void EqOverlay::Impl::afterEdit()
{
    // syncFromParameters runs before fitRange so that the range sees the new curve. The
    // description is updated last, so it reads the refreshed bands.
    edited = true;
    lastInteractionMs = nowMs();
    syncFromParameters();
    fitRange (false);
    owner.repaint();
    updateAccessibleDescription();
}

void EqOverlay::Impl::showEditedBand (int band)
{
    editedBand = band;
    updateReadoutBand();
}

void EqOverlay::Impl::addBand (juce::Point<float> p)
{
    int band = -1;
    // The new band goes into the lowest slot that is off. When all eight are on, a message is
    // shown at the press point until messageExpiryMs, and refresh() clears it after that.
    for (int b = 0; b < kNumEqBands && band < 0; ++b)
        if (! bands[(size_t) b].on)
            band = b;
    if (band < 0)
    {
        message = "Up to 8 bands in Room";
        messagePoint = p;
        messageExpiryMs = nowMs() + kMessageMs;
        owner.repaint();
        return;
    }

    double f = xToFrequency (p.x);
    int type = 0;
    double gain = 0.0;
    // The click position picks the type. Left of 10 Hz gives a low cut at 10 Hz, below 60 Hz a low
    // cut, and above 17 kHz a high cut; anything else is a bell whose gain comes from y, clamped
    // to ±30 dB. For example, a click at 40 Hz makes a low cut at 40 Hz with gain 0.
    if (f < 10.0)
    {
        type = 3;
        f = 10.0;
    }
    else
    {
        f = std::min (f, maxFrequency());
        if (f < 60.0)
            type = 3;
        else if (f > 17000.0)
            type = 4;
        else
            gain = std::clamp (yToDb (p.y), -30.0, 30.0);
    }
    // Q and slope go back to their parameter defaults, so a reused slot does not keep a previous
    // band's shape.
    const double q = bridge.getParameterDefault (bandIds[(size_t) band][fieldQ]);
    const double slope = bridge.getParameterDefault (bandIds[(size_t) band][fieldSlope]);
    setBandFields (band, { { fieldType, type }, { fieldFrequency, f }, { fieldGain, gain }, { fieldQ, q },
                           { fieldSlope, slope }, { fieldBypass, 0.0 }, { fieldOn, 1.0 } });

    selectedBand = band;
    lastAddedBand = band;
    lastAddedTimeMs = nowMs();
    // Takes keyboard focus only while showing, so that keys act on the new band straight away.
    if (owner.isShowing())
        owner.grabKeyboardFocus();
    afterEdit();
}

void EqOverlay::Impl::removeBand (int band)
{
    // Out-of-range indexes and bands that are already off are ignored.
    if (band < 0 || band >= kNumEqBands || ! bands[(size_t) band].on)
        return;
    setBandFields (band, { { fieldOn, 0.0 }, { fieldBypass, 0.0 } });
    if (band == selectedBand)
        selectedBand = -1;
    afterEdit();
}

void EqOverlay::Impl::toggleBypass (int band)
{
    if (band < 0 || band >= kNumEqBands || ! bands[(size_t) band].on)
        return;
    setBandFields (band, { { fieldBypass, bands[(size_t) band].bypass ? 0.0 : 1.0 } });
    afterEdit();
}

void EqOverlay::Impl::stepSlope (int band)
{
    if (band < 0 || band >= kNumEqBands || ! bands[(size_t) band].on)
        return;
    // nextSlope wraps around from 48 dB/oct back to 12.
    setBandFields (band, { { fieldSlope, eq::nextSlope (bands[(size_t) band].slope) } });
    afterEdit();
}

void EqOverlay::Impl::chooseType (int band)
{
    if (band < 0 || band >= kNumEqBands)
        return;

    juce::PopupMenu menu;
    // Menu ids are the type plus 1, because a result of 0 means the menu was dismissed. The
    // current type is ticked.
    for (int t = 0; t < 6; ++t)
        menu.addItem (t + 1, bandTypeName (t), true, bands[(size_t) band].type == t);

    const auto layout = layoutReadout();
    juce::Rectangle<int> area = owner.getLocalBounds();
    // The menu is anchored to the card's type row when the layout is valid, and to the whole
    // overlay otherwise.
    if (const auto* row = layout.valid ? layout.findRow (4) : nullptr)
        area = juce::Rectangle<int> ((int) std::round (row->bounds.getX()), (int) std::round (row->bounds.getY()),
                                     (int) std::round (row->bounds.getWidth()), (int) std::round (row->bounds.getHeight()));
    const auto screenArea = owner.localAreaToGlobal (area);

    // The menu is asynchronous. The callback therefore checks that the overlay still exists and
    // that the band is still on, since either may have changed while the menu was open.
    juce::Component::SafePointer<EqOverlay> safe (&owner);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenArea), [safe, band] (int result) {
        if (result <= 0 || safe == nullptr)
            return;
        auto& impl = safe->getImpl();
        if (band < 0 || band >= kNumEqBands || ! impl.bands[(size_t) band].on)
            return;
        impl.setBandFields (band, { { fieldType, result - 1 } });
        impl.afterEdit();
    });
}

void EqOverlay::Impl::togglePower()
{
    {
        // The inner block closes the gesture before afterEdit reads the parameters back. After
        // that, eqOn holds the new state for the chip.
        const GestureScope scope (bridge, { ids::kPostEqOn });
        bridge.setParameterValue (ids::kPostEqOn, eqOn ? 0.0f : 1.0f);
    }
    afterEdit();
    showEditedBand (selectedBand);
    powerChip.setOn (eqOn);
}

void EqOverlay::Impl::stepRange()
{
    // Steps from the target range, which is what the chip shows. Setting syncedRangeDb to the
    // value just stored keeps the next sync from treating it as a restored state.
    const float next = eq::nextRangeStep (targetRangeDb);
    chosenRangeDb = syncedRangeDb = next;
    bridge.setLevelRange (next);
    const float peak = curvePeakDb();
    targetRangeDb = peak > next + 0.05f ? eq::rangeFor (peak, next, 1.0f) : next;
    fitRange (true);
    owner.repaint();
}

// ---- Range ---------------------------------------------------------------------------------

float EqOverlay::Impl::curvePeakDb() const noexcept
{
    // At each of the 1,024 points, sums only the gain-type bands that are on and not bypassed,
    // then keeps the largest magnitude. Because it starts at 0, a flat curve gives 0.
    float peak = 0.0f;
    for (size_t j = 0; j < (size_t) CurveCache::kPoints; ++j)
    {
        float sum = 0.0f;
        for (size_t b = 0; b < (size_t) kNumEqBands; ++b)
            if (bands[b].on && ! bands[b].bypass && isGainType (bands[b].type))
                sum += curve.bandDb[b][j];
        peak = std::max (peak, std::abs (sum));
    }
    return peak;
}

bool EqOverlay::Impl::fitRange (bool force)
{
    const float peak = curvePeakDb();
    // If the peak is more than 0.05 dB above the wider of the chosen and current target ranges,
    // the range widens. Otherwise the target becomes rangeFor with a factor of 0.9 when that is
    // below the widest, and stays at the widest when it is not.
    const float widest = std::max (chosenRangeDb, targetRangeDb);
    if (peak > widest + 0.05f)
        targetRangeDb = eq::rangeFor (peak, chosenRangeDb, 1.0f);
    else
    {
        const float narrower = eq::rangeFor (peak, chosenRangeDb, 0.9f);
        targetRangeDb = narrower < widest - 1.0e-6f ? narrower : widest;
    }

    const double now = nowMs();
    // dt is in seconds since the previous call. It is 0 on the first call, and 0 makes the range
    // jump.
    const double dt = lastFitTimeMs < 0.0 ? 0.0 : (now - lastFitTimeMs) / 1000.0;
    lastFitTimeMs = now;
    const float oldTop = topDb;

    // The range jumps to the target on the first fit, when forced, under reduced motion, or when
    // no time has passed; otherwise it eases toward it.
    if (! easeStarted || force || reducedMotion || dt <= 0.0)
    {
        easedRangeDb = targetRangeDb;
        easeStarted = true;
    }
    else
        easedRangeDb = eq::easeRange (easedRangeDb, targetRangeDb, dt);

    // Snaps to the target within 0.01 dB, which ends the easing. The scale is always symmetric
    // around 0 dB.
    topDb = std::abs (easedRangeDb - targetRangeDb) < 0.01f ? targetRangeDb : easedRangeDb;
    bottomDb = -topDb;
    // The chip shows the target range rounded to whole dB, not the eased value.
    rangeChip.setShownRange ((int) std::lround (targetRangeDb));
    // Returns true while topDb still moves by more than 0.0001 dB, so callers keep repainting
    // during an ease.
    return std::abs (topDb - oldTop) > 1.0e-4f;
}

// ---- Texts and accessibility ---------------------------------------------------------------

juce::String EqOverlay::Impl::describeBand (int band) const
{
    // Parts are added in this order: frequency, then gain for gain types, then Q for every type
    // except the shelves, then the slope for cuts, then the type name. "bypassed" is shown instead
    // of "not heard" when both apply.
    if (band < 0 || band >= kNumEqBands || ! bands[(size_t) band].on)
        return "No band selected";

    const auto& b = bands[(size_t) band];
    auto text = "EQ band " + juce::String (band + 1) + ", " + formatBandFrequency (b.frequency);
    if (isGainType (b.type))
        text << ", " << formatBandGain (b.gain);
    if (b.type != 1 && b.type != 2)
        text << ", Q " << juce::String (b.q, 2);
    if (isCutType (b.type))
        text << ", " << juce::String ((int) snapSlopeDb (b.slope)) << " dB/oct";
    text << ", " << bandTypeName (b.type);
    if (b.bypass)
        text << ", bypassed";
    else if (curve.isUnrealisable (band))
        text << ", not heard";
    return text;
}

void EqOverlay::Impl::updateAccessibleDescription()
{
    // The event is sent only when the text actually changes.
    const auto d = describeBand (selectedBand);
    if (d == accessibleDescription)
        return;
    accessibleDescription = d;
    if (auto* handler = owner.getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

// ---- Spectrum ------------------------------------------------------------------------------

void EqOverlay::Impl::updateSpectrumTimer()
{
    // The analyser and its timer run only while the overlay is visible. Resetting lastTraceTop
    // makes the next tick repaint from above the plot's top.
    const bool visible = owner.isVisible();
    spectrum.setActive (visible);
    lastTraceTop = -1.0f;
    if (visible)
        spectrumTimer.startTimerHz (kSpectrumHz);
    else
        spectrumTimer.stopTimer();
}

void EqOverlay::Impl::spectrumTick (double nowSeconds)
{
    // No repaint when the spectrum reports nothing new.
    if (! spectrum.update (nowSeconds, reducedMotion))
        return;

    const float top = spectrum.traceTop (plotBounds, sampleRate);
    // Repaints a strip running from 4 px above the higher of the old and new trace tops down to 3
    // px below the plot. For example, with an old top of 120 and a new top of 100, the strip
    // starts at 96.
    float y0 = lastTraceTop < 0.0f ? plotBounds.getY() - 3.0f : std::min (lastTraceTop, top) - 4.0f;
    lastTraceTop = top;
    y0 = std::clamp (y0, plotBounds.getY() - 3.0f, plotBounds.getBottom() + 3.0f);
    const juce::Rectangle<float> strip (plotBounds.getX(), y0, std::max (0.0f, plotBounds.getWidth()),
                                        std::max (0.0f, plotBounds.getBottom() + 3.0f - y0));
    owner.repaint (strip.getSmallestIntegerContainer());
}

// ---- Keys ----------------------------------------------------------------------------------

double EqOverlay::Impl::freeFrequency() const
{
    // The middle (on the log axis) of the widest gap between the bands that are on, 40 Hz to 12 kHz.
    std::vector<double> edges { 40.0, 12000.0 };
    // Only bands strictly between 40 Hz and 12 kHz split the range.
    for (const auto& b : bands)
        if (b.on && b.frequency > 40.0 && b.frequency < 12000.0)
            edges.push_back (b.frequency);
    std::sort (edges.begin(), edges.end());
    // Gaps are compared by frequency ratio, which is their width on the log axis, and the result
    // is their geometric mean. For example, with no bands the result is √(40 × 12000) ≈ 693 Hz.
    // With one band at 1 kHz, the 40–1000 gap (×25) beats the 1000–12000 gap (×12), giving 200 Hz.
    size_t widest = 0;
    for (size_t i = 1; i + 1 < edges.size(); ++i)
        if (edges[i + 1] / edges[i] > edges[widest + 1] / edges[widest])
            widest = i;
    return std::sqrt (edges[widest] * edges[widest + 1]);
}

bool EqOverlay::Impl::handleBandKey (const juce::KeyPress& key)
{
    // Keyboard use of what the mouse does on nodes and the card: a digit selects band 1..8, N adds a
    // band, T (Shift+T back) steps the type, S steps a cut's slope, B bypasses. Each edit one step.
    const auto mods = key.getModifiers();
    // Accepts either no modifiers or exactly Shift alone.
    if (mods.isAnyModifierKeyDown() && ! (mods.isShiftDown() && mods.getRawFlags() == juce::ModifierKeys::shiftModifier))
        return false;
    // Upper-casing makes 'n' and 'N' behave the same.
    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    const bool plain = ! mods.isAnyModifierKeyDown();

    if (plain && code >= '1' && code <= '8')
    {
        // Keys '1'..'8' select bands 0..7. A band that is off leaves the key unhandled.
        const int band = (int) (code - '1');
        if (! bands[(size_t) band].on)
            return false;
        keyFocusVisible = true;
        owner.selectBand (band);
        showEditedBand (band);
        return true;
    }
    if (plain && code == 'N')
    {
        keyFocusVisible = true;
        // Adds the band through the same path as a click, at the free frequency on the 0 dB line.
        addBand ({ frequencyToX (freeFrequency()), dbToY (0.0) });
        showEditedBand (selectedBand);
        return true;
    }
    const int band = selectedBand;
    if (band < 0)
        return false;
    const auto& b = bands[(size_t) band];
    if (code == 'T')
    {
        keyFocusVisible = true;
        // Shift adds 5 modulo 6, which is one step back. For example, Shift+T on Bell (0) gives
        // Notch (5).
        setBandFields (band, { { fieldType, (b.type + (mods.isShiftDown() ? 5 : 1)) % 6 } });
        afterEdit();
        showEditedBand (band);
        return true;
    }
    // S acts only on cuts; on other types it falls through and returns false.
    if (plain && code == 'S' && isCutType (b.type))
    {
        keyFocusVisible = true;
        stepSlope (band);
        showEditedBand (band);
        return true;
    }
    if (plain && code == 'B')
    {
        keyFocusVisible = true;
        toggleBypass (band);
        showEditedBand (band);
        return true;
    }
    return false;
}

bool EqOverlay::Impl::handleKey (const juce::KeyPress& key)
{
    // Band keys are tried first. The rest of this method only edits the selected band.
    if (handleBandKey (key))
        return true;
    if (selectedBand < 0)
        return false;
    const auto mods = key.getModifiers();
    // Ctrl, Alt and Command leave the key unhandled; Shift is allowed and gives the fine steps.
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;
    keyFocusVisible = true;

    const int code = key.getKeyCode();
    const bool plain = ! mods.isAnyModifierKeyDown();
    const bool shift = mods.isShiftDown();
    const int band = selectedBand;
    auto& b = bands[(size_t) band];

    // Escape deselects and changes no parameter.
    if (code == juce::KeyPress::escapeKey && plain)
    {
        lastInteractionMs = nowMs();
        selectedBand = -1;
        cardOnLeft = false;
        owner.repaint();
        updateAccessibleDescription();
        return true;
    }
    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && plain)
    {
        removeBand (band);
        return true;
    }

    int field = -1;
    double value = 0.0;
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::leftKey)
    {
        // Each arrow moves 1/12 octave, or 1/120 with Shift. For example, 1000 Hz becomes about
        // 1059.5 Hz with Right.
        const double ratio = std::pow (2.0, shift ? 1.0 / 120.0 : 1.0 / 12.0);
        field = fieldFrequency;
        value = std::clamp (code == juce::KeyPress::rightKey ? b.frequency * ratio : b.frequency / ratio, 10.0, maxFrequency());
    }
    else if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        // Bands without gain leave Up and Down unhandled, so those keys go on to the parent.
        if (! isGainType (b.type))
        {
            owner.repaint();
            return false;
        }
        const double step = shift ? 0.05 : 0.5;
        field = fieldGain;
        value = std::clamp (b.gain + (code == juce::KeyPress::upKey ? step : -step), -30.0, 30.0);
    }
    else if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        // Q is multiplied by e^±0.2 (about ×1.22), or e^±0.02 with Shift, then clamped to
        // 0.025..40.
        const double step = shift ? 0.02 : 0.2;
        field = fieldQ;
        value = std::clamp (b.q * std::exp (code == juce::KeyPress::pageUpKey ? step : -step), 0.025, 40.0);
    }

    if (field < 0)
    {
        // Keys that map to no field are unhandled but still repaint.
        owner.repaint();
        return false;
    }
    setBandValue (band, field, value);
    afterEdit();
    showEditedBand (band);
    return true;
}

// ---- Component -----------------------------------------------------------------------------

void EqOverlay::refresh()
{
    auto& m = *impl;
    // Order: parameters first, then the range fit, the power chip, message expiry, the card's band
    // and its fade. The overlay repaints only when something changed.
    bool changed = m.syncFromParameters();
    const bool moved = m.fitRange (false);
    m.powerChip.setOn (m.eqOn);

    if (m.message.isNotEmpty() && nowMs() >= m.messageExpiryMs)
    {
        m.message.clear();
        changed = true;
    }

    const int oldReadout = m.readoutBand;
    m.updateReadoutBand();
    const bool faded = m.updateCardAlpha();
    if (faded || m.readoutBand != oldReadout || changed || moved)
        repaint();
    m.updateAccessibleDescription();
}

void EqOverlay::setBypassed (bool b)
{
    if (b == impl->bypassedLook)
        return;
    impl->bypassedLook = b;
    repaint();
}

void EqOverlay::setReducedMotion (bool r)
{
    // Only switching reduced motion on forces a fit, which ends any ease in progress at once.
    const bool switchedOn = r && ! impl->reducedMotion;
    impl->reducedMotion = r;
    if (switchedOn)
    {
        impl->fitRange (true);
        repaint();
    }
}

void EqOverlay::selectBand (int band)
{
    auto& m = *impl;
    m.lastInteractionMs = nowMs();
    // An out-of-range index or a band that is off means deselect. lastInteractionMs is refreshed
    // even when the selection stays the same.
    const int next = band >= 0 && band < kNumEqBands && m.bands[(size_t) band].on ? band : -1;
    if (next == m.selectedBand)
        return;
    m.selectedBand = next;
    m.cardOnLeft = false;
    repaint();
    m.updateAccessibleDescription();
}

void EqOverlay::resized()
{
    auto& m = *impl;
    const float w = (float) getWidth(), h = (float) getHeight();
    // The plot is inset 16 px on the left, 50 px at the top, 46 px on the right and 30 px at the
    // bottom. The range chip sits 14 px from the right edge, and the power chip 8 px to its left.
    m.plotBounds = { 16.0f, 50.0f, w - 62.0f, h - 80.0f };
    m.lastTraceTop = -1.0f;
    m.rangeChip.setBounds (getWidth() - 96, 12, 82, 28);
    m.powerChip.setBounds (getWidth() - 164, 12, 60, 28);
    repaint();
}

void EqOverlay::visibilityChanged()
{
    auto& m = *impl;
    m.updateSpectrumTimer();
    // Hiding the overlay drops any drag and its gesture scope, the message and the hover state.
    if (! isVisible())
    {
        m.dragScope.reset();
        m.dragState = DragState::idle;
        m.message.clear();
        m.hoverKind = EqHitKind::none;
        m.hoverBand = -1;
    }
}

void EqOverlay::mouseMove (const juce::MouseEvent& e)
{
    const auto [kind, band] = impl->hitTest (e.position);
    impl->setHover (kind, band);
}

void EqOverlay::mouseExit (const juce::MouseEvent&)
{
    impl->setHover (EqHitKind::none, -1);
}

void EqOverlay::mouseDown (const juce::MouseEvent& e)
{
    auto& m = *impl;
    // Every press clears the keyboard focus look, the message, the drag state and any pinned
    // edited band. Right presses go no further.
    m.keyFocusVisible = false;
    m.message.clear();
    m.dragState = DragState::idle;
    m.editedBand = -1;
    if (e.mods.isRightButtonDown())
        return;

    const auto [kind, band] = m.hitTest (e.position);
    m.setHover (kind, band);
    const double now = nowMs();

    switch (kind)
    {
        case EqHitKind::emptyPlot:
            m.edited = true;
            // The second press of a double-click (on a band just removed, say) adds nothing.
            if (e.getNumberOfClicks() >= 2 || now - m.lastCardButtonMs < juce::MouseEvent::getDoubleClickTimeout())
            {
                repaint();
                break;
            }
            m.dragState = DragState::pendingAdd;
            m.pressPoint = e.position;
            repaint();
            break;

        case EqHitKind::node:
            m.edited = true;
            // Ctrl-click on a node sets a gain type's gain to 0 and starts no drag.
            if (e.mods.isCtrlDown())
            {
                if (isGainType (m.bands[(size_t) band].type))
                {
                    m.setBandFields (band, { { fieldGain, 0.0 } });
                    m.afterEdit();
                }
                break;
            }
            selectBand (band);
            if (isShowing())
                grabKeyboardFocus();
            m.dragState = DragState::nodeDrag;
            m.dragBand = band;
            // grabOffset keeps the node at the same offset from the pointer, so it does not jump
            // to it. The press frequency and gain anchor Shift's fine mode.
            m.grabOffset = e.position - m.nodePosition (band);
            m.pressFrequency = m.bands[(size_t) band].frequency;
            m.pressGain = m.bands[(size_t) band].gain;
            {
                // The new scope is created before the previous one is destroyed at the end of this
                // block.
                auto previous = std::move (m.dragScope);
                m.dragScope = std::make_unique<GestureScope> (
                    m.bridge, std::vector<juce::String> { m.bandIds[(size_t) band][fieldFrequency], m.bandIds[(size_t) band][fieldGain] });
            }
            repaint();
            break;

        case EqHitKind::bypassButton:
            m.lastCardButtonMs = now;
            m.toggleBypass (band);
            break;
        case EqHitKind::removeButton:
            m.lastCardButtonMs = now;
            m.removeBand (band);
            break;
        case EqHitKind::typeChip:
            m.lastCardButtonMs = now;
            m.edited = true;
            m.chooseType (band);
            break;
        case EqHitKind::slopeChip:
            m.lastCardButtonMs = now;
            m.stepSlope (band);
            break;
        default: break;
    }
}

void EqOverlay::mouseDrag (const juce::MouseEvent& e)
{
    auto& m = *impl;
    if (m.dragState == DragState::pendingAdd)
    {
        // Moving kAddCancelDistance or more cancels the pending add, so the release adds nothing.
        if (e.position.getDistanceFrom (m.pressPoint) >= Impl::kAddCancelDistance)
            m.dragState = DragState::addCancelled;
        return;
    }
    // A drag needs a live scope; hiding the overlay resets it, which stops further drag moves.
    if (m.dragState != DragState::nodeDrag || m.dragScope == nullptr)
        return;

    m.lastInteractionMs = nowMs();
    const int band = m.dragBand;
    const auto target = e.position - m.grabOffset;
    double f = m.xToFrequency (target.x);
    double g = m.yToDb (target.y);
    if (e.mods.isShiftDown())
    {
        // Shift scales the movement from the press point by 1/10, in dB and in log frequency. For
        // example, moving from 1000 to 2000 Hz gives about 1072 Hz. max(1, f) keeps the log
        // defined.
        g = m.pressGain + (g - m.pressGain) / 10.0;
        f = std::exp (std::log (m.pressFrequency) + (std::log (std::max (1.0, f)) - std::log (m.pressFrequency)) / 10.0);
    }
    m.bridge.setParameterValue (m.bandIds[(size_t) band][fieldFrequency], (float) std::clamp (f, 10.0, m.maxFrequency()));
    // Gain is written only for gain types; cuts and notches move in frequency only.
    if (isGainType (m.bands[(size_t) band].type))
        m.bridge.setParameterValue (m.bandIds[(size_t) band][fieldGain], (float) std::clamp (g, -30.0, 30.0));
    // During the drag this only syncs and fits; afterEdit runs once on release.
    m.syncFromParameters();
    m.fitRange (false);
    repaint();
}

void EqOverlay::mouseUp (const juce::MouseEvent& e)
{
    auto& m = *impl;
    const auto state = m.dragState;
    m.dragState = DragState::idle;
    if (state == DragState::pendingAdd)
    {
        // A pending add is committed on release, at the press point rather than the release point.
        m.addBand (m.pressPoint);
        return;
    }
    if (state == DragState::nodeDrag)
    {
        m.dragScope.reset(); // the whole drag is one undo step
        m.dragBand = -1;
        m.afterEdit();
    }
    // Updates the hover state for wherever the pointer was released.
    const auto [kind, band] = m.hitTest (e.position);
    m.setHover (kind, band);
}

void EqOverlay::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto& m = *impl;
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
        return;
    const int n = m.nearestNode (e.position);
    // Ignores a double-click on the band that its own first click has just added, so the new band
    // is not bypassed at once.
    if (n < 0 || (n == m.lastAddedBand && nowMs() - m.lastAddedTimeMs < Impl::kAddedBandGuardMs))
        return;
    m.toggleBypass (n);
    selectBand (n);
}

void EqOverlay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto& m = *impl;
    const int n = m.nearestNode (e.position);
    if (n < 0)
    {
        Component::mouseWheelMove (e, wheel);
        return;
    }
    // Reversed wheels are flipped; a zero delta does nothing.
    const double d = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    if (d == 0.0)
        return;
    selectBand (n);
    // Q is multiplied by e^(0.2 × delta), or e^(0.02 × delta) with Shift, then clamped to
    // 0.025..40.
    const double q = std::clamp (m.bands[(size_t) n].q * std::exp (d * (e.mods.isShiftDown() ? 0.02 : 0.2)), 0.025, 40.0);
    m.setBandValue (n, fieldQ, q);
    m.afterEdit();
    m.showEditedBand (n);
}

bool EqOverlay::keyPressed (const juce::KeyPress& key)
{
    return impl->handleKey (key);
}

void EqOverlay::focusGained (FocusChangeType cause)
{
    // The focus ring shows unless a mouse click brought the focus.
    impl->keyFocusVisible = cause != focusChangedByMouseClick;
    repaint();
}

juce::String EqOverlay::getTooltip()
{
    // Nodes, the plot and the card body have no tooltip.
    switch (impl->hoverKind)
    {
        case EqHitKind::bypassButton: return "Bypasses this band: it stays on the curve, hollow, but stops shaping the sound.";
        case EqHitKind::removeButton: return "Removes this band.";
        case EqHitKind::typeChip: return "Chooses the band's filter type.";
        case EqHitKind::slopeChip: return "Steps the cut's slope through 12, 18, 24, 30, 36 and 48 dB per octave.";
        default: return {};
    }
}

std::unique_ptr<juce::AccessibilityHandler> EqOverlay::createAccessibilityHandler()
{
    // Slider role with no actions. Its value is the selected band's description.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
        juce::AccessibilityHandler::Interfaces { std::make_unique<SelectedBandValue> (*impl) });
}

void EqOverlay::paint (juce::Graphics& g)
{
    impl->paint (g);
}
} // namespace qv::room::ui
